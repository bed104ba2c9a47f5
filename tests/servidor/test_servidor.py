"""Drives the real panel server as a child process."""

import errno
import os
import queue
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

CODIGO = Path(os.environ.get("ZELTO_CODIGO")
              or Path(__file__).resolve().parents[2] / "codigo")
ESPERA = 10  # seconds; generous, only a hung server reaches it


def puerto_libre():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def pedir(puerto, metodo="GET", ruta="/", hosts=None, extra=(), direccion="127.0.0.1"):
    """Sends one raw request and returns (status, headers, body).

    hosts: the Host header values to send; None sends the right one.
    """
    if hosts is None:
        hosts = [f"127.0.0.1:{puerto}"]
    lineas = [f"{metodo} {ruta} HTTP/1.1"]
    lineas += [f"Host: {h}" for h in hosts]
    lineas += list(extra) + ["Connection: close", "", ""]
    with socket.create_connection((direccion, puerto), timeout=ESPERA) as s:
        s.sendall("\r\n".join(lineas).encode("latin-1"))
        datos = b""
        while bloque := s.recv(65536):
            datos += bloque
    cabeza, _, cuerpo = datos.partition(b"\r\n\r\n")
    primera, *resto = cabeza.decode("latin-1").split("\r\n")
    cabeceras = {}
    for linea in resto:
        nombre, _, valor = linea.partition(":")
        cabeceras[nombre.strip().lower()] = valor.strip()
    return int(primera.split()[1]), cabeceras, cuerpo


class Proceso:
    """A server child with its standard output read line by line."""

    def __init__(self, al_final, *argumentos):
        """al_final registers a clean-up (addCleanup or addClassCleanup)."""
        self.datos = tempfile.TemporaryDirectory()
        al_final(self.datos.cleanup)
        entorno = {k: v for k, v in os.environ.items()
                   if k.upper() not in ("PYTHONHOME", "PYTHONPATH")}
        entorno.update(ZELTO_DATOS=self.datos.name, PYTHONUNBUFFERED="1",
                       PYTHONDONTWRITEBYTECODE="1")
        self.hijo = subprocess.Popen(
            [sys.executable, "-m", "zelto.web.servidor", *argumentos],
            cwd=CODIGO, env=entorno, stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            encoding="utf-8", errors="replace")
        al_final(self.terminar)
        self.lineas = queue.Queue()
        self.salida = []
        threading.Thread(target=self._leer, daemon=True).start()

    def _leer(self):
        for linea in self.hijo.stdout:
            self.lineas.put(linea)
        self.lineas.put(None)

    def esperar_linea(self, texto):
        """Returns the first new stdout line holding texto, or None at EOF."""
        limite = time.monotonic() + ESPERA
        while True:
            linea = self.lineas.get(timeout=max(0.0, limite - time.monotonic()))
            if linea is None:
                return None
            self.salida.append(linea)
            if texto in linea:
                return linea

    def esperar_arranque(self, puerto):
        linea = self.esperar_linea(f"http://127.0.0.1:{puerto}/")
        if linea is None:
            raise AssertionError("the server did not start: "
                                 + self.hijo.stderr.read())

    def esperar_fin(self):
        codigo = self.hijo.wait(timeout=ESPERA)
        return codigo, self.hijo.stderr.read()

    def toda_la_salida(self):
        """Every stdout line up to the end of the output (the process must be ending)."""
        while (linea := self.lineas.get(timeout=ESPERA)) is not None:
            self.salida.append(linea)
        return "".join(self.salida)

    def hilos(self):
        return len(os.listdir(f"/proc/{self.hijo.pid}/task"))

    def terminar(self):
        if self.hijo.poll() is None:
            self.hijo.kill()
        self.hijo.wait()
        for tubo in (self.hijo.stdin, self.hijo.stdout, self.hijo.stderr):
            tubo.close()


def arrancar(al_final, *opciones):
    puerto = puerto_libre()
    servidor = Proceso(al_final, "--puerto", str(puerto), *opciones)
    servidor.esperar_arranque(puerto)
    return puerto, servidor


class Respuestas(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.puerto, cls.servidor = arrancar(cls.addClassCleanup, "--con-app")

    def test_sirve_el_panel(self):
        estado, cabeceras, cuerpo = pedir(self.puerto)
        self.assertEqual(estado, 200)
        self.assertEqual(cabeceras["content-type"], "text/html; charset=utf-8")
        self.assertEqual(int(cabeceras["content-length"]), len(cuerpo))
        texto = cuerpo.decode("utf-8")
        self.assertIn("El panel de Zelto está en marcha.", texto)
        self.assertIn("<title>Zelto</title>", texto)
        self.assertIn("#030309", texto)

        estado, cabeceras_head, cuerpo = pedir(self.puerto, "HEAD")
        self.assertEqual(estado, 200)
        self.assertEqual(cuerpo, b"")
        self.assertEqual(cabeceras_head["content-length"],
                         cabeceras["content-length"])

    def test_estados(self):
        p = self.puerto
        otro = p % 65535 + 1
        casos = [
            # (path, Host values, expected status)
            ("/", [f"localhost:{p}"], 200),
            ("/", [f"LocalHost:{p}"], 200),
            ("/", [f"[::1]:{p}"], 200),
            ("/?x=1", [f"127.0.0.1:{p}"], 200),
            ("/otra", [f"127.0.0.1:{p}"], 404),
            ("/index.html", [f"127.0.0.1:{p}"], 404),
            ("/", [f"evil.example:{p}"], 421),
            ("/", [f"127.0.0.1:{otro}"], 421),
            ("/", ["127.0.0.1"], 421),
            ("/", [f"localhost.:{p}"], 421),
            ("/", [f"127.0.0.1:0{p}"], 421),
            ("/", [f"[::1]:{otro}"], 421),
            ("/", [f"[0:0:0:0:0:0:0:1]:{p}"], 421),
            ("/otra", [f"evil.example:{p}"], 421),
            ("/", [], 400),
            ("/", [f"127.0.0.1:{p}", f"evil.example:{p}"], 400),
        ]
        for ruta, hosts, esperado in casos:
            with self.subTest(ruta=ruta, hosts=hosts):
                estado, _, cuerpo = pedir(p, ruta=ruta, hosts=hosts)
                self.assertEqual(estado, esperado)
                if esperado != 200:
                    self.assertNotIn("en marcha".encode(), cuerpo)

    def test_registro_de_peticiones(self):
        pedir(self.puerto, ruta="/registro?clave=secreta",
              extra=["X-Prueba: valor-oculto"])
        linea = self.servidor.esperar_linea("/registro")
        self.assertIsNotNone(linea)
        self.assertRegex(linea, r"\bGET /registro 404$")
        pedir(self.puerto, "HEAD", hosts=[f"evil.example:{self.puerto}"])
        self.assertRegex(self.servidor.esperar_linea("HEAD"), r"\bHEAD / 421$")
        # Control and non-ASCII bytes in a path reach the log escaped.
        with socket.create_connection(("127.0.0.1", self.puerto)) as s:
            s.sendall(b"GET /a\x1b[31m\xe9\x7f HTTP/1.0\r\n\r\n")
            while s.recv(65536):
                pass
        linea = self.servidor.esperar_linea("/a")
        self.assertRegex(linea, r"\bGET /a\\x1b\[31m\\xe9\\x7f 400$")
        salida = "".join(self.servidor.salida)
        for oculto in ("secreta", "valor-oculto", "evil.example"):
            self.assertNotIn(oculto, salida)

    def test_sondeo_sin_datos_no_molesta(self):
        # The program's readiness probe connects and closes at once.
        socket.create_connection(("127.0.0.1", self.puerto)).close()
        self.assertEqual(pedir(self.puerto)[0], 200)


class Ciclo(unittest.TestCase):
    def test_fin_de_entrada_lo_termina(self):
        puerto, servidor = arrancar(self.addCleanup, "--con-app")
        self.assertEqual(pedir(puerto)[0], 200)
        inicio = time.monotonic()
        servidor.hijo.stdin.close()
        codigo, error = servidor.esperar_fin()
        self.assertEqual(codigo, 0, error)
        self.assertEqual(error, "")
        # Loose bound: the program gives it 10 s before terminating it.
        self.assertLess(time.monotonic() - inicio, 5)

    def test_sin_con_app_sigue_hasta_una_senal(self):
        for senal in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(senal=senal.name):
                puerto, servidor = arrancar(self.addCleanup)
                servidor.hijo.stdin.close()
                time.sleep(0.3)
                self.assertEqual(pedir(puerto)[0], 200)
                self.assertIsNone(servidor.hijo.poll())
                servidor.hijo.send_signal(senal)
                codigo, error = servidor.esperar_fin()
                self.assertEqual(codigo, 0, error)

    def test_puerto_ocupado(self):
        with socket.socket() as ocupante:
            ocupante.bind(("127.0.0.1", 0))
            ocupante.listen()
            puerto = ocupante.getsockname()[1]
            servidor = Proceso(self.addCleanup, "--puerto", str(puerto), "--con-app")
            codigo, error = servidor.esperar_fin()
        self.assertEqual(codigo, 1)
        self.assertIn(f"No puedo escuchar en 127.0.0.1:{puerto}: ", error)
        self.assertNotIn("Traceback", error)

    def test_argumentos_no_validos(self):
        casos = [[], ["--puerto"], ["--puerto", "0"], ["--puerto", "65536"],
                 ["--puerto", "-1"], ["--puerto", "+80"], ["--puerto", "8_0"],
                 ["--puerto", " 80"], ["--puerto", "abc"], ["--puerto", "٨٠"],
                 ["--con-app"], ["--puerto", "8790", "--otro"]]
        for argumentos in casos:
            with self.subTest(argumentos=argumentos):
                servidor = Proceso(self.addCleanup, *argumentos)
                codigo, error = servidor.esperar_fin()
                self.assertNotEqual(codigo, 0)
                self.assertIn("error:", error)
                self.assertNotIn("Traceback", error)


def como_otro_usuario(argumentos):
    """argumentos run as another user (nobody) when we are root, else as ourselves."""
    if os.geteuid() == 0:
        return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", *argumentos]
    return argumentos


# Binds (and listens on) an address and port, says what happened, and waits
# for its input to close.
OCUPANTE = """
import socket, sys
familia = socket.AF_INET6 if ":" in sys.argv[1] else socket.AF_INET
s = socket.socket(familia)
try:
    s.bind((sys.argv[1], int(sys.argv[2])))
    s.listen()
except OSError as e:
    print("fallo", e.errno, flush=True)
    sys.exit(0)
print("escucha", flush=True)
sys.stdin.read()
"""


class Ocupante:
    """Another user's program holding, or trying to hold, an address and port."""

    def __init__(self, al_final, direccion, puerto):
        self.hijo = subprocess.Popen(
            como_otro_usuario([sys.executable, "-c", OCUPANTE, direccion, str(puerto)]),
            cwd="/", stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        al_final(self.terminar)
        self.resultado = self.hijo.stdout.readline().strip()

    def terminar(self):
        self.hijo.stdin.close()
        self.hijo.wait(timeout=ESPERA)
        self.hijo.stdout.close()


class DosDireccionesLocales(unittest.TestCase):
    """localhost may mean [::1]: that address at our port must be ours too."""

    def test_responde_en_ipv6_y_nadie_mas_puede_escuchar_ahi(self):
        puerto, servidor = arrancar(self.addCleanup, "--con-app")
        for host in (f"localhost:{puerto}", f"[::1]:{puerto}"):
            with self.subTest(host=host):
                estado, _, cuerpo = pedir(puerto, hosts=[host], direccion="::1")
                self.assertEqual(estado, 200)
                self.assertIn("en marcha".encode(), cuerpo)
        for direccion in ("::1", "127.0.0.1"):
            with self.subTest(otro_usuario=direccion):
                ocupante = Ocupante(self.addCleanup, direccion, puerto)
                self.assertEqual(ocupante.resultado, f"fallo {errno.EADDRINUSE}")

    def test_no_arranca_si_otro_usuario_tiene_ipv6(self):
        puerto = puerto_libre()
        ocupante = Ocupante(self.addCleanup, "::1", puerto)
        self.assertEqual(ocupante.resultado, "escucha")
        servidor = Proceso(self.addCleanup, "--puerto", str(puerto), "--con-app")
        codigo, error = servidor.esperar_fin()
        self.assertEqual(codigo, 1)
        self.assertIn(f"No puedo escuchar en [::1]:{puerto}: ", error)
        self.assertNotIn("Traceback", error)
        # Nor does it hold 127.0.0.1 after giving up.
        self.assertEqual(Ocupante(self.addCleanup, "127.0.0.1", puerto).resultado, "escucha")


class Abuso(unittest.TestCase):
    """What any page in the user's browser can do to a loopback server."""

    def test_las_peticiones_rechazadas_no_llenan_el_registro(self):
        puerto, servidor = arrancar(self.addCleanup, "--con-app")
        total, ruta = 10_000, "/" + "x" * 2000
        peticion = (f"GET {ruta} HTTP/1.1\r\nHost: evil.example:{puerto}\r\n"
                    "Connection: close\r\n\r\n").encode()

        def enviar(n):
            for _ in range(n):
                with socket.create_connection(("127.0.0.1", puerto), timeout=ESPERA) as s:
                    s.sendall(peticion)
                    while s.recv(65536):
                        pass

        hilos = [threading.Thread(target=enviar, args=(total // 8,)) for _ in range(8)]
        for h in hilos:
            h.start()
        for h in hilos:
            h.join()
        self.assertEqual(pedir(puerto)[0], 200)
        servidor.hijo.stdin.close()
        self.assertEqual(servidor.esperar_fin()[0], 0)
        salida = servidor.toda_la_salida()

        self.assertLess(len(salida.encode()), 100_000)
        self.assertTrue(salida.isascii())
        escritas = re.findall(r"\bGET /x+\.\.\. 421$", salida, re.M)
        self.assertGreater(len(escritas), 0)
        omitidas = [int(n) for n in re.findall(
            r"\b(\d+) peticiones rechazadas sin registrar \(tope: 30 por minuto\)$", salida, re.M)]
        self.assertEqual(len(escritas) + sum(omitidas), total)
        # Answered requests are still logged.
        self.assertRegex(salida, re.compile(r"\bGET / 200$", re.M))

    def test_las_conexiones_a_medias_no_retienen_hilos(self):
        puerto, servidor = arrancar(self.addCleanup, "--con-app")
        inicio = time.monotonic()
        a_medias = []
        self.addCleanup(lambda: [s.close() for s in a_medias])
        for _ in range(300):
            s = socket.create_connection(("127.0.0.1", puerto), timeout=ESPERA)
            s.sendall(f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{puerto}\r\n".encode())
            a_medias.append(s)
        time.sleep(0.5)
        # Meanwhile an ordinary request is answered, and few threads do the work.
        self.assertEqual(pedir(puerto)[0], 200)
        self.assertLess(servidor.hilos(), 20)
        # The unfinished ones are let go after the time-out (about 10 s), not before.
        a_medias[-1].setblocking(False)
        with self.assertRaises(BlockingIOError):
            a_medias[-1].recv(1)
        a_medias[-1].setblocking(True)
        for s in a_medias:
            s.settimeout(max(0.1, inicio + 30 - time.monotonic()))
            try:
                self.assertEqual(s.recv(1), b"")
            except ConnectionResetError:
                pass
        self.assertEqual(pedir(puerto)[0], 200)

    def test_cola_de_escucha(self):
        puerto, servidor = arrancar(self.addCleanup, "--con-app")
        lineas = subprocess.run(["ss", "-Hltn", f"sport = :{puerto}"], capture_output=True,
                                text=True, check=True).stdout.splitlines()
        colas = sorted((l.split()[3], int(l.split()[2])) for l in lineas)
        self.assertEqual(colas, [(f"127.0.0.1:{puerto}", 128), (f"[::1]:{puerto}", 128)])


if __name__ == "__main__":
    unittest.main()
