"""The single-copy guard with the real program: a second start hands over and ends
with 0 without a window or a server; the running copy's window comes back and takes
the focus; the guard is free again once a copy closes or dies; local clients that
misbehave on the socket change nothing."""

import fcntl
import os
import shutil
import signal
import socket
import stat
import struct
import subprocess
import time
import unittest

from zelto_e2e import PruebaZelto, esperar, pedir_cierre, ventanas_visibles, xdotool

ID = "com.zelto.escritorio"
# What a copy does to the page: any of these after a hand-over would mean it was touched.
HUELLAS_PAGINA = ("navegacion ", "carga ", "evaluar ", "navegar ")


def compartido(z):
    """The environment that makes two runs the same user's session."""
    claves = ("HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR")
    return {k: z.entorno[k] for k in claves}


def bloquear(archivo, tipo):
    """A lock on the whole file of the kind the guard takes: one that belongs to the
    open file (F_OFD_SETLK), so it conflicts with the program's own."""
    # struct flock on x86-64: l_type, l_whence, l_start, l_len, l_pid, padded to 32 bytes.
    fcntl.fcntl(archivo, fcntl.F_OFD_SETLK, struct.pack("@hhqqi4x", tipo, os.SEEK_SET, 0, 0, 0))


def xprop(ventana, propiedad):
    r = subprocess.run(["xprop", "-id", ventana, propiedad], capture_output=True, text=True)
    return r.stdout


def minimizada(ventana):
    return "_NET_WM_STATE_HIDDEN" in xprop(ventana, "_NET_WM_STATE") and "Iconic" in xprop(ventana, "WM_STATE")


def normal(ventana):
    return "_NET_WM_STATE_HIDDEN" not in xprop(ventana, "_NET_WM_STATE") and "Normal" in xprop(ventana, "WM_STATE")


def activa():
    return xdotool("getactivewindow")


def estado_proceso(pid):
    """The state letter of /proc/<pid>/stat: "T" when stopped."""
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def acabar(proceso):
    proceso.kill()
    proceso.wait()


def servidores():
    r = subprocess.run(["pgrep", "-f", "zelto.web.servidor"], capture_output=True, text=True)
    return set(r.stdout.split())


class Guardia(PruebaZelto):
    def arrancar(self, nombre="a", **kw):
        z = self.zelto(nombre, **kw).iniciar()
        self.assertTrue(z.esperar_traza("guardia: copia en marcha\n"), z.traza())
        (ventana,) = esperar(ventanas_visibles)
        self.assertTrue(z.esperar_traza("carga terminada principal"), z.traza())
        return z, ventana

    def segunda(self, primera, nombre="b", *args):
        z = self.zelto(nombre, entorno=compartido(primera))
        inicio = time.monotonic()
        z.iniciar(*args)
        codigo = z.esperar_fin(20)
        return z, codigo, time.monotonic() - inicio

    def assertTraspaso(self, z, codigo):
        traza = z.traza()
        self.assertEqual(codigo, 0, traza)
        self.assertIn("guardia: traspaso a la copia en marcha", traza)
        self.assertIn("guardia: traspaso enviado", traza)
        self.assertNotIn("evento ready", traza)

    def test_la_segunda_termina_con_cero_sin_ventana_ni_servidor(self):
        primera, ventana = self.arrancar()
        antes_servidores = servidores()
        antes = len(primera.traza())

        segunda, codigo, segundos = self.segunda(primera, "b", "argumento-privado", "dos tres")
        print(f"second start ended in {segundos:.3f} s")
        self.assertTraspaso(segunda, codigo)
        # Its program path and two arguments arrived; their content is not traced.
        self.assertIn("guardia: traspaso a la copia en marcha, 3 argumentos", segunda.traza())
        self.assertTrue(primera.esperar_traza("guardia: traspaso recibido, 3 argumentos"), primera.traza())
        self.assertNotIn("argumento-privado", primera.traza()[antes:])
        self.assertEqual(ventanas_visibles(), [ventana])
        self.assertEqual(servidores(), antes_servidores)
        time.sleep(0.5)
        nuevas = primera.traza()[antes:]
        for huella in HUELLAS_PAGINA:
            self.assertNotIn(huella, nuevas)
        self.assertIsNone(primera.proceso.poll())

    def test_devuelve_y_enfoca_la_ventana_minimizada(self):
        if shutil.which("openbox") is None:
            self.skipTest("minimising needs a window manager: install openbox")
        wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(acabar, wm)
        self.assertTrue(esperar(lambda: "window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout, 10))

        primera, ventana = self.arrancar()
        # Another window takes the focus, then ours is minimised.
        otra = subprocess.Popen(["xmessage", "-name", "otra", "otra ventana"], stderr=subprocess.DEVNULL)
        self.addCleanup(acabar, otra)
        (ajena,) = esperar(lambda: ventanas_visibles("^otra$") or ventanas_visibles("^xmessage$"))
        xdotool("windowminimize", ventana)
        self.assertTrue(esperar(lambda: minimizada(ventana), 10), xprop(ventana, "_NET_WM_STATE"))
        xdotool("windowactivate", ajena)
        self.assertTrue(esperar(lambda: activa() == ajena, 10))
        antes = len(primera.traza())

        segunda, codigo, _ = self.segunda(primera)
        self.assertTraspaso(segunda, codigo)
        self.assertTrue(esperar(lambda: normal(ventana), 10), xprop(ventana, "_NET_WM_STATE"))
        self.assertTrue(esperar(lambda: activa() == ventana, 10), activa())
        self.assertEqual(xdotool("getwindowfocus"), ventana)
        nuevas = primera.traza()[antes:]
        for huella in HUELLAS_PAGINA:
            self.assertNotIn(huella, nuevas)

        # Already in front: a further start changes nothing visible.
        tercera, codigo, _ = self.segunda(primera, "c")
        self.assertTraspaso(tercera, codigo)
        self.assertTrue(normal(ventana))
        self.assertEqual(activa(), ventana)

    def test_una_segunda_durante_el_arranque_de_la_primera(self):
        # The first copy stops itself right after its guard starts listening (a library
        # loaded for this test): the guard is taken, nobody answers yet, no window
        # exists, and that one process alone is stopped.
        primera = self.zelto("a", entorno={"LD_PRELOAD": os.environ["ZELTO_PARAR_TRAS_ESCUCHAR"]}).iniciar()
        self.assertTrue(esperar(lambda: estado_proceso(primera.proceso.pid) == "T"), primera.traza())
        self.assertNotIn("guardia: copia en marcha", primera.traza())
        self.assertEqual(ventanas_visibles(), [])
        try:
            segunda, codigo, segundos = self.segunda(primera)
        finally:
            os.kill(primera.proceso.pid, signal.SIGCONT)
        self.assertTraspaso(segunda, codigo)
        # It gave the running copy its whole time to answer, then ended all the same.
        self.assertGreaterEqual(segundos, 2.0)
        # The first goes on as usual, with its one window, and still reads the message.
        self.assertTrue(primera.esperar_traza("guardia: copia en marcha\n"), primera.traza())
        self.assertTrue(primera.esperar_traza("evento ready"), primera.traza())
        self.assertEqual(len(esperar(ventanas_visibles)), 1)
        self.assertTrue(primera.esperar_traza("guardia: traspaso recibido, 1 argumentos"), primera.traza())
        self.assertTrue(primera.esperar_traza("carga terminada principal"), primera.traza())

    def test_tras_cerrar_la_primera_la_siguiente_corre_con_su_ventana(self):
        primera, ventana = self.arrancar()
        pedir_cierre(ventana)
        self.assertTrue(primera.esperar_traza("guardia: soltada"), primera.traza())
        traza = primera.traza()
        # The guard lets go at the exit event.
        self.assertLess(traza.index("evento exit\n"), traza.index("guardia: soltada"))
        self.assertEqual(primera.esperar_fin(), 0, traza)

        nueva = self.zelto("b", entorno=compartido(primera)).iniciar()
        self.assertTrue(nueva.esperar_traza("guardia: copia en marcha\n"), nueva.traza())
        self.assertTrue(nueva.esperar_traza("evento ready"), nueva.traza())
        self.assertEqual(len(esperar(ventanas_visibles)), 1)
        otra, codigo, _ = self.segunda(nueva, "c")
        self.assertTraspaso(otra, codigo)
        self.assertTrue(nueva.esperar_traza("guardia: traspaso recibido"))

    def test_sin_carpeta_de_sesion_la_guardia_vive_en_la_cache_del_usuario(self):
        primera, ventana = self.arrancar(entorno={"XDG_RUNTIME_DIR": ""})
        propia = os.path.join(primera.entorno["XDG_CACHE_HOME"], f"zelto-{os.geteuid()}")
        self.assertEqual(os.stat(propia).st_mode & 0o777, 0o700)
        self.assertTrue(stat.S_ISSOCK(os.lstat(os.path.join(propia, ID + "-si.sock")).st_mode))
        segunda, codigo, _ = self.segunda(primera)
        self.assertTraspaso(segunda, codigo)
        self.assertTrue(primera.esperar_traza("guardia: traspaso recibido, 1 argumentos"), primera.traza())
        self.assertEqual(ventanas_visibles(), [ventana])

    def test_un_socket_viejo_de_una_copia_muerta_no_cierra_el_paso(self):
        primera, _ = self.arrancar()
        runtime = primera.entorno["XDG_RUNTIME_DIR"]
        ruta = os.path.join(runtime, ID + "-si.sock")
        os.killpg(primera.proceso.pid, signal.SIGKILL)
        primera.proceso.wait()
        self.assertTrue(os.path.exists(ruta))  # left behind
        self.assertTrue(esperar(lambda: not ventanas_visibles(), 10))

        nueva = self.zelto("b", entorno=compartido(primera)).iniciar()
        self.assertTrue(nueva.esperar_traza("guardia: copia en marcha\n"), nueva.traza())
        self.assertTrue(esperar(ventanas_visibles))
        otra, codigo, _ = self.segunda(nueva, "c")
        self.assertTraspaso(otra, codigo)

    def test_clientes_que_se_portan_mal_no_confunden_a_la_copia_en_marcha(self):
        primera, ventana = self.arrancar()
        ruta = os.path.join(primera.entorno["XDG_RUNTIME_DIR"], ID + "-si.sock")

        def cliente():
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.connect(ruta)
            self.addCleanup(s.close)
            return s

        callado = cliente()  # connects and never speaks
        basura = cliente()
        basura.sendall(b"\xff\xfe garbage \x00\x01" * 3)
        basura.shutdown(socket.SHUT_WR)
        enorme = cliente()
        enorme.settimeout(10)
        try:
            enorme.sendall(struct.pack("<II", 1542, 8 * 1024 * 1024) + b"x" * (4 * 1024 * 1024))
        except OSError:
            pass  # dropped while still sending: that is the point
        otra_marca = cliente()
        otra_marca.sendall(struct.pack("<II", 7, 4) + b"a|b\x00")
        otra_marca.settimeout(10)
        self.assertEqual(otra_marca.recv(1), b"\x01")

        # With the silent client still connected, a real start is handled at once.
        segunda, codigo, _ = self.segunda(primera)
        self.assertTraspaso(segunda, codigo)
        self.assertTrue(primera.esperar_traza("guardia: traspaso recibido, 1 argumentos"), primera.traza())
        self.assertTrue(primera.esperar_traza("conexion descartada (the message took too long)", 10))
        traza = primera.traza()
        self.assertIn("conexion descartada (the message is too large)", traza)
        self.assertIn("mensaje ignorado, marca 7", traza)
        self.assertEqual(traza.count("traspaso recibido"), 1, traza)
        callado.settimeout(10)
        self.assertEqual(callado.recv(1), b"")  # let go without an answer
        self.assertIsNone(primera.proceso.poll())
        self.assertEqual(ventanas_visibles(), [ventana])

        tercera, codigo, _ = self.segunda(primera, "c")
        self.assertTraspaso(tercera, codigo)
        self.assertTrue(primera.esperar_traza("guardia: traspaso recibido, 1 argumentos\n", 10))
        self.assertEqual(primera.traza().count("traspaso recibido"), 2)

    def test_con_el_cerrojo_tomado_y_nadie_escuchando_es_una_copia_ordinaria(self):
        z = self.zelto("a")
        cerrojo = open(os.path.join(z.entorno["XDG_RUNTIME_DIR"], ID + "-si.lock"), "a+")
        self.addCleanup(cerrojo.close)
        bloquear(cerrojo, fcntl.F_RDLCK)  # held as a running copy holds it
        z.iniciar()
        self.assertTrue(z.esperar_traza("guardia: copia ordinaria (no socket to reach"), z.traza())
        self.assertTrue(z.esperar_traza("evento ready"), z.traza())
        self.assertEqual(len(esperar(ventanas_visibles)), 1)

        # Whoever held it goes away; the ordinary copy keeps the guard taken, as its open
        # mutex handle does on Windows, so the next start is an ordinary copy as well.
        cerrojo.close()
        otra = self.zelto("b", entorno=compartido(z)).iniciar()
        self.assertTrue(otra.esperar_traza("guardia: copia ordinaria (no socket to reach"), otra.traza())
        self.assertTrue(otra.esperar_traza("evento ready"), otra.traza())
        self.assertEqual(len(esperar(lambda: len(ventanas_visibles()) == 2 and ventanas_visibles())), 2)
        self.assertIsNone(z.proceso.poll())


if __name__ == "__main__":
    unittest.main()
