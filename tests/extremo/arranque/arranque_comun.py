"""What the start-up tests share: files watched line by line with the moment each
line arrived, the polite close a window manager sends, stand-in servers in a
run-time folder of the test's own, and the process table."""

import atexit
import json
import os
import re
import shutil
import signal
import tempfile
import threading
import time

from zelto_e2e import (CARPETA_ZELTO, PruebaZelto, carpeta_ejecucion, esperar, pedir_cierre,  # noqa: F401
                       poner_servidor, ventanas_visibles, xdotool)


class Vigia:
    """Follows a file as it grows and keeps each complete line with the monotonic
    moment it was first seen (polled every 10 ms, so a moment is at most that late).
    The file may not exist yet."""

    def __init__(self, ruta):
        self.ruta = ruta
        self.lineas = []
        self._cerrojo = threading.Lock()
        self._fin = threading.Event()
        self._hilo = threading.Thread(target=self._seguir, daemon=True)
        self._hilo.start()

    def _seguir(self):
        pos, resto = 0, b""
        while not self._fin.is_set():
            try:
                with open(self.ruta, "rb") as f:
                    f.seek(pos)
                    nuevo = f.read()
            except FileNotFoundError:
                nuevo = b""
            if nuevo:
                ahora = time.monotonic()
                pos += len(nuevo)
                *completas, resto = (resto + nuevo).split(b"\n")
                with self._cerrojo:
                    self.lineas.extend((ahora, l.decode("utf-8", "replace")) for l in completas)
            self._fin.wait(0.01)

    def parar(self):
        self._fin.set()
        self._hilo.join()

    def cuando(self, texto, desde=0.0):
        """The moment of the first line holding `texto` seen at `desde` or later."""
        with self._cerrojo:
            for t, linea in self.lineas:
                if t >= desde and texto in linea:
                    return t
        return None

    def esperar(self, texto, segundos=20.0, desde=0.0):
        return esperar(lambda: self.cuando(texto, desde), segundos, 0.01)

    def cuantas(self, texto):
        with self._cerrojo:
            return sum(texto in l for _, l in self.lineas)

    def texto(self):
        with self._cerrojo:
            return "\n".join(l for _, l in self.lineas)


def vivo(pid):
    """Whether `pid` is a process that has not ended (a zombie has)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            estado = f.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return False
    return estado not in ("Z", "X")


def procesos_con(texto):
    """Pids of the running processes whose command line, arguments joined by
    blanks, holds `texto`."""
    pids = []
    for nombre in os.listdir("/proc"):
        if not nombre.isdigit():
            continue
        try:
            with open(f"/proc/{nombre}/cmdline", "rb") as f:
                linea = f.read().replace(b"\0", b" ").decode("utf-8", "replace")
        except OSError:
            continue
        if texto in linea and vivo(int(nombre)):
            pids.append(int(nombre))
    return pids


_ejecutable = None


def ejecutable_estable():
    """A private copy of the program, taken once per module when the build's file is
    whole: other builds may be relinking it meanwhile, and a copy caught halfway
    would not even run."""
    global _ejecutable
    if _ejecutable is None:
        origen = os.path.join(CARPETA_ZELTO, "zelto")

        def firma():
            try:
                e = os.stat(origen)
            except FileNotFoundError:
                return None
            return (e.st_size, e.st_mtime_ns) if os.access(origen, os.X_OK) else None

        carpeta = tempfile.mkdtemp(prefix="zelto-arranque-")
        atexit.register(shutil.rmtree, carpeta, True)
        destino = os.path.join(carpeta, "zelto")
        fin = time.monotonic() + 300
        while True:
            antes = firma()
            if antes is not None and time.time() - antes[1] / 1e9 > 2.0:
                shutil.copy2(origen, destino)
                if firma() == antes and os.path.getsize(destino) == antes[0]:
                    break
            if time.monotonic() > fin:
                raise AssertionError(f"{origen} never stayed still long enough to copy")
            time.sleep(0.5)
        with open(destino, "rb") as f:
            assert f.read(4) == b"\x7fELF", destino
        _ejecutable = destino
    return _ejecutable


def matar_anotado(ruta):
    """Kills the process whose pid is written in `ruta`, if the file is there."""
    try:
        with open(ruta) as f:
            pid = int(f.read())
    except (FileNotFoundError, ValueError):
        return
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        return
    esperar(lambda: not vivo(pid), 5)


# Stand-in servers start with this: they note their pid and the monotonic moment they
# began (the same clock as the test's) in ZELTO_DATOS, which the program hands them.
PROLOGO = """import json, os, sys, time
_datos = os.environ["ZELTO_DATOS"]
with open(os.path.join(_datos, "servidor.json.tmp"), "w") as _f:
    json.dump({"pid": os.getpid(), "inicio": time.monotonic(), "argv": sys.argv[1:]}, _f)
os.replace(os.path.join(_datos, "servidor.json.tmp"), os.path.join(_datos, "servidor.json"))
PUERTO = int(sys.argv[sys.argv.index("--puerto") + 1])
"""


# For stand-ins that do not listen at once: the port is bound (without SO_REUSEADDR)
# but not listened on, so connections are still refused while no other program on
# this machine can take the port meanwhile, which the program would rightly count
# as its ready server.
RESERVAR_PUERTO = """import socket
reserva = socket.socket()
try:
    reserva.bind(("127.0.0.1", PUERTO))
except OSError:
    pass
"""


def leer_servidor(datos, segundos=20.0):
    """What a stand-in noted at its start, once it has."""
    ruta = os.path.join(datos, "servidor.json")

    def leido():
        try:
            with open(ruta) as f:
                return json.load(f)
        except (FileNotFoundError, ValueError):
            return None

    return esperar(leido, segundos, 0.01)


def estados_tcp(puerto):
    """The states (hex, as /proc/net/tcp writes them: 0A listening, 06 TIME_WAIT) of
    the IPv4 TCP entries whose local port is `puerto`."""
    with open("/proc/net/tcp") as f:
        filas = [l.split() for l in f.readlines()[1:]]
    return [c[3] for c in filas if int(c[1].rsplit(":", 1)[1], 16) == puerto]


def puerto_entregado(traza):
    m = re.search(r'window\.__zeltoDestino = "http://127\.0\.0\.1:(\d+)/"', traza)
    return int(m.group(1)) if m else None


def script_de_fallo(texto, detalle):
    """The failure-report line of the trace for these two texts."""
    return "evaluar principal mostrarError(" + json.dumps(texto, ensure_ascii=False) + ", " + \
        json.dumps(detalle, ensure_ascii=False) + ")"


# The default of PruebaArranque.arrancar's data folder: one of the run's own.
PROPIOS = object()


class PruebaArranque(PruebaZelto):
    """Runs of the program whose stderr is watched live, and whose stray processes
    are killed at the end whatever happened."""

    def setUp(self):
        super().setUp()
        self.vigias = []
        self.limpiezas = []  # run before the scratch folder goes

    def tearDown(self):
        for v in self.vigias:
            v.parar()
        for limpieza in reversed(self.limpiezas):
            limpieza()
        super().tearDown()

    def vigilar(self, ruta):
        v = Vigia(ruta)
        self.vigias.append(v)
        return v

    def app(self, nombre="app", python=True, codigo=True, servidor=None):
        """A run-time folder; `servidor` is the source of a stand-in server."""
        raiz = os.path.join(self.tmp, nombre)
        os.makedirs(raiz, exist_ok=True)
        estable = ejecutable_estable()
        for intento in range(20):
            try:
                app = carpeta_ejecucion(raiz, python=python, codigo=codigo and servidor is None)
                break
            except FileNotFoundError:
                # The build's executable was being relinked: its copy comes first, before
                # anything else is made, so trying again is safe.
                if intento == 19:
                    raise
                time.sleep(0.5)
        shutil.copy2(estable, os.path.join(app, "zelto"))
        if servidor is not None:
            poner_servidor(app, servidor)
        return os.path.realpath(app)

    def arrancar(self, app, nombre="z", datos=PROPIOS, entorno=None):
        """Starts the program from `app` with ZELTO_DATOS = `datos` (a fresh folder of the
        run's by default; None leaves it unset); returns (run, watcher of its stderr,
        ZELTO_DATOS)."""
        entorno = dict(entorno or {})
        if datos is PROPIOS:
            datos = os.path.join(self.tmp, nombre + "-datos")
        if datos is not None:
            entorno["ZELTO_DATOS"] = datos
        z = self.zelto(nombre, entorno=entorno, carpeta=app)
        z.iniciar()
        return z, self.vigilar(z.registro), entorno.get("ZELTO_DATOS")

    def ventana(self, z):
        """The run's one visible window."""
        def suyas():
            return [w for w in ventanas_visibles() if xdotool("getwindowpid", w) == str(z.proceso.pid)]

        ventanas = esperar(suyas)
        self.assertEqual(len(ventanas), 1, z.traza())
        return ventanas[0]

    def cerrar(self, z, ventana, segundos=30.0):
        """Closes the window as a user would; returns the exit code and the seconds it took."""
        inicio = time.monotonic()
        pedir_cierre(ventana)
        codigo = z.esperar_fin(segundos)
        return codigo, time.monotonic() - inicio
