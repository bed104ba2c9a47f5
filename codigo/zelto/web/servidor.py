"""The panel's HTTP server, bound to the loopback addresses.

Run as ``python -m zelto.web.servidor --puerto N [--con-app]``. With
``--con-app`` the desktop program owns the process: the server ends as soon
as its standard input reaches end of file, which is how the program stops it.
"""

import argparse
import errno
import io
import os
import queue
import re
import selectors
import signal
import socket
import sys
import threading
import time
import traceback
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler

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

# Any page in the user's browser can send requests here, so what one request
# costs is bounded: its time, the threads, and its share of the log.
TIEMPO_CONEXION = 10.0   # seconds to send a request (and to take the answer)
COLA_ESCUCHA = 128
HILOS = 8                # requests answered at once
MAX_LEYENDO = 400        # connections still sending their request (select() on
                         # Windows watches at most 512 sockets)
MAX_EN_COLA = 64         # complete requests waiting for a thread
MAX_CABEZA = 65536       # bytes of request line and headers
LARGO_RUTA = 200         # characters of a path kept in the log
LARGO_RUTA_RECHAZADA = 64
LARGO_METODO = 16
POR_MINUTO = 300         # log lines of answered requests per minute
POR_MINUTO_RECHAZADAS = 30

_cerrojo_log = threading.Lock()


def escribir_log(texto):
    linea = f"{time.strftime('%Y-%m-%d %H:%M:%S')} {texto}\n"
    with _cerrojo_log:
        sys.stdout.write(linea)
        sys.stdout.flush()


def limpiar(texto, largo=None):
    """texto escaped for the log; beyond largo characters it is cut, marked by "..."."""
    limpio = texto.translate(_ESCAPES)
    if largo is None or len(limpio) <= largo:
        return limpio
    partes, n = [], 0
    for c in texto:
        e = _ESCAPES.get(ord(c), c)  # never cut an escape in two
        if n + len(e) > largo:
            break
        partes.append(e)
        n += len(e)
    return "".join(partes) + "..."


class RegistroLimitado:
    """Writes at most `tope` lines a minute; what is left out is counted in one line."""

    def __init__(self, tope, que, periodo=60.0):
        self.tope, self.que, self.periodo = tope, que, periodo
        self._cerrojo = threading.Lock()
        self._inicio = None
        self._escritas = 0
        self._omitidas = 0

    def anotar(self, texto):
        with self._cerrojo:
            ahora = time.monotonic()
            self._cerrar_periodo(ahora)
            if self._inicio is None:
                self._inicio = ahora
            if self._escritas < self.tope:
                self._escritas += 1
                escribir_log(texto)
            else:
                self._omitidas += 1

    def revisar(self):
        """Closes the minute when it is over, writing the count of what it left out."""
        with self._cerrojo:
            self._cerrar_periodo(time.monotonic())

    def vaciar(self):
        with self._cerrojo:
            self._cerrar_periodo(None)

    def _cerrar_periodo(self, ahora):
        if self._inicio is None or (ahora is not None and ahora - self._inicio < self.periodo):
            return
        if self._omitidas:
            escribir_log(f"{self._omitidas} peticiones {self.que} sin registrar "
                         f"(tope: {self.tope} por minuto)")
        self._inicio, self._escritas, self._omitidas = None, 0, 0


class Manejador(BaseHTTPRequestHandler):
    def setup(self):
        # The request's head has already been read by the server's loop.
        self.connection, cabeza = self.request
        self.rfile = io.BytesIO(cabeza)
        self.wfile = self.connection.makefile("wb")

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
        codigo = int(code)
        if codigo < 400:
            self.server.registro.anotar(
                f"{limpiar(metodo, LARGO_METODO)} {limpiar(ruta, LARGO_RUTA)} {codigo}")
        else:
            self.server.registro_rechazadas.anotar(
                f"{limpiar(metodo, LARGO_METODO)} {limpiar(ruta, LARGO_RUTA_RECHAZADA)} {codigo}")

    def log_error(self, format, *args):
        # Errors are already logged by log_request with their status; the
        # default text would repeat raw parts of the request.
        pass


class SinEscucha(Exception):
    def __init__(self, direccion, error):
        super().__init__(f"{direccion}: {error}")
        self.direccion, self.error = direccion, error


_SIN_IPV6 = {errno.EAFNOSUPPORT, errno.EADDRNOTAVAIL,
             getattr(errno, "WSAEAFNOSUPPORT", None), getattr(errno, "WSAEADDRNOTAVAIL", None)}


def abrir_escucha(familia, direccion, puerto):
    s = socket.socket(familia, socket.SOCK_STREAM)
    try:
        # On Windows SO_REUSEADDR would let us bind over a port that another
        # program is listening on; elsewhere it only allows reuse after TIME_WAIT.
        if os.name != "nt":
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if familia == socket.AF_INET6:
            s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        s.bind((direccion, puerto))
        s.listen(COLA_ESCUCHA)
        s.setblocking(False)
        return s
    except BaseException:
        s.close()
        raise


class _Leyendo:
    __slots__ = ("direccion", "datos", "limite")

    def __init__(self, direccion, limite):
        self.direccion, self.datos, self.limite = direccion, bytearray(), limite


class ServidorPanel:
    """HTTP on both loopback addresses at one port.

    localhost may reach us over either address, so we hold both: an address of
    the pair left free could be taken by another user's program. One loop reads
    every request's head without a thread of its own, with a time-out; complete
    requests go to a few threads.
    """

    def __init__(self, puerto):
        self.puerto = puerto
        self.hosts_validos = {f"127.0.0.1:{puerto}", f"localhost:{puerto}", f"[::1]:{puerto}"}
        self.registro = RegistroLimitado(POR_MINUTO, "atendidas")
        self.registro_rechazadas = RegistroLimitado(POR_MINUTO_RECHAZADAS, "rechazadas")
        self.escuchas = []
        self.con_ipv6 = True
        # IPv6 first: the program takes a connection on 127.0.0.1 as our
        # readiness, and by then both addresses must be ours.
        try:
            try:
                self.escuchas.append(abrir_escucha(socket.AF_INET6, "::1", puerto))
            except OSError as error:
                if error.errno not in _SIN_IPV6:
                    raise SinEscucha(f"[::1]:{puerto}", error) from None
                self.con_ipv6 = False  # no IPv6 loopback here: nobody can hold it
            try:
                self.escuchas.append(abrir_escucha(socket.AF_INET, "127.0.0.1", puerto))
            except OSError as error:
                raise SinEscucha(f"127.0.0.1:{puerto}", error) from None
        except SinEscucha:
            self.server_close()
            raise
        self._cola = queue.Queue()
        self._en_cola = 0
        self._cerrojo = threading.Lock()
        self._parar = threading.Event()
        self._parado = threading.Event()
        for i in range(HILOS):
            threading.Thread(target=self._trabajar, name=f"peticiones-{i}", daemon=True).start()

    def serve_forever(self, poll_interval=0.05):
        selector = selectors.DefaultSelector()
        leyendo = {}  # socket -> _Leyendo, oldest first
        try:
            for s in self.escuchas:
                selector.register(s, selectors.EVENT_READ)
            while not self._parar.is_set():
                for clave, _ in selector.select(poll_interval):
                    if clave.data is None:
                        self._aceptar(clave.fileobj, selector, leyendo)
                    else:
                        self._leer(clave.fileobj, selector, leyendo)
                ahora = time.monotonic()
                while leyendo:
                    s, estado = next(iter(leyendo.items()))
                    if estado.limite > ahora:
                        break
                    self._soltar(s, selector, leyendo)
                self.registro.revisar()
                self.registro_rechazadas.revisar()
        finally:
            for s in list(leyendo):
                self._soltar(s, selector, leyendo)
            selector.close()
            self._parado.set()

    def shutdown(self):
        self._parar.set()
        self._parado.wait()

    def server_close(self):
        for s in self.escuchas:
            s.close()
        self.escuchas = []

    def _aceptar(self, escucha, selector, leyendo):
        for _ in range(COLA_ESCUCHA):
            try:
                s, direccion = escucha.accept()
            except (BlockingIOError, InterruptedError):
                return
            except OSError:
                # Out of descriptors: let go of the oldest unfinished request.
                if leyendo:
                    self._soltar(next(iter(leyendo)), selector, leyendo)
                return
            if len(leyendo) >= MAX_LEYENDO:
                self._soltar(next(iter(leyendo)), selector, leyendo)
            s.setblocking(False)
            leyendo[s] = _Leyendo(direccion, time.monotonic() + TIEMPO_CONEXION)
            selector.register(s, selectors.EVENT_READ, True)

    def _leer(self, s, selector, leyendo):
        estado = leyendo[s]
        try:
            bloque = s.recv(16384)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            self._soltar(s, selector, leyendo)
            return
        if not bloque:
            # The readiness probe connects and closes without a word.
            if estado.datos:
                self._despachar(s, selector, leyendo)
            else:
                self._soltar(s, selector, leyendo)
            return
        antes = len(estado.datos)
        estado.datos += bloque
        # The head ends at an empty line, with or without carriage returns.
        desde = max(0, antes - 2)
        if estado.datos.find(b"\n\r\n", desde) >= 0 or estado.datos.find(b"\n\n", desde) >= 0:
            self._despachar(s, selector, leyendo)
        elif len(estado.datos) > MAX_CABEZA:
            self._rehusar(s, selector, leyendo, HTTPStatus.REQUEST_HEADER_FIELDS_TOO_LARGE)

    def _despachar(self, s, selector, leyendo):
        with self._cerrojo:
            lleno = self._en_cola >= MAX_EN_COLA
            if not lleno:
                self._en_cola += 1
        if lleno:
            self._rehusar(s, selector, leyendo, HTTPStatus.SERVICE_UNAVAILABLE)
            return
        estado = leyendo.pop(s)
        selector.unregister(s)
        self._cola.put((s, estado.direccion, bytes(estado.datos)))

    def _rehusar(self, s, selector, leyendo, estado_http):
        """Answers a request the threads will not see, without waiting on the peer."""
        datos = leyendo[s].datos
        linea = bytes(datos.split(b"\n", 1)[0]).decode("latin-1").split()
        metodo = linea[0] if linea else "-"
        ruta = linea[1].split("?", 1)[0] if len(linea) > 1 else "-"
        self.registro_rechazadas.anotar(
            f"{limpiar(metodo, LARGO_METODO)} {limpiar(ruta, LARGO_RUTA_RECHAZADA)} {int(estado_http)}")
        try:
            s.send(f"HTTP/1.0 {int(estado_http)} {estado_http.phrase}\r\n"
                   "Connection: close\r\nContent-Length: 0\r\n\r\n".encode("ascii"))
        except OSError:
            pass
        self._soltar(s, selector, leyendo)

    def _soltar(self, s, selector, leyendo):
        leyendo.pop(s, None)
        try:
            selector.unregister(s)
        except (KeyError, ValueError):
            pass
        s.close()

    def _trabajar(self):
        while True:
            s, direccion, cabeza = self._cola.get()
            try:
                s.settimeout(TIEMPO_CONEXION)
                Manejador((s, cabeza), direccion, self)
            except Exception:
                self.handle_error(direccion)
            finally:
                try:
                    s.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
                s.close()
                with self._cerrojo:
                    self._en_cola -= 1

    def handle_error(self, client_address):
        if isinstance(sys.exc_info()[1], (ConnectionError, TimeoutError)):
            return  # the client went away, or was too slow to take the answer
        traceback.print_exc()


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
        description="Servidor del panel de Zelto en 127.0.0.1 y [::1].")
    analizador.add_argument("--puerto", type=leer_puerto, required=True,
                            help="puerto TCP en 127.0.0.1 y [::1] (1-65535)")
    analizador.add_argument("--con-app", action="store_true",
                            help="terminar cuando se cierre la entrada estándar")
    opciones = analizador.parse_args(argv)

    try:
        servidor = ServidorPanel(opciones.puerto)
    except SinEscucha as fallo:
        print(f"No puedo escuchar en {fallo.direccion}: {fallo.error}",
              file=sys.stderr, flush=True)
        return 1

    signal.signal(signal.SIGINT, interrumpir)
    signal.signal(signal.SIGTERM, interrumpir)
    escribir_log(f"Panel de Zelto en http://127.0.0.1:{opciones.puerto}/")
    if not servidor.con_ipv6:
        escribir_log("Sin IPv6 en el bucle local: solo se escucha en 127.0.0.1.")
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
        servidor.registro.vaciar()
        servidor.registro_rechazadas.vaciar()
    escribir_log("Panel de Zelto detenido.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
