"""A stand-in for the panel server, for tests: started like the real one
(``-m zelto.web.servidor --puerto N --con-app``), it serves one page that calls
shell commands and posts back how each call ended. It writes "arrancado" when
it listens, "servida" when the page is first asked for, and "llamadas.json"
with the page's report, all in the folder that holds the ``zelto`` package (the
program's codigo/ folder)."""

import argparse
import json
import os
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CARPETA = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

PAGINA = b"""<!doctype html>
<html><head><meta charset="utf-8"><title>panel de prueba</title></head>
<body><script>
async function llamar(mensaje) {
  try {
    const r = await window.webkit.messageHandlers.zelto.postMessage(mensaje);
    return {resuelta: r === undefined ? null : r};
  } catch (e) {
    return {rechazo: typeof e === "string" ? e : String(e.message)};
  }
}
(async () => {
  const llamadas = [];
  for (const m of [{cmd: "core:app|version"}, {cmd: "core:window|set_title", title: "Otro"}, "hola"])
    llamadas.push(await llamar(m));
  await fetch("/informe", {method: "POST", body: JSON.stringify({llamadas, direccion: location.href})});
})();
</script></body></html>
"""


def escribir(nombre, contenido):
    temporal = os.path.join(CARPETA, nombre + ".tmp")
    with open(temporal, "wb") as f:
        f.write(contenido)
    os.replace(temporal, os.path.join(CARPETA, nombre))


class Peticion(BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path != "/":
            self.send_error(404)
            return
        escribir("servida", b"")
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(PAGINA)))
        self.end_headers()
        self.wfile.write(PAGINA)

    def do_POST(self):
        cuerpo = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path == "/informe":
            escribir("llamadas.json", json.dumps(json.loads(cuerpo)).encode())
        self.send_response(204)
        self.end_headers()

    def log_message(self, formato, *args):
        sys.stderr.write("servidor de prueba: " + formato % args + "\n")


def main():
    argumentos = argparse.ArgumentParser()
    argumentos.add_argument("--puerto", type=int, required=True)
    argumentos.add_argument("--con-app", action="store_true")
    opciones = argumentos.parse_args()
    servidor = ThreadingHTTPServer(("127.0.0.1", opciones.puerto), Peticion)
    escribir("arrancado", b"")
    hilo = threading.Thread(target=servidor.serve_forever, daemon=True)
    hilo.start()
    # Like the real server: the program stops it by closing our input.
    sys.stdin.buffer.read()
    servidor.shutdown()


if __name__ == "__main__":
    main()
