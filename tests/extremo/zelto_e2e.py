"""Helpers for the end-to-end tests: the real program, in a real X server, with its
run-time folder copied into a scratch place so each test controls what sits beside
the executable."""

import ctypes
import ctypes.util
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

CARPETA_ZELTO = os.environ.get("ZELTO_CARPETA", "")


def xdotool(*args, check=False):
    r = subprocess.run(["xdotool", *args], capture_output=True, text=True)
    if check and r.returncode != 0:
        raise AssertionError(f"xdotool {args}: {r.stderr}")
    return r.stdout.strip()


def ventanas_visibles(nombre="^Zelto$"):
    salida = xdotool("search", "--onlyvisible", "--name", nombre)
    return [w for w in salida.split() if w]


def geometria(ventana):
    """(x, y, ancho, alto) of an X window."""
    salida = xdotool("getwindowgeometry", "--shell", ventana)
    valores = dict(linea.split("=", 1) for linea in salida.splitlines() if "=" in linea)
    return int(valores["X"]), int(valores["Y"]), int(valores["WIDTH"]), int(valores["HEIGHT"])


def esperar(condicion, segundos=20.0, paso=0.1):
    fin = time.monotonic() + segundos
    while time.monotonic() < fin:
        valor = condicion()
        if valor:
            return valor
        time.sleep(paso)
    return condicion()


class Zelto:
    """One run of the program with a private HOME, XDG folders and data folder."""

    def __init__(self, raiz, entorno=None, carpeta=None):
        self.raiz = raiz
        self.carpeta = carpeta or CARPETA_ZELTO
        self.entorno = dict(os.environ)
        casa = os.path.join(raiz, "casa")
        runtime = os.path.join(raiz, "runtime")
        for d in (casa, runtime):
            os.makedirs(d, exist_ok=True)
        os.chmod(runtime, 0o700)
        self.entorno.update(
            HOME=casa,
            XDG_DATA_HOME=os.path.join(casa, ".local", "share"),
            XDG_CACHE_HOME=os.path.join(casa, ".cache"),
            XDG_CONFIG_HOME=os.path.join(casa, ".config"),
            XDG_RUNTIME_DIR=runtime,
            GDK_BACKEND="x11",
            SHELL_TRAZA="1",
            # Without a session bus GTK and GLib would start the accessibility bus
            # and a session bus of their own, which outlive the test.
            NO_AT_BRIDGE="1",
            DBUS_SESSION_BUS_ADDRESS="disabled:",
        )
        self.entorno.pop("WAYLAND_DISPLAY", None)
        self.entorno.pop("ZELTO_DATOS", None)
        if entorno:
            self.entorno.update(entorno)
        self.proceso = None
        self.registro = os.path.join(raiz, "stderr.txt")

    def iniciar(self, *args):
        self._err = open(self.registro, "wb")
        self.proceso = subprocess.Popen(
            [os.path.join(self.carpeta, "zelto"), *args],
            env=self.entorno,
            cwd=self.raiz,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=self._err,
            start_new_session=True,
        )
        return self

    def traza(self):
        with open(self.registro, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def esperar_traza(self, texto, segundos=20.0):
        return esperar(lambda: texto in self.traza(), segundos)

    def esperar_fin(self, segundos=30.0):
        try:
            return self.proceso.wait(timeout=segundos)
        except subprocess.TimeoutExpired:
            return None

    def terminar(self):
        if self.proceso and self.proceso.poll() is None:
            try:
                os.killpg(self.proceso.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proceso.wait()
        if getattr(self, "_err", None):
            self._err.close()


def carpeta_ejecucion(raiz, python=True, codigo=True):
    """A run-time folder of our own: the executable, and python/ and codigo/ when asked."""
    destino = os.path.join(raiz, "app")
    os.makedirs(destino, exist_ok=True)
    shutil.copy2(os.path.join(CARPETA_ZELTO, "zelto"), os.path.join(destino, "zelto"))
    if python:
        os.symlink(os.path.join(CARPETA_ZELTO, "python"), os.path.join(destino, "python"))
    if codigo:
        os.symlink(os.path.realpath(os.path.join(CARPETA_ZELTO, "codigo")), os.path.join(destino, "codigo"))
    return destino


def poner_servidor(app, fuente=None, archivo=None):
    """A stand-in for the panel server where the program runs it from:
    codigo/zelto/web/servidor.py beside the executable, from `fuente` or a copy of
    `archivo`. Returns the codigo/ folder."""
    codigo = os.path.join(app, "codigo")
    web = os.path.join(codigo, "zelto", "web")
    os.makedirs(web, exist_ok=True)
    for paquete in (os.path.join(codigo, "zelto"), web):
        open(os.path.join(paquete, "__init__.py"), "a").close()
    destino = os.path.join(web, "servidor.py")
    if archivo:
        shutil.copy(archivo, destino)
    else:
        with open(destino, "w") as f:
            f.write(fuente)
    return codigo


# Another local user, played by a root test: nobody's ids, no groups.
OTRO_USUARIO = 65534


def como_otro_usuario(argv, **popen):
    """Starts `argv` as OTRO_USUARIO (needs root), in a session of its own."""
    return subprocess.Popen(["setpriv", f"--reuid={OTRO_USUARIO}", f"--regid={OTRO_USUARIO}", "--clear-groups",
                             *argv], start_new_session=True, **popen)


class _MensajeCliente(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class _Evento(ctypes.Union):
    _fields_ = [("xclient", _MensajeCliente), ("relleno", ctypes.c_long * 24)]


def pedir_cierre(ventana):
    """WM_DELETE_WINDOW, as a window manager sends when the user closes a window
    (xdotool windowclose destroys the X window from outside instead)."""
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    pantalla = x11.XOpenDisplay(None)
    evento = _Evento()
    evento.xclient.type = 33  # ClientMessage
    evento.xclient.window = int(ventana)
    evento.xclient.message_type = x11.XInternAtom(pantalla, b"WM_PROTOCOLS", 0)
    evento.xclient.format = 32
    evento.xclient.l[0] = x11.XInternAtom(pantalla, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(pantalla, int(ventana), 0, 0, ctypes.byref(evento))
    x11.XFlush(pantalla)
    x11.XCloseDisplay(pantalla)


class PruebaZelto(unittest.TestCase):
    """Gives each test a scratch folder and kills whatever it left running."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="zelto-e2e-")
        self.corridas = []

    def tearDown(self):
        for z in self.corridas:
            z.terminar()
        if os.environ.get("ZELTO_E2E_CONSERVAR") != "1":
            shutil.rmtree(self.tmp, ignore_errors=True)

    def zelto(self, nombre="z", **kw):
        raiz = os.path.join(self.tmp, nombre)
        os.makedirs(raiz, exist_ok=True)
        z = Zelto(raiz, **kw)
        self.corridas.append(z)
        return z
