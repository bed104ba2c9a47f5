"""Leaving the panel. A stand-in panel server's page follows a link to another
site, submits a form elsewhere, goes to a "mailto" address, is redirected away by
its server, tries an unknown scheme, clicks a link aimed at a new window and calls
``window.open``: the window stays on the panel, no second window appears, and each
web and mail address reaches the desktop's default handler exactly once. The
handler is a recording script, registered as the private desktop's default for
http, https and mailto, or standing in for xdg-open when the desktop has none.

Frames are not the window: a panel page whose frames show others' pages, a
"mailto" address, a blob of its own, or a page of the panel's own that tries to
leave, hands nothing to the system and shows none of it; only the frame's sending the whole
window away is the window's navigation."""

import json
import os
import shlex
import time
import unittest

from zelto_e2e import PruebaZelto, carpeta_ejecucion, esperar, poner_servidor, ventanas_visibles, xdotool

AQUI = os.path.dirname(os.path.abspath(__file__))


def grabador(ruta, registro):
    with open(ruta, "w") as f:
        f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> " + shlex.quote(registro) + "; done\n")
    os.chmod(ruta, 0o755)
    return ruta


def esperadas(puerto):
    return sorted(
        [
            "https://example.com/enlace?n=1",
            "https://example.com/formulario?campo=valor",
            "mailto:a@b.c?subject=hola",
            "https://example.com/redirigida",
            "https://example.com/blank",
            "https://example.com/ventana",
            # No exception for the panel in a new window: it opens in the browser.
            f"http://127.0.0.1:{puerto}/panel-fuera",
        ]
    )


class SalidasDelPanel(PruebaZelto):
    def preparar(self, **entorno):
        app = carpeta_ejecucion(self.tmp, python=True, codigo=False)
        self.codigo = poner_servidor(app, archivo=os.path.join(AQUI, "panel", "servidor.py"))
        self.registro = os.path.join(self.tmp, "abiertas.txt")
        return self.zelto(carpeta=app, entorno={"ZELTO_DATOS": os.path.join(self.tmp, "datos"), **entorno})

    def leer(self, nombre, segundos, z):
        ruta = os.path.join(self.codigo, nombre)
        self.assertTrue(esperar(lambda: os.path.exists(ruta), segundos), nombre + "\n" + z.traza())
        with open(ruta) as f:
            return json.load(f)

    def abiertas(self):
        if not os.path.exists(self.registro):
            return []
        with open(self.registro) as f:
            return f.read().splitlines()

    def comprobar(self, z):
        ventanas = esperar(ventanas_visibles)
        self.assertEqual(len(ventanas), 1, z.traza())
        arrancado = os.path.join(self.codigo, "arrancado")
        self.assertTrue(esperar(lambda: os.path.exists(arrancado) and os.path.getsize(arrancado), 20), z.traza())
        with open(arrancado) as f:
            puerto = int(f.read())
        panel = f"http://127.0.0.1:{puerto}/"

        informe = os.path.join(self.codigo, "informe.json")
        self.assertTrue(esperar(lambda: os.path.exists(informe), 40), z.traza())
        with open(informe) as f:
            visto = json.load(f)
        # The page stayed where it was after each attempt, and no window came back.
        self.assertEqual(visto["origen"], panel, visto)
        self.assertEqual(visto["vistas"], [panel] * len(visto["vistas"]), visto)
        self.assertEqual(visto["abiertas"], [None, None, None], visto)
        # Moving on inside the panel still works.
        self.assertTrue(esperar(lambda: os.path.exists(os.path.join(self.codigo, "segunda")), 10), z.traza())

        esperado = esperadas(puerto)
        esperar(lambda: len(self.abiertas()) >= len(esperado), 20)
        time.sleep(1.5)  # time for a second hand-over of anything, which must not come
        self.assertEqual(sorted(self.abiertas()), esperado, z.traza())

        traza = z.traza()
        for linea in (
            "navegacion allow zelto://localhost/index.html",
            f"navegacion allow {panel}",
            "navegacion refuse https://example.com/enlace?n=1",
            "navegacion refuse https://example.com/redirigida",
            "navegacion refuse mailto:a@b.c?subject=hola",
            "navegacion refuse tel:+34600000000",
            f"navegacion allow {panel}segunda",
        ):
            self.assertIn(linea + "\n", traza)
        for destino in ("https://example.com/blank", "https://example.com/ventana", "about:blank"):
            self.assertEqual(traza.count(f"ventana-nueva {destino}\n"), 1, traza)

        (ventana,) = ventanas_visibles()
        self.assertEqual(len([w for w in xdotool("search", "--onlyvisible", "--pid", str(z.proceso.pid)).split()]), 1)
        self.assertIsNone(z.proceso.poll(), traza)
        xdotool("windowclose", ventana)
        self.assertEqual(z.esperar_fin(), 0, z.traza())

    def registrar_grabador(self, z):
        """The recording script as the private desktop's default for http, https and mailto."""
        datos = z.entorno["XDG_DATA_HOME"]
        configuracion = z.entorno["XDG_CONFIG_HOME"]
        os.makedirs(os.path.join(datos, "applications"))
        os.makedirs(configuracion, exist_ok=True)
        script = grabador(os.path.join(self.tmp, "grabar.sh"), self.registro)
        with open(os.path.join(datos, "applications", "zelto-grabador.desktop"), "w") as f:
            f.write(
                "[Desktop Entry]\nType=Application\nName=Grabador\nNoDisplay=true\n"
                f"Exec={script} %u\n"
                "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n"
            )
        with open(os.path.join(configuracion, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for esquema in ("http", "https", "mailto"):
                f.write(f"x-scheme-handler/{esquema}=zelto-grabador.desktop\n")

    def test_las_direcciones_de_fuera_van_al_manejador_del_escritorio(self):
        z = self.preparar()
        self.registrar_grabador(z)
        z.iniciar()
        self.comprobar(z)

    def test_sin_manejador_del_escritorio_se_usa_xdg_open(self):
        z = self.preparar()
        # A desktop that knows no application at all, and xdg-open on the PATH.
        solo_datos = os.path.join(self.tmp, "datos-sistema")
        os.makedirs(solo_datos)
        for carpeta in ("glib-2.0", "mime", "icons"):
            if os.path.isdir(f"/usr/share/{carpeta}"):
                os.symlink(f"/usr/share/{carpeta}", os.path.join(solo_datos, carpeta))
        programas = os.path.join(self.tmp, "bin")
        os.makedirs(programas)
        grabador(os.path.join(programas, "xdg-open"), self.registro)
        z.entorno["XDG_DATA_DIRS"] = solo_datos
        z.entorno["PATH"] = programas + os.pathsep + z.entorno.get("PATH", "/usr/bin:/bin")
        z.iniciar()
        self.comprobar(z)


    def test_los_marcos_no_salen_del_panel_ni_van_al_sistema(self):
        z = self.preparar(PANEL_PAGINA="marcos")
        self.registrar_grabador(z)
        z.iniciar()
        (ventana,) = esperar(ventanas_visibles)
        arrancado = os.path.join(self.codigo, "arrancado")
        self.assertTrue(esperar(lambda: os.path.exists(arrancado) and os.path.getsize(arrancado), 20), z.traza())
        with open(arrancado) as f:
            panel = f"http://127.0.0.1:{int(f.read())}/"

        visto = self.leer("informe-marcos.json", 40, z)
        # The frame of the panel's own stayed where it was after each attempt,
        # and showed its page; the others' frames and the blob never loaded.
        self.assertEqual(visto["vistas_marco"], [panel + "marco"] * 4, visto)
        self.assertEqual(visto["titulo_propio"], "marco", visto)
        self.assertEqual(visto["externo"], "about:blank", visto)
        self.assertEqual(visto["correo"], "about:blank", visto)
        self.assertEqual(visto["blob"], "", visto)
        self.assertEqual(visto["vista"], panel, visto)
        # The frame sending the window away is the window's own navigation: it
        # reaches the desktop's handler, and the window stays on the panel.
        self.assertEqual(self.leer("final.json", 20, z), {"vista": panel})
        esperar(lambda: self.abiertas(), 20)
        time.sleep(1.5)  # time for anything else to arrive, which must not come
        self.assertEqual(self.abiertas(), ["https://example.com/arriba"], z.traza())

        traza = z.traza()
        propias = [l for l in traza.splitlines() if l.startswith("[shell] navegacion ")]
        self.assertIn("[shell] navegacion refuse https://example.com/arriba", propias, traza)
        for linea in propias:
            self.assertNotIn("marco", linea, traza)
            self.assertNotIn("objeto", linea, traza)
            self.assertNotIn("blob:", linea, traza)
        self.assertIn(f"[shell] marco allow {panel}marco\n", traza)

        self.assertIsNone(z.proceso.poll(), traza)
        xdotool("windowclose", ventana)
        self.assertEqual(z.esperar_fin(), 0, z.traza())


if __name__ == "__main__":
    unittest.main()
