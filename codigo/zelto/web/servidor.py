"""The panel's HTTP server, bound to the loopback address.

Run as ``python -m zelto.web.servidor --puerto N [--con-app]``. With
``--con-app`` the desktop program owns the process: the server ends as soon
as its standard input reaches end of file, which is how the program stops it.
"""

import argparse
import os
import re
import signal
import socketserver
import sys
import threading
import time
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PAGINA = """<!doctype html>
<html lang="es">
<head>
  <meta charset="utf-8">
  <meta name="viewport" content="width=device-width, initial-scale=1">
  <title>Zelto</title>
  <style>
    :root { color-scheme: dark; }
    html, body { height: 100%; margin: 0; }
    body {
      display: grid;
      place-items: center;
      background: #030309;
      color: #cbd5e1;
      font: 15px/1.5 -apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif;
    }
  </style>
</head>
<body>
  <p>El panel de Zelto está en marcha.</p>
</body>
</html>
""".encode("utf-8")

# Log lines keep to printable ASCII: the log is a plain file whose encoding
# depends on the system, and a request path must not be able to forge lines.
# Request lines are decoded as Latin-1, so every character is below U+0100.
_ESCAPES = {c: f"\\x{c:02x}" for c in range(0x100) if not 0x20 <= c < 0x7F}

_cerrojo_log = threading.Lock()


def escribir_log(texto):
    linea = f"{time.strftime('%Y-%m-%d %H:%M:%S')} {texto}\n"
    with _cerrojo_log:
        sys.stdout.write(linea)
        sys.stdout.flush()


def limpiar(texto):
    return texto.translate(_ESCAPES)


class Manejador(BaseHTTPRequestHandler):
    def do_GET(self):
        self.responder(con_cuerpo=True)

    def do_HEAD(self):
        self.responder(con_cuerpo=False)

    def responder(self, con_cuerpo):
        # A loopback server must refuse names it was not reached by, or a page
        # on any site could rebind its own name to 127.0.0.1 and read the panel.
        hosts = self.headers.get_all("Host") or []
        if len(hosts) != 1:
            self.send_error(HTTPStatus.BAD_REQUEST)
            return
        if hosts[0].strip(" \t").lower() not in self.server.hosts_validos:
            self.send_error(HTTPStatus.MISDIRECTED_REQUEST)
            return
        if self.path.split("?", 1)[0] != "/":
            self.send_error(HTTPStatus.NOT_FOUND)
            return
        self.send_response(HTTPStatus.OK)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(PAGINA)))
        self.end_headers()
        if con_cuerpo:
            self.wfile.write(PAGINA)

    def log_request(self, code="-", size="-"):
        metodo = getattr(self, "command", None) or "-"
        ruta = (getattr(self, "path", None) or "-").split("?", 1)[0]
        escribir_log(f"{limpiar(metodo)} {limpiar(ruta)} {int(code)}")

    def log_error(self, format, *args):
        # Errors are already logged by log_request with their status; the
        # default text would repeat raw parts of the request.
        pass


class ServidorPanel(ThreadingHTTPServer):
    daemon_threads = True
    # On Windows SO_REUSEADDR would let us bind over a port that another
    # program is listening on; elsewhere it only allows reuse after TIME_WAIT.
    allow_reuse_address = os.name != "nt"

    def __init__(self, puerto):
        self.hosts_validos = {f"127.0.0.1:{puerto}", f"localhost:{puerto}"}
        super().__init__(("127.0.0.1", puerto), Manejador)

    def server_bind(self):
        # HTTPServer.server_bind resolves the host name, a lookup we never need.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    def handle_error(self, request, client_address):
        if isinstance(sys.exc_info()[1], ConnectionError):
            return  # the client went away mid-answer
        super().handle_error(request, client_address)


def leer_puerto(texto):
    if not re.fullmatch(r"[0-9]{1,5}", texto) or not 1 <= int(texto) <= 65535:
        raise argparse.ArgumentTypeError(
            f"el puerto debe ser un número entre 1 y 65535, no {texto!r}")
    return int(texto)


def esperar_fin_de_entrada(servidor):
    try:
        while sys.stdin is not None and sys.stdin.buffer.read1(4096):
            pass
    except (OSError, ValueError):
        pass  # an input that cannot be read counts as closed
    escribir_log("Entrada cerrada: el panel se detiene.")
    servidor.shutdown()


def interrumpir(signum, frame):
    raise KeyboardInterrupt


def main(argv=None):
    analizador = argparse.ArgumentParser(
        prog="python -m zelto.web.servidor",
        description="Servidor del panel de Zelto en 127.0.0.1.")
    analizador.add_argument("--puerto", type=leer_puerto, required=True,
                            help="puerto TCP en 127.0.0.1 (1-65535)")
    analizador.add_argument("--con-app", action="store_true",
                            help="terminar cuando se cierre la entrada estándar")
    opciones = analizador.parse_args(argv)

    try:
        servidor = ServidorPanel(opciones.puerto)
    except OSError as error:
        print(f"No puedo escuchar en 127.0.0.1:{opciones.puerto}: {error}",
              file=sys.stderr, flush=True)
        return 1

    signal.signal(signal.SIGINT, interrumpir)
    signal.signal(signal.SIGTERM, interrumpir)
    escribir_log(f"Panel de Zelto en http://127.0.0.1:{opciones.puerto}/")
    if opciones.con_app:
        threading.Thread(target=esperar_fin_de_entrada, args=(servidor,),
                         name="entrada", daemon=True).start()
    try:
        # The loop notices a shutdown only between polls: keep the stop at the end of
        # our input quick, since the program waits for it when its window closes.
        servidor.serve_forever(poll_interval=0.05)
    except KeyboardInterrupt:
        pass
    finally:
        servidor.server_close()
    escribir_log("Panel de Zelto detenido.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
