"""The real zelto.exe under Wine's X11 driver in an Xvfb of 1920 x 1080, with the
stand-in WebView2 runtime and interpreter: the window as X sees it (title, inner
size, centring, minimum, colour, icon) and the close a window manager sends."""

import os
import shutil
import subprocess
import tempfile
import unittest

from zelto_e2e import esperar, geometria, pedir_cierre, ventanas_visibles, xdotool


def ruta_wine(ruta):
    return "Z:" + ruta.replace("/", "\\")


def lineas(ruta):
    try:
        with open(ruta, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def pixel(captura, x, y):
    salida = subprocess.run(["convert", captura, "-format", f"%[hex:p{{{x},{y}}}]", "info:"],
                            capture_output=True, text=True, check=True).stdout
    return salida.strip().lower()[:6]


class VentanaX11(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="zelto-x11-")
        self.proceso = None

    def tearDown(self):
        if self.proceso and self.proceso.poll() is None:
            self.proceso.kill()
            self.proceso.wait()
        if os.environ.get("ZELTO_E2E_CONSERVAR") != "1":
            shutil.rmtree(self.tmp, ignore_errors=True)

    def test_la_ventana_tal_como_la_ve_x(self):
        app = os.path.join(self.tmp, "app")
        runtime = os.path.join(self.tmp, "runtime")
        rt = os.path.join(self.tmp, "rt")
        for d in (os.path.join(app, "python"), os.path.join(app, "codigo"),
                  os.path.join(runtime, "EBWebView", "x64"), rt, os.path.join(self.tmp, "datos")):
            os.makedirs(d, exist_ok=True)
        shutil.copy(os.environ["ZELTO_EXE"], os.path.join(app, "zelto.exe"))
        shutil.copy(os.environ["ZELTO_INTERPRETE"], os.path.join(app, "python", "python.exe"))
        shutil.copy(os.environ["ZELTO_RUNTIME_DLL"],
                    os.path.join(runtime, "EBWebView", "x64", "EmbeddedBrowserWebView.dll"))
        interprete = os.path.join(self.tmp, "interprete.txt")
        entorno = dict(os.environ)
        entorno.update(
            WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=ruta_wine(runtime),
            ZELTO_RUNTIME_CARPETA=ruta_wine(rt),
            ZELTO_INTERPRETE_REGISTRO=ruta_wine(interprete),
            ZELTO_DATOS=ruta_wine(os.path.join(self.tmp, "datos")),
            SHELL_TRAZA="1",
        )
        registro = os.path.join(self.tmp, "stderr.txt")
        with open(registro, "wb") as err:
            self.proceso = subprocess.Popen(["wine", os.path.join(app, "zelto.exe")], env=entorno,
                                            cwd=self.tmp, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=err)

        def traza():
            with open(registro, "rb") as f:
                return f.read().decode("utf-8", "replace")

        ventanas = esperar(ventanas_visibles, 60)
        self.assertEqual(len(ventanas), 1, traza())
        (ventana,) = ventanas
        self.assertEqual(xdotool("getwindowname", ventana), "Zelto")

        # 1440 x 900 inside, centred on the 1920 x 1080 screen.
        self.assertTrue(esperar(lambda: geometria(ventana)[2:] == (1440, 900), 10), geometria(ventana))
        x, y, ancho, alto = geometria(ventana)
        self.assertEqual(x, (1920 - 1440) // 2)
        self.assertLessEqual(abs(y - (1080 - 900) // 2), 15, (x, y))

        # The window's icon reached X.
        icono = subprocess.run(["xprop", "-id", ventana, "_NET_WM_ICON"], capture_output=True, text=True).stdout
        self.assertIn("_NET_WM_ICON(CARDINAL)", icono)

        # Where the webview paints the colour it was given, the screen shows #030309.
        registro_rt = os.path.join(rt, "registro.txt")
        self.assertTrue(esperar(lambda: "fondo 255 3 3 9" in lineas(registro_rt), 20), lineas(registro_rt))
        self.assertTrue(esperar(lambda: "limites 0 0 1440 900" in lineas(registro_rt), 20), lineas(registro_rt))
        captura = os.path.join(self.tmp, "captura.png")

        def color_en_el_centro():
            subprocess.run(["import", "-window", "root", captura], check=True)
            return pixel(captura, x + ancho // 2, y + alto // 2)

        self.assertTrue(esperar(lambda: color_en_el_centro() == "030309", 20), color_en_el_centro())
        # And it is the webview's paint, not the window's: the stand-in writes the
        # address it shows at its top left, in a grey of its own.
        self.assertTrue(esperar(lambda: any(l.startswith("inicio ") for l in lineas(interprete)), 30), traza())

        # Made smaller than its minimum from outside, it goes back to 960 x 640.
        xdotool("windowsize", ventana, "500", "400")
        self.assertTrue(esperar(lambda: geometria(ventana)[2:] == (960, 640), 10), geometria(ventana))

        # Closed as a window manager closes it: exit code 0, the interpreter's input
        # ends, every object of the runtime released.
        pedir_cierre(ventana)
        self.assertEqual(self.proceso.wait(timeout=30), 0, traza())
        self.assertTrue(esperar(lambda: "fin-de-entrada" in lineas(interprete), 10), lineas(interprete))
        self.assertTrue(esperar(lambda: "vivos 0" in lineas(registro_rt), 10), lineas(registro_rt))


if __name__ == "__main__":
    unittest.main()
