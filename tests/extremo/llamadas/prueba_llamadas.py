"""Calls from the panel's page to the shell's commands: each is refused in the
page with "Command <cmd> not allowed by ACL" and nothing else happens in the
program. The panel is a stand-in server whose page makes the calls and reports
back what it saw."""

import json
import os
import unittest

from zelto_e2e import PruebaZelto, carpeta_ejecucion, esperar, poner_servidor, ventanas_visibles, xdotool

AQUI = os.path.dirname(os.path.abspath(__file__))


class LlamadasDelPanel(PruebaZelto):
    def test_el_panel_no_puede_llamar_a_ningun_comando(self):
        app = carpeta_ejecucion(self.tmp, python=True, codigo=False)
        codigo = poner_servidor(app, archivo=os.path.join(AQUI, "panel_prueba", "servidor.py"))
        z = self.zelto(carpeta=app, entorno={"ZELTO_DATOS": os.path.join(self.tmp, "datos")}).iniciar()
        ventanas = esperar(ventanas_visibles)
        self.assertEqual(len(ventanas), 1, z.traza())

        self.assertTrue(esperar(lambda: os.path.exists(os.path.join(codigo, "arrancado")), 20), z.traza())
        # The splash page hands over after its animation; the fallback comes 5 s later.
        self.assertTrue(esperar(lambda: os.path.exists(os.path.join(codigo, "servida")), 20), z.traza())
        informe = os.path.join(codigo, "llamadas.json")
        self.assertTrue(esperar(lambda: os.path.exists(informe), 15), z.traza())
        with open(informe) as f:
            visto = json.load(f)
        self.assertTrue(visto["direccion"].startswith("http://127.0.0.1:"), visto)
        self.assertEqual(
            visto["llamadas"],
            [
                {"rechazo": "Command core:app|version not allowed by ACL"},
                {"rechazo": "Command core:window|set_title not allowed by ACL"},
                {"rechazo": 'Command "hola" not allowed by ACL'},
            ],
        )

        # Nothing else happened: the program runs on, one window, its title unchanged.
        traza = z.traza()
        self.assertIn("llamada principal rechazada: Command core:app|version not allowed by ACL\n", traza)
        self.assertIn("llamada principal rechazada: Command core:window|set_title not allowed by ACL\n", traza)
        self.assertIsNone(z.proceso.poll(), traza)
        (ventana,) = ventanas_visibles()
        self.assertEqual(xdotool("getwindowname", ventana), "Zelto")

        xdotool("windowclose", ventana)
        self.assertEqual(z.esperar_fin(), 0, z.traza())


if __name__ == "__main__":
    unittest.main()
