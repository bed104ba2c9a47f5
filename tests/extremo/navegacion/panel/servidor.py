"""A stand-in for the panel server, for tests: started like the real one
(``-m zelto.web.servidor --puerto N --con-app``), it serves a page that tries to
leave the panel in every way a page can: a link, a form, a script, a server
redirect, ``window.open`` and a link aimed at a new window. It writes, in the
folder that holds the ``zelto`` package (the program's codigo/ folder),
"arrancado" with the port when it listens, "informe.json" with what the page saw
once it has tried everything, and "segunda" when the page then moves on inside
the panel.

With PANEL_PAGINA=marcos in its environment the panel's page holds frames
instead: others' pages and a "mailto" address as frames, and a frame of its own
(``/marco``) that tries to leave in the same ways before it sends the window
away. The page writes "informe-marcos.json" with what it saw, and "final.json"
with where the window stayed."""

import argparse
import json
import os
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CARPETA = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

PAGINA = b"""<!doctype html>
<html><head><meta charset="utf-8"><title>panel de prueba</title></head>
<body>
<a id="enlace" href="https://example.com/enlace?n=1">enlace</a>
<a id="nueva" href="https://example.com/blank" target="_blank">nueva</a>
<form id="formulario" action="https://example.com/formulario" method="get">
  <input name="campo" value="valor">
</form>
<script>
const pausa = (ms) => new Promise((r) => setTimeout(r, ms));
(async () => {
  const origen = location.href;
  const vistas = [];
  const paso = async (accion) => { accion(); await pausa(400); vistas.push(location.href); };
  await pausa(300);
  await paso(() => document.getElementById("enlace").click());
  await paso(() => document.getElementById("formulario").submit());
  await paso(() => { location.href = "mailto:a@b.c?subject=hola"; });
  await paso(() => { location.href = "/redirigir"; });
  await paso(() => { location.href = "tel:+34600000000"; });
  await paso(() => document.getElementById("nueva").click());
  const abiertas = [];
  for (const d of ["https://example.com/ventana", location.origin + "/panel-fuera", "about:blank"]) {
    let w;
    await paso(() => { w = window.open(d); });
    abiertas.push(w === null ? null : "una ventana");
  }
  await fetch("/informe", {method: "POST", body: JSON.stringify({origen, vistas, abiertas})});
  location.href = "/segunda";
})();
</script></body></html>
"""


PAGINA_MARCOS = b"""<!doctype html>
<html><head><meta charset="utf-8"><title>panel con marcos</title></head>
<body>
<iframe id="externo" src="https://example.com/marco"></iframe>
<iframe id="correo" src="mailto:marco@b.c"></iframe>
<object id="objeto" data="https://example.com/objeto" type="text/html"></object>
<iframe id="propio" src="/marco"></iframe>
<iframe id="blob"></iframe>
<script>
const pausa = (ms) => new Promise((r) => setTimeout(r, ms));
const marco = (id) => document.getElementById(id);
function direccion(id) {
  try { return marco(id).contentWindow.location.href; } catch (e) { return "(otro origen)"; }
}
window.addEventListener("message", async (e) => {
  if (!e.data || !e.data.vistas) return;
  const informe = {vistas_marco: e.data.vistas};
  // A page's own blob as a frame: the window would not show it either.
  marco("blob").src = URL.createObjectURL(new Blob(["contenido de blob"], {type: "text/html"}));
  await pausa(600);
  const doc = marco("blob").contentDocument;
  informe.blob = doc ? doc.body.textContent : "(otro origen)";
  informe.externo = direccion("externo");
  informe.correo = direccion("correo");
  informe.titulo_propio = marco("propio").contentDocument.title;
  informe.vista = location.href;
  await fetch("/informe-marcos", {method: "POST", body: JSON.stringify(informe)});
  // The frame sends the window itself away: that is the window's own navigation.
  marco("propio").contentWindow.postMessage("arriba", "*");
  await pausa(800);
  await fetch("/final", {method: "POST", body: JSON.stringify({vista: location.href})});
});
</script></body></html>
"""

MARCO = b"""<!doctype html>
<html><head><meta charset="utf-8"><title>marco</title></head>
<body>
<a id="enlace" href="https://example.com/desde-marco">enlace</a>
<form id="formulario" action="https://example.com/formulario-marco" method="get">
  <input name="campo" value="valor">
</form>
<script>
const pausa = (ms) => new Promise((r) => setTimeout(r, ms));
window.addEventListener("message", (e) => {
  if (e.data === "arriba") top.location.href = "https://example.com/arriba";
});
(async () => {
  const vistas = [];
  const paso = async (accion) => { accion(); await pausa(400); vistas.push(location.href); };
  await pausa(300);
  await paso(() => document.getElementById("enlace").click());
  await paso(() => { location.href = "mailto:desde-marco@b.c"; });
  await paso(() => document.getElementById("formulario").submit());
  await paso(() => { location.href = "/redirigir-marco"; });
  parent.postMessage({vistas}, "*");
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
        if self.path in ("/redirigir", "/redirigir-marco"):
            self.send_response(302)
            self.send_header("Location", "https://example.com/redirigida" + self.path.removeprefix("/redirigir"))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.path == "/segunda":
            escribir("segunda", b"")
            cuerpo = b"<!doctype html><title>segunda</title><p>segunda"
        elif self.path == "/":
            cuerpo = PAGINA_MARCOS if os.environ.get("PANEL_PAGINA") == "marcos" else PAGINA
        elif self.path == "/marco":
            cuerpo = MARCO
        else:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(cuerpo)))
        self.end_headers()
        self.wfile.write(cuerpo)

    def do_POST(self):
        cuerpo = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path in ("/informe", "/informe-marcos", "/final"):
            escribir(self.path[1:] + ".json", json.dumps(json.loads(cuerpo)).encode())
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
    escribir("arrancado", str(opciones.puerto).encode())
    threading.Thread(target=servidor.serve_forever, daemon=True).start()
    # Like the real server: the program stops it by closing our input.
    sys.stdin.buffer.read()
    servidor.shutdown()


if __name__ == "__main__":
    main()
