"""Downloads from the panel: saved in the user's Downloads folder under a name that
overwrites nothing, shown in the file manager when they succeed, and refused when
there is no Downloads folder. Files a page builds itself (blob: and data: links
with the download attribute) are downloads like any other, while the window
itself never goes to such an address.

Each test runs the real program from a run-time folder of its own, whose codigo/
holds a stand-in panel (panel/servidor.py) that starts downloads when told to.
The session bus is a private one; on it, the stand-in file manager (the
executable named by ZELTO_DOBLE_GESTOR) records every ShowItems call."""

import json
import os
import subprocess
import time
import unittest
import urllib.parse
import urllib.request

from zelto_e2e import PruebaZelto, carpeta_ejecucion, esperar, poner_servidor

AQUI = os.path.dirname(os.path.abspath(__file__))
DOBLE_GESTOR = os.environ.get("ZELTO_DOBLE_GESTOR", "")

CONFIGURACION_BUS = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={carpeta}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def ruta_de(uri):
    assert uri.startswith("file:///"), uri
    return urllib.parse.unquote(uri.removeprefix("file://"))


def archivos(carpeta):
    """Every file and folder under `carpeta`, relative, with the content of files."""
    salida = {}
    for raiz, carpetas, nombres in os.walk(carpeta):
        for nombre in carpetas + nombres:
            ruta = os.path.join(raiz, nombre)
            clave = os.path.relpath(ruta, carpeta)
            if os.path.isfile(ruta) and not os.path.islink(ruta):
                with open(ruta, "rb") as f:
                    salida[clave] = f.read()
            else:
                salida[clave] = None
    return salida


class Descargas(PruebaZelto):
    def setUp(self):
        super().setUp()
        self.procesos = []

    def tearDown(self):
        # The program first, then the bus it talks to.
        for z in self.corridas:
            z.terminar()
        for p in self.procesos:
            if p.poll() is None:
                p.kill()
            p.wait()
        super().tearDown()

    # The pieces around the program.

    def bus_privado(self):
        """A session bus with no services to start: only what a test puts there."""
        carpeta = os.path.join(self.tmp, "bus")
        os.makedirs(carpeta)
        configuracion = os.path.join(carpeta, "bus.xml")
        with open(configuracion, "w") as f:
            f.write(CONFIGURACION_BUS.format(carpeta=carpeta))
        bus = subprocess.Popen(
            ["dbus-daemon", "--config-file=" + configuracion, "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, text=True)
        self.procesos.append(bus)
        return bus.stdout.readline().strip()

    def gestor_de_archivos(self, bus):
        self.assertTrue(os.access(DOBLE_GESTOR, os.X_OK), "ZELTO_DOBLE_GESTOR: " + DOBLE_GESTOR)
        registro = os.path.join(self.tmp, "mostradas.txt")
        entorno = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus)
        doble = subprocess.Popen([DOBLE_GESTOR, registro], env=entorno, stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, text=True)
        self.procesos.append(doble)
        self.assertEqual(doble.stdout.readline().strip(), "listo")
        return registro

    def arrancar(self, directorios_usuario='XDG_DOWNLOAD_DIR="$HOME/Descargas"\n', gestor=True):
        raiz = os.path.join(self.tmp, "z")
        app = carpeta_ejecucion(raiz, codigo=False)
        self.codigo = poner_servidor(app, archivo=os.path.join(AQUI, "panel", "servidor.py"))

        bus = self.bus_privado()
        self.mostradas = self.gestor_de_archivos(bus) if gestor else None
        self.z = self.zelto("z", carpeta=app, entorno={"DBUS_SESSION_BUS_ADDRESS": bus, "NO_AT_BRIDGE": "1"})
        self.casa = self.z.entorno["HOME"]
        self.descargas = os.path.join(self.casa, "Descargas")
        configuracion = self.z.entorno["XDG_CONFIG_HOME"]
        os.makedirs(configuracion)
        with open(os.path.join(configuracion, "user-dirs.dirs"), "w") as f:
            f.write(directorios_usuario)
        os.makedirs(self.descargas)
        return self.z

    def esperar_panel(self):
        """Starts the program and waits until the stand-in panel's page is running."""
        self.z.iniciar()
        archivo_puerto = os.path.join(self.codigo, "puerto.txt")
        self.assertTrue(esperar(lambda: os.path.exists(archivo_puerto), 30),
                        "the panel server never started\n" + self.z.traza())
        with open(archivo_puerto) as f:
            self.base = f"http://127.0.0.1:{f.read().strip()}"
        self.assertTrue(esperar(lambda: "/listo" in self.registro(), 40),
                        "the window never showed the panel\n" + self.z.traza())
        # A few seconds after the hand-off the supervisor reads the window's address
        # and may send it to the panel once more; orders wait until the page that
        # stays has loaded.
        esperar(lambda: "[shell] direccion principal" in self.z.traza(), 15)
        time.sleep(0.5)
        self.assertTrue(esperar(lambda: self.registro().count("/listo") >= self.registro().count("/"), 20),
                        self.z.traza())

    def registro(self):
        with urllib.request.urlopen(self.base + "/registro", timeout=5) as r:
            return json.load(r)

    def enviar(self, ruta, datos=b""):
        urllib.request.urlopen(urllib.request.Request(self.base + ruta, data=datos), timeout=5).read()

    def descargar(self, ruta, tipo="enlace"):
        """Has the page start a download; returns the address the program sees."""
        self.enviar("/ordenar", json.dumps({"tipo": tipo, "url": ruta}).encode())
        return self.base + ruta

    def esperar_linea(self, texto, veces=1, segundos=20):
        ok = esperar(lambda: self.z.traza().count(texto) >= veces, segundos)
        self.assertTrue(ok, f"{texto!r} x{veces}\n" + self.z.traza())

    def elegida(self, direccion):
        """The file name the program chose for the download of `direccion`."""
        prefijo = f"[shell] descarga permitida {direccion} -> "
        (linea,) = [l for l in self.z.traza().splitlines() if l.startswith(prefijo)]
        return os.path.relpath(linea[len(prefijo):], self.descargas)

    def esperar_fin(self, direccion, exito):
        self.esperar_linea(f"descarga terminada {direccion} exito={1 if exito else 0}")

    def mostradas_en_orden(self):
        """The paths the file manager was asked to show, in order."""
        if not os.path.exists(self.mostradas):
            return []
        with open(self.mostradas) as f:
            lineas = f.read().splitlines()
        return [ruta_de(linea.removeprefix("ShowItems ")) for linea in lineas]

    def esperar_mostrada(self, ruta):
        self.assertTrue(esperar(lambda: ruta in self.mostradas_en_orden(), 10),
                        f"{ruta}\n{self.mostradas_en_orden()}\n" + self.z.traza())

    # The tests.

    def test_nada_se_sobrescribe_y_lo_descargado_se_muestra(self):
        self.arrancar()
        with open(os.path.join(self.descargas, "informe.pdf"), "wb") as f:
            f.write(b"viejo")
        # A link that leads nowhere holds its name: a file saved there would land
        # wherever the link points.
        fuera = os.path.join(self.tmp, "fuera", "destino.txt")
        os.makedirs(os.path.dirname(fuera))
        os.symlink(fuera, os.path.join(self.descargas, "enlace.txt"))
        self.esperar_panel()

        a = self.descargar("/archivo/informe.pdf?cuerpo=nuevo")
        self.esperar_fin(a, True)
        # The same kind of file, reached by sending the page to it.
        b = self.descargar("/archivo/datos.tar.gz?cuerpo=datos", tipo="ir")
        self.esperar_fin(b, True)
        c = self.descargar("/archivo/datos.tar.gz?cuerpo=otra%20vez")
        self.esperar_fin(c, True)
        d = self.descargar("/archivo/enlace.txt?cuerpo=enlace")
        self.esperar_fin(d, True)

        self.assertEqual(archivos(self.descargas), {
            "informe.pdf": b"viejo",
            "informe (1).pdf": b"nuevo",
            "datos.tar.gz": b"datos",
            "datos.tar (1).gz": b"otra vez",
            "enlace.txt": None,
            "enlace (1).txt": b"enlace",
        })
        self.assertEqual(os.readlink(os.path.join(self.descargas, "enlace.txt")), fuera)
        self.assertFalse(os.path.lexists(fuera))
        nuevos = ("informe (1).pdf", "datos.tar.gz", "datos.tar (1).gz", "enlace (1).txt")
        for nombre in nuevos:
            self.esperar_mostrada(os.path.join(self.descargas, nombre))
        self.assertEqual(len(self.mostradas_en_orden()), len(nuevos), self.mostradas_en_orden())
        # Nothing landed anywhere else in the home folder.
        fuera = [r for r in archivos(self.casa)
                 if not r.startswith(("Descargas", ".cache", ".local", ".config"))]
        self.assertEqual(fuera, [])

    def test_descargas_a_la_vez_con_el_mismo_nombre_son_archivos_distintos(self):
        self.arrancar()
        self.esperar_panel()
        relleno = b"." * 4096
        # Two downloads started together: both names are chosen before either
        # file exists on disk.
        uno = self.base + "/retenido/plano.txt?cuerpo=uno&grupo=a"
        dos = self.base + "/retenido/plano.txt?cuerpo=dos&grupo=a"
        self.enviar("/ordenar", json.dumps({"tipo": "marcos", "urls": [uno, dos]}).encode())
        self.esperar_linea(f"descarga permitida {uno} -> ")
        self.esperar_linea(f"descarga permitida {dos} -> ")
        self.enviar("/soltar?grupo=a")
        self.esperar_fin(uno, True)
        self.esperar_fin(dos, True)
        self.assertEqual({self.elegida(uno), self.elegida(dos)}, {"plano.txt", "plano (1).txt"})
        self.assertEqual(archivos(self.descargas), {
            self.elegida(uno): b"uno" + relleno,
            self.elegida(dos): b"dos" + relleno,
        })

        # One address twice: the later start replaces the remembered path, yet the
        # first download still holds its name against a third.
        mismo = self.descargar("/retenido/hoja.txt?cuerpo=mismo&grupo=b")
        self.esperar_linea(f"descarga permitida {mismo} -> ")
        self.descargar("/retenido/hoja.txt?cuerpo=mismo&grupo=b")
        self.esperar_linea(f"descarga permitida {mismo} -> ", 2)
        otro = self.descargar("/retenido/hoja.txt?cuerpo=otro&grupo=b")
        self.esperar_linea(f"descarga permitida {otro} -> ")
        self.enviar("/soltar?grupo=b")
        self.esperar_linea(f"descarga terminada {mismo} exito=1", 2)
        self.esperar_fin(otro, True)
        contenidos = archivos(self.descargas)
        self.assertEqual({n: contenidos[n] for n in contenidos if n.startswith("hoja")}, {
            "hoja.txt": b"mismo" + relleno,
            "hoja (1).txt": b"mismo" + relleno,
            "hoja (2).txt": b"otro" + relleno,
        })
        for nombre in contenidos:
            self.esperar_mostrada(os.path.join(self.descargas, nombre))

    def test_una_descarga_fallida_no_deja_nada_ni_se_muestra(self):
        self.arrancar()
        self.esperar_panel()
        falta = self.descargar("/falta/perdido.txt")
        self.esperar_fin(falta, False)
        cortada = self.descargar("/cortado/cortado.bin")
        self.esperar_fin(cortada, False)
        self.assertEqual(archivos(self.descargas), {})

        # Neither left a file or a held name: the same names are free again.
        a = self.descargar("/archivo/perdido.txt?cuerpo=ahora")
        self.esperar_fin(a, True)
        b = self.descargar("/archivo/cortado.bin?cuerpo=entero")
        self.esperar_fin(b, True)
        self.assertEqual(archivos(self.descargas), {"perdido.txt": b"ahora", "cortado.bin": b"entero"})
        self.esperar_mostrada(os.path.join(self.descargas, "cortado.bin"))
        # Calls reach the file manager in order, so the failed ones showed nothing.
        self.assertEqual(self.mostradas_en_orden(), [
            os.path.join(self.descargas, "perdido.txt"),
            os.path.join(self.descargas, "cortado.bin"),
        ])

    def test_los_archivos_que_hace_la_pagina_se_descargan(self):
        self.arrancar()
        with open(os.path.join(self.descargas, "informe.csv"), "wb") as f:
            f.write(b"viejo")
        self.esperar_panel()
        blob = "blob:" + self.base + "/"

        # A panel's export: a link with the download attribute to a file it built.
        self.enviar("/ordenar", json.dumps({"tipo": "blob", "nombre": "informe.csv", "cuerpo": "a,b\n1,2\n"}).encode())
        self.esperar_linea(f"descarga terminada {blob}")
        self.enviar("/ordenar", json.dumps({"tipo": "data", "nombre": "datos.csv", "cuerpo": "x;y\n"}).encode())
        self.esperar_linea("descarga terminada data:")
        self.enviar("/ordenar", json.dumps({"tipo": "blob", "nombre": "", "cuerpo": "sin nombre"}).encode())
        self.esperar_linea(f"descarga terminada {blob}", 2)

        # The window itself never goes to such an address: nothing is saved, and a
        # revoked blob leaves no error page in the panel's place.
        self.enviar("/ordenar", json.dumps({"tipo": "salidas", "cuerpo": "no"}).encode())
        self.assertTrue(esperar(lambda: "/hecho" in self.registro(), 20), self.z.traza())
        traza = self.z.traza()
        self.assertEqual(traza.count(f"navegacion refuse {blob}"), 2, traza)
        self.assertEqual(traza.count("navegacion refuse data:"), 1, traza)
        self.assertEqual(traza.count(f"carga fallida sin pagina de error {blob}"), 1, traza)
        # The page is still there and still the panel's.
        self.enviar("/ordenar", json.dumps({"tipo": "blob", "nombre": "despues.csv", "cuerpo": "sigue"}).encode())
        self.esperar_linea(f"descarga terminada {blob}", 3)

        traza = self.z.traza()
        self.assertEqual(traza.count("descarga terminada "), 4, traza)
        self.assertNotIn(" exito=0", traza)
        self.assertEqual(archivos(self.descargas), {
            "informe.csv": b"viejo",
            "informe (1).csv": b"a,b\n1,2\n",
            "datos.csv": b"x;y\n",
            "descarga": b"sin nombre",
            "despues.csv": b"sigue",
        })
        for nombre in ("informe (1).csv", "datos.csv", "descarga", "despues.csv"):
            self.esperar_mostrada(os.path.join(self.descargas, nombre))
        self.assertEqual(len(self.mostradas_en_orden()), 4, self.mostradas_en_orden())
        self.assertNotIn("carga confirmada principal blob:", traza)
        self.assertNotIn("carga confirmada principal data:", traza)

    def test_sin_gestor_de_archivos_se_abre_la_carpeta(self):
        raiz = os.path.join(self.tmp, "abridor")
        os.makedirs(raiz)
        abiertas = os.path.join(raiz, "abiertas.txt")
        abridor = os.path.join(raiz, "abrir-carpeta")
        with open(abridor, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{abiertas}"\n')
        os.chmod(abridor, 0o755)
        self.arrancar(gestor=False)
        aplicaciones = os.path.join(self.z.entorno["XDG_DATA_HOME"], "applications")
        os.makedirs(aplicaciones)
        with open(os.path.join(aplicaciones, "abrir-carpeta.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Abrir carpeta\n"
                    f"Exec={abridor} %u\nMimeType=inode/directory;\n")
        with open(os.path.join(self.z.entorno["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\ninode/directory=abrir-carpeta.desktop\n")
        self.esperar_panel()

        a = self.descargar("/archivo/informe.pdf?cuerpo=x")
        self.esperar_fin(a, True)
        self.assertTrue(esperar(lambda: os.path.exists(abiertas), 10), self.z.traza())
        with open(abiertas) as f:
            lineas = f.read().splitlines()
        # GIO hands a local folder over as a path, even to "%u".
        self.assertEqual([ruta_de(l) if l.startswith("file:") else l for l in lineas], [self.descargas])

    def test_sin_carpeta_de_descargas_todo_se_cancela(self):
        self.arrancar(directorios_usuario='XDG_DESKTOP_DIR="$HOME/Escritorio"\n')
        self.esperar_panel()
        antes = {r: v for r, v in archivos(self.casa).items() if not r.startswith((".cache", ".local"))}
        a = self.descargar("/archivo/informe.pdf?cuerpo=x")
        self.esperar_linea(f"descarga rechazada {a}")
        b = self.descargar("/archivo/otro.pdf?cuerpo=y", tipo="ir")
        self.esperar_linea(f"descarga rechazada {b}")
        c = self.descargar("/archivo/informe.pdf?cuerpo=z")
        self.esperar_linea(f"descarga rechazada {c}")

        despues = {r: v for r, v in archivos(self.casa).items() if not r.startswith((".cache", ".local"))}
        self.assertEqual(despues, antes)
        self.assertNotIn("descarga terminada", self.z.traza())
        self.assertEqual(self.mostradas_en_orden(), [])


if __name__ == "__main__":
    unittest.main()
