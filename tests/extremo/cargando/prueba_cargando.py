"""The splash page in the real window: the mark and the word mark on #030309, seen on
screen, and the window carrying the program's icon.

The server beside the executable never listens, so the window stays on the splash
page however long the test takes to look."""

import os
import struct
import subprocess
import tempfile
import unittest
import zlib

from zelto_e2e import PruebaZelto, carpeta_ejecucion, esperar, geometria, poner_servidor, ventanas_visibles

FONDO = (0x03, 0x03, 0x09)

SERVIDOR_MUDO = "import sys\nsys.stdin.buffer.read()\n"


def captura():
    """The whole screen as (ancho, alto, rgb bytes)."""
    with tempfile.NamedTemporaryFile(suffix=".ppm") as f:
        subprocess.run(["import", "-window", "root", "-depth", "8", f"ppm:{f.name}"], check=True,
                       capture_output=True)
        with open(f.name, "rb") as leido:
            datos = leido.read()
    # P6 header: magic, width, height, maximum, each followed by whitespace.
    campos, pos = [], 0
    while len(campos) < 4:
        while datos[pos:pos + 1].isspace():
            pos += 1
        if datos[pos:pos + 1] == b"#":
            pos = datos.index(b"\n", pos)
            continue
        fin = pos
        while not datos[fin:fin + 1].isspace():
            fin += 1
        campos.append(datos[pos:fin])
        pos = fin
    assert campos[0] == b"P6" and campos[3] == b"255", campos
    ancho, alto = int(campos[1]), int(campos[2])
    return ancho, alto, datos[pos + 1:pos + 1 + ancho * alto * 3]


def guardar_png(ruta, ancho, alto, rgb):
    filas = b"".join(b"\x00" + rgb[y * ancho * 3:(y + 1) * ancho * 3] for y in range(alto))

    def trozo(tipo, cuerpo):
        return struct.pack(">I", len(cuerpo)) + tipo + cuerpo + struct.pack(">I", zlib.crc32(tipo + cuerpo))

    with open(ruta, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + trozo(b"IHDR", struct.pack(">IIBBBBB", ancho, alto, 8, 2, 0, 0, 0))
                + trozo(b"IDAT", zlib.compress(filas, 6)) + trozo(b"IEND", b""))


class Imagen:
    def __init__(self, ancho, alto, rgb, x0=0, y0=0):
        self.ancho, self.alto, self.rgb, self.x0, self.y0 = ancho, alto, rgb, x0, y0

    def pixel(self, x, y):
        i = ((self.y0 + y) * self.ancho + self.x0 + x) * 3
        return tuple(self.rgb[i:i + 3])


def es_cian(p):
    r, g, b = p
    return b >= 200 and g >= 150 and g - r >= 40


def es_claro_neutro(p):
    return min(p) >= 150 and max(p) - min(p) <= 40


def marcas(imagen, ancho, alto):
    """(bright cyan pixels, light grey pixels) of the window's central area."""
    cian, claro = [], []
    for y in range(alto // 2 - 250, alto // 2 + 250):
        for x in range(ancho // 2 - 250, ancho // 2 + 250):
            p = imagen.pixel(x, y)
            if es_cian(p):
                cian.append((x, y))
            elif es_claro_neutro(p):
                claro.append((x, y))
    return cian, claro


class Cargando(PruebaZelto):
    def test_la_pagina_de_arranque_se_ve_y_la_ventana_tiene_icono(self):
        app = carpeta_ejecucion(self.tmp, python=True, codigo=False)
        poner_servidor(app, SERVIDOR_MUDO)
        z = self.zelto(carpeta=app).iniciar()

        ventanas = esperar(ventanas_visibles)
        self.assertEqual(len(ventanas), 1, z.traza())
        (ventana,) = ventanas
        x0, y0, ancho, alto = esperar(lambda: geometria(ventana)[2] == 1440 and geometria(ventana))

        # The strokes are drawn by 1.35 s and the word mark by 2.1 s after loading;
        # look until both are there.
        def vista():
            imagen = Imagen(*captura(), x0=x0, y0=y0)
            cian, claro = marcas(imagen, ancho, alto)
            return (imagen, cian, claro) if len(cian) >= 300 and len(claro) >= 30 else None

        resultado = esperar(vista, 30, 0.5)
        imagen = Imagen(*captura(), x0=x0, y0=y0)
        salida = os.environ.get("ZELTO_SALIDA") or self.tmp
        ruta = os.path.join(salida, "cargando.png")
        guardar_png(ruta, imagen.ancho, imagen.alto, imagen.rgb)
        print(f"\ncaptura: {ruta}", flush=True)
        self.assertTrue(resultado, f"no mark or word mark on screen; see {ruta}\n{z.traza()}")
        imagen, cian, claro = resultado

        # The page's own background where its glows do not reach: the bottom corners
        # and edge, and the middle of the side edges.
        for x, y in [(2, alto - 3), (ancho - 3, alto - 3), (ancho // 2, alto - 3), (2, alto // 2),
                     (ancho - 3, alto // 2)]:
            p = imagen.pixel(x, y)
            self.assertTrue(all(abs(a - b) <= 1 for a, b in zip(p, FONDO)), f"{p} at {x},{y}; see {ruta}")

        # The mark sits in the middle; the word mark is centred below it.
        mx = [x for x, _ in cian]
        my = [y for _, y in cian]
        centro_marca = (min(mx) + max(mx)) / 2
        self.assertLess(abs(centro_marca - ancho / 2), 20, ruta)
        self.assertLess(max(mx) - min(mx), 130, ruta)
        bajo = [(x, y) for x, y in claro if y > max(my)]
        self.assertGreaterEqual(len(bajo), 30, ruta)
        nx = [x for x, _ in bajo]
        self.assertLess(abs((min(nx) + max(nx)) / 2 - ancho / 2), 20, ruta)
        self.assertLess(min(y for _, y in bajo) - max(my), 80, ruta)

        # The window's icon: the program's image, 48 x 48, transparent corners and an
        # opaque middle (each value is one ARGB pixel).
        # Asked as plain numbers: by default xprop draws the icon as text art.
        r = subprocess.run(["xprop", "-id", ventana, "-notype", "-f", "_NET_WM_ICON", "32c", "=$0+", "_NET_WM_ICON"],
                           capture_output=True, text=True)
        self.assertIn("=", r.stdout, r.stdout + r.stderr)
        valores = [int(v) for v in r.stdout.split("=", 1)[1].split(",")]
        self.assertEqual(valores[:2], [48, 48])
        pixeles = valores[2:]
        self.assertEqual(len(pixeles), 48 * 48)
        self.assertEqual(pixeles[0] >> 24, 0)
        self.assertEqual(pixeles[24 * 48 + 24] >> 24, 0xFF)


if __name__ == "__main__":
    unittest.main()
