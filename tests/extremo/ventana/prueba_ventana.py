"""The window: one top-level "Zelto", 1440 x 900, centred, never below 960 x 640;
closing it ends the program with 0; with no display it ends at once with the shell's
error."""

import os
import subprocess
import sys
import time
import unittest

from zelto_e2e import PruebaZelto, esperar, geometria, ventanas_visibles, xdotool


def xprop(ventana, propiedad):
    return subprocess.run(["xprop", "-id", ventana, propiedad], capture_output=True, text=True).stdout


class Ventana(PruebaZelto):
    def test_una_ventana_centrada_con_tamano_minimo_y_cierre_con_cero(self):
        z = self.zelto().iniciar()
        ventanas = esperar(ventanas_visibles)
        self.assertEqual(len(ventanas), 1, z.traza())
        (ventana,) = ventanas
        x, y, ancho, alto = esperar(lambda: geometria(ventana)[2] == 1440 and geometria(ventana))
        self.assertEqual((ancho, alto), (1440, 900))
        pantalla_ancho, pantalla_alto = map(int, xdotool("getdisplaygeometry").split())
        self.assertEqual((x, y), ((pantalla_ancho - 1440) // 2, (pantalla_alto - 900) // 2))

        # The minimum is a size hint a window manager keeps to; with none running,
        # GTK itself sizes the window back up to it.
        self.assertIn("program specified minimum size: 960 by 640", xprop(ventana, "WM_NORMAL_HINTS"))
        xdotool("windowsize", ventana, "500", "300")
        self.assertTrue(esperar(lambda: geometria(ventana)[2:] == (960, 640), 5), geometria(ventana))
        time.sleep(0.5)
        self.assertEqual(geometria(ventana)[2:], (960, 640))

        xdotool("windowclose", ventana)
        self.assertEqual(z.esperar_fin(), 0, z.traza())
        traza = z.traza()
        # The exit event comes once, after the exit request.
        self.assertEqual(traza.count("evento exit\n"), 1, traza)
        self.assertLess(traza.index("evento exit-requested"), traza.index("evento exit\n"))

    def test_sin_pantalla_termina_con_el_error_del_shell(self):
        z = self.zelto(entorno={"DISPLAY": ""})
        z.entorno.pop("DISPLAY")
        z.iniciar()
        codigo = z.esperar_fin(20)
        self.assertIsNotNone(codigo)
        self.assertNotEqual(codigo, 0)
        self.assertIn("no se pudo iniciar Zelto: ", z.traza())
        self.assertNotIn("evento ready", z.traza())


if __name__ == "__main__":
    unittest.main()
