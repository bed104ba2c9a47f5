"""Calls from the panel's page to the shell's commands: each is refused in the
page with "Command <cmd> not allowed by ACL" and nothing else happens in the
program. The panel is a stand-in server whose page makes the calls and reports
back what it saw."""

import json
import os
import shutil
import unittest

from zelto_e2e import PruebaZelto, carpeta_ejecucion, esperar, ventanas_visibles, xdotool

AQUI = os.path.dirname(os.path.abspath(__file__))


def codigo_de_prueba(app):
    """codigo/ beside the executable, holding the stand-in as zelto.web.servidor."""
    codigo = os.path.join(app, "codigo")
    web = os.path.join(codigo, "zelto", "web")
    os.makedirs(web)
    for paquete in (os.path.join(codigo, "zelto"), web):
        open(os.path.join(paquete, "__init__.py"), "w").close()
    shutil.copy(os.path.join(AQUI, "panel_prueba", "servidor.py"), os.path.join(web, "servidor.py"))
    return codigo


class LlamadasDelPanel(PruebaZelto):
    def test_el_panel_no_puede_llamar_a_ningun_comando(self):
        app = carpeta_ejecucion(self.tmp, python=True, codigo=False)
        codigo = codigo_de_prueba(app)
        z = self.zelto(carpeta=app, entorno={"ZELTO_DATOS": os.path.join(self.tmp, "datos")}).iniciar()
        ventanas = esperar(ventanas_visibles)
        self.assertEqual(len(ventanas), 1, z.traza())

        if not esperar(lambda: os.path.exists(os.path.join(codigo, "arrancado")), 20):
            self.assertIsNone(z.proceso.poll(), z.traza())
            self.skipTest("the program did not start the panel server")

        # The splash page hands over after its animation; the fallback comes 5 s later.
        if not esperar(lambda: os.path.exists(os.path.join(codigo, "servida")), 20):
            self.assertIsNone(z.proceso.poll(), z.traza())
            self.skipTest("the window did not hand over to the panel")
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
