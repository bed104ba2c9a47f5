"""A panel that offers downloads, for the download tests.

Run as ``python -m zelto.web.servidor --puerto N [--con-app]`` from the run-time
folder's ``codigo``. It writes its port to ``puerto.txt`` in its working folder
and takes orders from the test over HTTP: ``POST /ordenar`` queues one JSON
order, which the page fetches from ``/orden`` (each order once) and carries out:
``{"tipo": "enlace", "url": U}`` clicks a link to U with the ``download``
attribute, ``{"tipo": "marcos", "urls": [...]}`` opens each address in a new
frame, all in one go, and
``{"tipo": "ir", "url": U}`` sends the page to U.

Files the page makes itself, from the order's text ``cuerpo``:
``{"tipo": "blob", "nombre": N, "cuerpo": X}`` clicks a link with the
``download`` attribute N to a blob: address of X (a link outside the document,
the address revoked right after the click, as pages do), ``{"tipo": "data",
"nombre": N, "cuerpo": X}`` a link in the page to a data: address; ``{"tipo": "salidas", "cuerpo": X}`` sends the page itself to a blob: address,
clicks a plain link to one, sends it to a data: address and to a revoked blob:
address, 400 ms apart, and then fetches ``/hecho``.

Download addresses (``<nombre>`` is the file name the server suggests):
- ``/archivo/<nombre>?cuerpo=X``: the body X, as an attachment;
- ``/retenido/<nombre>?cuerpo=X&grupo=G``: X and 4096 dots, of which the first
  2048 bytes come at once and the rest only after ``POST /soltar?grupo=G``;
- ``/falta/<nombre>``: 404;
- ``/cortado/<nombre>``: promises 100000 bytes, sends 1000 and closes.
"""

import argparse
import json
import os
import select
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PAGINA = b"""<!doctype html>
<html><head><meta charset="utf-8"><title>Panel de prueba</title></head>
<body><p>Panel de prueba</p>
<script>
// A click on a link to `url`; with the download attribute `nombre` unless it is null.
function pulsar(url, nombre = "") {
  const a = document.createElement("a");
  a.href = url;
  if (nombre !== null) a.download = nombre;
  document.body.appendChild(a);
  a.click();
  a.remove();
}
const de_blob = (x) => URL.createObjectURL(new Blob([x], {type: "text/csv"}));
const de_data = (x) => "data:text/csv;charset=utf-8," + encodeURIComponent(x);
function ejecutar(o) {
  if (o.tipo === "enlace") {
    pulsar(o.url);
  } else if (o.tipo === "blob") {
    // As export code usually does it: a link never put in the document.
    const a = document.createElement("a");
    a.href = de_blob(o.cuerpo);
    a.download = o.nombre;
    a.click();
    URL.revokeObjectURL(a.href);
  } else if (o.tipo === "data") {
    pulsar(de_data(o.cuerpo), o.nombre);
  } else if (o.tipo === "salidas") {
    salidas(o.cuerpo);
  } else if (o.tipo === "marcos") {
    // Frames navigate each on its own; two links clicked in one frame would
    // leave only the later navigation.
    for (const url of o.urls) {
      const f = document.createElement("iframe");
      f.src = url;
      document.body.appendChild(f);
    }
  } else if (o.tipo === "ir") {
    location.href = o.url;
  }
}
// The page sending itself to addresses it built, one after another; then /hecho.
// A navigation, even one refused later, ends the page's requests in flight, so
// nothing else is asked of the page meanwhile.
async function salidas(x) {
  const revocada = de_blob(x);
  URL.revokeObjectURL(revocada);
  const intentos = [
    () => { location.href = de_blob(x); },
    () => pulsar(de_blob(x), null),
    () => { location.href = de_data(x); },
    () => { location.href = revocada; },
  ];
  for (const intento of intentos) {
    intento();
    await new Promise(f => setTimeout(f, 400));
  }
  await fetch("/hecho");
}
async function bucle() {
  await fetch("/listo");
  for (;;) {
    try {
      const r = await fetch("/orden");
      if (r.status === 200) ejecutar(await r.json());
    } catch (e) {
      await new Promise(f => setTimeout(f, 200));
    }
  }
}
bucle();
</script></body></html>
"""

RELLENO = b"." * 4096

cerrojo = threading.Condition()
ordenes = []
sueltos = set()
registro = []


class Manejador(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, formato, *args):
        sys.stdout.write("%s\n" % (formato % args))
        sys.stdout.flush()

    def responder(self, codigo, cuerpo=b"", tipo="text/plain", cabeceras=()):
        self.send_response(codigo)
        self.send_header("Content-Type", tipo)
        self.send_header("Content-Length", str(len(cuerpo)))
        self.send_header("Cache-Control", "no-store")
        for nombre, valor in cabeceras:
            self.send_header(nombre, valor)
        self.end_headers()
        self.wfile.write(cuerpo)

    def cliente_ido(self):
        legible, _, _ = select.select([self.connection], [], [], 0)
        try:
            return bool(legible) and self.connection.recv(1, socket.MSG_PEEK) == b""
        except OSError:
            return True

    def adjunto(self, nombre):
        return ("Content-Disposition", "attachment; filename*=UTF-8''" + urllib.parse.quote(nombre))

    def do_POST(self):
        partes = urllib.parse.urlsplit(self.path)
        consulta = urllib.parse.parse_qs(partes.query)
        largo = int(self.headers.get("Content-Length") or 0)
        cuerpo = self.rfile.read(largo)
        with cerrojo:
            if partes.path == "/ordenar":
                ordenes.append(json.loads(cuerpo))
            elif partes.path == "/soltar":
                sueltos.add(consulta["grupo"][0])
            cerrojo.notify_all()
        self.responder(200, b"ok")

    def do_GET(self):
        partes = urllib.parse.urlsplit(self.path)
        consulta = urllib.parse.parse_qs(partes.query)
        ruta = partes.path
        with cerrojo:
            registro.append(ruta)
            cerrojo.notify_all()
        if ruta == "/":
            return self.responder(200, PAGINA, "text/html; charset=utf-8")
        if ruta in ("/listo", "/hecho"):
            return self.responder(200, b"ok")
        if ruta == "/registro":
            with cerrojo:
                return self.responder(200, json.dumps(registro).encode(), "application/json")
        if ruta == "/orden":
            # Each order goes out once, and never to a page that went away while it
            # waited (a navigation ends the page's requests).
            fin = time.monotonic() + 10
            with cerrojo:
                while not ordenes:
                    if self.cliente_ido():
                        self.close_connection = True
                        return
                    if time.monotonic() > fin:
                        return self.responder(204)
                    cerrojo.wait(0.05)
                if self.cliente_ido():
                    self.close_connection = True
                    return
                orden = ordenes.pop(0)
            return self.responder(200, json.dumps(orden).encode(), "application/json")

        _, tipo, nombre = (ruta.split("/", 2) + ["", ""])[:3]
        nombre = urllib.parse.unquote(nombre)
        cuerpo = consulta.get("cuerpo", [nombre])[0].encode()
        if tipo == "archivo":
            return self.responder(200, cuerpo, "application/octet-stream", [self.adjunto(nombre)])
        if tipo == "falta":
            return self.responder(404, b"no hay tal cosa")
        if tipo == "retenido":
            grupo = consulta["grupo"][0]
            # The webview starts a download only once it has the first 512 bytes
            # (or the whole body) to sniff.
            cuerpo += RELLENO
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(cuerpo)))
            self.send_header(*self.adjunto(nombre))
            self.end_headers()
            self.wfile.write(cuerpo[:2048])
            self.wfile.flush()
            with cerrojo:
                cerrojo.wait_for(lambda: grupo in sueltos, timeout=60)
            self.wfile.write(cuerpo[2048:])
            return
        if tipo == "cortado":
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", "100000")
            self.send_header(*self.adjunto(nombre))
            self.end_headers()
            self.wfile.write(b"x" * 1000)
            self.wfile.flush()
            # A reset, not an orderly end: the download must see a broken transfer.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            self.close_connection = True
            return
        return self.responder(404, b"?")


def esperar_fin_de_entrada():
    while sys.stdin.buffer.read1(4096):
        pass
    os._exit(0)


def main():
    analizador = argparse.ArgumentParser()
    analizador.add_argument("--puerto", type=int, required=True)
    analizador.add_argument("--con-app", action="store_true")
    opciones = analizador.parse_args()
    servidor = ThreadingHTTPServer(("127.0.0.1", opciones.puerto), Manejador)
    servidor.daemon_threads = True
    with open("puerto.txt.tmp", "w") as f:
        f.write(str(opciones.puerto))
    os.replace("puerto.txt.tmp", "puerto.txt")
    if opciones.con_app:
        threading.Thread(target=esperar_fin_de_entrada, daemon=True).start()
    servidor.serve_forever()


if __name__ == "__main__":
    main()
