"""Starts that fail: the splash page switches to its failure view with the reason and
the log's path, nothing is left running, and the window stays until it is closed.

A server that exits with 1 before listening is also looked at on screen: the failure
view's heading is drawn in its reddish colour (the screenshot is kept in ZELTO_SALIDA,
the test's build folder, or the scratch folder)."""

import os
import subprocess
import time
import unittest

from arranque_comun import PruebaArranque, procesos_con, script_de_fallo

ROJO = (0xFC, 0xA5, 0xA5)  # the failure view's heading

SERVIDOR_QUE_FALLA = "import sys\nsys.stderr.write('no puedo arrancar\\n')\nsys.exit(1)\n"


def captura_ppm():
    return subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], check=True,
                          capture_output=True).stdout


def pixeles(ppm):
    """The rgb bytes of a P6 image as `import` writes it: "P6\\nW H\\n255\\n" then data."""
    magia, medidas, maximo, datos = ppm.split(b"\n", 3)
    assert magia == b"P6" and maximo == b"255", ppm[:20]
    ancho, alto = map(int, medidas.split())
    return datos[:ancho * alto * 3]


def rojizos(rgb):
    cuantos = 0
    for i in range(0, len(rgb), 3):
        r, g, b = rgb[i], rgb[i + 1], rgb[i + 2]
        if abs(r - ROJO[0]) <= 12 and abs(g - ROJO[1]) <= 12 and abs(b - ROJO[2]) <= 12:
            cuantos += 1
    return cuantos


class Fallos(PruebaArranque):
    def assertNadaEnMarcha(self, app, z):
        """Of the run-time folder, only the program itself runs, still showing its window."""
        time.sleep(0.5)
        self.assertEqual(procesos_con(os.path.join(app, "")), [z.proceso.pid])
        self.assertIsNone(z.proceso.poll(), z.traza())

    def test_un_servidor_que_sale_con_1_antes_de_escuchar(self):
        app = self.app(servidor=SERVIDOR_QUE_FALLA)
        z, traza, datos = self.arrancar(app)
        ventana = self.ventana(z)
        ruta_log = os.path.join(datos, "logs", "app-servidor.log")
        linea = script_de_fallo("El servidor se ha cerrado al arrancar (exit code: 1).", "Detalles en " + ruta_log)
        self.assertTrue(traza.esperar(linea), z.traza())
        self.assertNotIn("__zeltoDestino", z.traza())
        with open(ruta_log, encoding="utf-8") as f:
            self.assertIn("no puedo arrancar\n", f.read())
        self.assertNadaEnMarcha(app, z)

        # The failure view on screen: its heading in #fca5a5. Looked at once the mark's
        # animations are over (2.7 s, counted from the first frame, which comes a little
        # after the load began), so the picture shows the view as it stays.
        t_pagina = traza.cuando("carga empezada principal zelto:")
        time.sleep(max(0.0, t_pagina + 3.2 - time.monotonic()))
        salida = os.environ.get("ZELTO_SALIDA") or self.tmp
        ruta = os.path.join(salida, "arranque_fallido.png")
        fin = time.monotonic() + 10
        while True:
            ppm = captura_ppm()
            cuantos = rojizos(pixeles(ppm))
            if cuantos >= 40 or time.monotonic() > fin:
                break
            time.sleep(0.3)
        subprocess.run(["convert", "ppm:-", ruta], input=ppm, check=True)
        print(f"\ncaptura: {ruta} ({cuantos} heading pixels)", flush=True)
        self.assertGreaterEqual(cuantos, 40, f"no failure heading on screen; see {ruta}")

        codigo, _ = self.cerrar(z, ventana)
        self.assertEqual(codigo, 0, z.traza())

    def test_fallos_antes_de_lanzar_el_servidor(self):
        archivo = os.path.join(self.tmp, "un-archivo")
        with open(archivo, "w") as f:
            f.write("no es una carpeta\n")
        # A FIFO where the log goes: opening it must neither block the start nor write there.
        con_fifo = os.path.join(self.tmp, "datos-con-fifo")
        os.makedirs(os.path.join(con_fifo, "logs"))
        os.mkfifo(os.path.join(con_fifo, "logs", "app-servidor.log"))
        casos = [
            # (name, run-time folder pieces, ZELTO_DATOS, failure text from the app folder)
            ("sin interprete", dict(python=False), None,
             lambda app: "No encuentro el Python de la app en " + os.path.join(app, "python", "bin", "python3")),
            ("sin codigo", dict(codigo=False), os.path.join(self.tmp, "datos-sin-codigo"),
             lambda app: "No se pudo lanzar Python: No such file or directory (os error 2)"),
            ("datos en un archivo", {}, archivo,
             lambda app: "No puedo crear " + os.path.join(archivo, "logs") + ": Not a directory (os error 20)"),
            ("log en una fifo", {}, con_fifo, lambda app: "No such device or address (os error 6)"),
        ]
        for nombre, piezas, datos, texto in casos:
            with self.subTest(nombre):
                clave = nombre.replace(" ", "-")
                app = self.app(clave, **piezas)
                z, traza, _ = self.arrancar(app, clave, datos=datos)
                try:
                    self.comprobar_fallo(z, traza, app, datos, piezas, texto(app))
                finally:
                    # A case that fails must not leave its window to the next one.
                    z.terminar()

    def comprobar_fallo(self, z, traza, app, datos, piezas, texto):
        ventana = self.ventana(z)
        carpeta_datos = datos or os.path.join(z.entorno["XDG_DATA_HOME"], "Zelto")
        detalle = "Detalles en " + os.path.join(carpeta_datos, "logs", "app-servidor.log")
        self.assertTrue(traza.esperar(script_de_fallo(texto, detalle)), z.traza())
        self.assertEqual(z.traza().count("mostrarError("), 1, z.traza())
        self.assertNotIn("__zeltoDestino", z.traza())
        self.assertNadaEnMarcha(app, z)
        if piezas.get("python") is False:
            # Found missing before anything was created.
            self.assertFalse(os.path.exists(os.path.join(carpeta_datos, "logs")))
        codigo, _ = self.cerrar(z, ventana)
        self.assertEqual(codigo, 0, z.traza())

if __name__ == "__main__":
    unittest.main()
