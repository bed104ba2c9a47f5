"""Another user takes the port first, as an attacker would: it watches the process
table for the server's command line, reads the port from it and listens there before
the (deliberately slow) server binds it. The window must never be handed to that
program: readiness is the program's own server listening. When the server gets the
port later, the hand-off comes then; when it cannot and ends, that is the failure."""

import os
import signal
import subprocess
import sys
import time
import unittest

from arranque_comun import PROLOGO, PruebaArranque, puerto_entregado, script_de_fallo
from zelto_e2e import OTRO_USUARIO, como_otro_usuario

# Runs as the other user. Watches /proc for the server's command line, then listens on
# its port for SEGUNDOS and notes every connection and what it sent: the readiness
# tries send nothing; a window handed over would ask for a page.
OCUPANTE = r"""
import os, socket, sys, time
segundos = float(sys.argv[1])
def linea(texto):
    sys.stdout.write("%.3f %s\n" % (time.monotonic(), texto))
    sys.stdout.flush()
puerto = None
while puerto is None:
    for pid in os.listdir("/proc"):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        if b"zelto.web.servidor" in args and b"--puerto" in args:
            puerto = int(args[args.index(b"--puerto") + 1])
            break
    else:
        time.sleep(0.002)
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", puerto))
s.listen(16)
s.settimeout(0.05)
linea("ocupado %d uid %d" % (puerto, os.getuid()))
fin = time.monotonic() + segundos
while time.monotonic() < fin:
    try:
        c, _ = s.accept()
    except socket.timeout:
        continue
    c.settimeout(0.5)
    try:
        datos = c.recv(1024)
    except OSError:
        datos = b""
    linea("conexion " + repr(datos[:30]))
    if datos:
        c.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<title>Ajeno</title>otro usuario")
    c.close()
s.close()
linea("libre")
time.sleep(3600)
"""

# A server that binds a second after its start: until it can, in the first case; once,
# ending with 1 as the real one does when the port is taken, in the second.
SERVIDOR_LENTO = PROLOGO + r"""
import http.server, threading
INSISTENTE = %s

class Pagina(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        cuerpo = b"<!doctype html><title>Propio</title><p>el panel"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(cuerpo)))
        self.end_headers()
        self.wfile.write(cuerpo)

    def log_message(self, formato, *args):
        sys.stderr.write("peticion " + self.path + "\n")
        sys.stderr.flush()

time.sleep(1)
while True:
    try:
        servidor = http.server.HTTPServer(("127.0.0.1", PUERTO), Pagina)
        break
    except OSError as e:
        if not INSISTENTE:
            sys.stderr.write("puerto ocupado: %%s\n" %% e)
            sys.exit(1)
        time.sleep(0.1)
sys.stderr.write("escuchando %%.3f\n" %% time.monotonic())
sys.stderr.flush()
threading.Thread(target=servidor.serve_forever, daemon=True).start()
sys.stdin.buffer.read()
"""


def momento(vigia, texto):
    """The moment the other user's program noted at the start of its line `texto`."""
    for linea in vigia.texto().splitlines():
        t, _, resto = linea.partition(" ")
        if resto.startswith(texto):
            return float(t)
    raise AssertionError(f"no line {texto!r} in:\n{vigia.texto()}")


class PuertoAjeno(PruebaArranque):
    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("needs root to act as another user")

    def ocupar(self, segundos):
        """The other user's program, waiting for a server to appear; returns the
        watcher of what it notes."""
        ruta = os.path.join(self.tmp, "ocupante.txt")
        # Its output goes to a file of ours through the descriptor it inherits.
        with open(ruta, "wb") as salida:
            proceso = como_otro_usuario([sys.executable, "-c", OCUPANTE, str(segundos)], stdout=salida,
                                        stderr=salida, stdin=subprocess.DEVNULL)
        self.limpiezas.append(lambda: (os.killpg(proceso.pid, signal.SIGKILL), proceso.wait()))
        return self.vigilar(ruta)

    def test_la_ventana_espera_al_servidor_propio_y_nunca_va_al_ajeno(self):
        ocupante = self.ocupar(4)
        app = self.app(servidor=SERVIDOR_LENTO % "True")
        z, traza, datos = self.arrancar(app)
        ventana = self.ventana(z)
        log = self.vigilar(os.path.join(datos, "logs", "app-servidor.log"))

        self.assertTrue(ocupante.esperar("ocupado "), ocupante.texto())
        self.assertIn(f" uid {OTRO_USUARIO}", ocupante.texto())
        # The readiness tries reach it, and still nothing is handed over.
        self.assertTrue(ocupante.esperar("conexion b''"), ocupante.texto())
        self.assertTrue(ocupante.esperar("libre", 10), ocupante.texto())
        self.assertNotIn("conexion b'GET", ocupante.texto())

        # The server gets the port once the other program lets go; only then the
        # hand-off. (The other program notes its moments itself, on the same clock.)
        t_entrega = traza.esperar("evaluar principal window.__zeltoDestino = ", 10)
        self.assertIsNotNone(t_entrega, z.traza())
        self.assertGreater(t_entrega, momento(ocupante, "libre"))
        puerto = puerto_entregado(z.traza())
        self.assertIn(f"ocupado {puerto} ", ocupante.texto())
        self.assertTrue(traza.esperar(f"navegacion allow http://127.0.0.1:{puerto}/"), z.traza())
        self.assertTrue(log.esperar("peticion /"), log.texto())
        self.assertTrue(traza.esperar(f"carga confirmada principal http://127.0.0.1:{puerto}/"), z.traza())
        # The other user's program never saw a page asked for.
        self.assertNotIn("conexion b'GET", ocupante.texto())

        codigo, _ = self.cerrar(z, ventana)
        self.assertEqual(codigo, 0, z.traza())

    def test_si_el_servidor_no_consigue_el_puerto_se_informa_su_salida(self):
        ocupante = self.ocupar(60)
        app = self.app(servidor=SERVIDOR_LENTO % "False")
        z, traza, datos = self.arrancar(app)
        ventana = self.ventana(z)
        self.assertTrue(ocupante.esperar("ocupado "), ocupante.texto())
        linea = script_de_fallo("El servidor se ha cerrado al arrancar (exit code: 1).",
                                "Detalles en " + os.path.join(datos, "logs", "app-servidor.log"))
        self.assertTrue(traza.esperar(linea), z.traza())
        with open(os.path.join(datos, "logs", "app-servidor.log"), encoding="utf-8") as f:
            self.assertIn("puerto ocupado", f.read())
        time.sleep(2.5)  # past the splash page's opening: a hand-off would have shown by now
        self.assertNotIn("__zeltoDestino", z.traza())
        self.assertNotIn("navegacion allow http:", z.traza())
        self.assertNotIn("conexion b'GET", ocupante.texto())
        codigo, _ = self.cerrar(z, ventana)
        self.assertEqual(codigo, 0, z.traza())


if __name__ == "__main__":
    unittest.main()
