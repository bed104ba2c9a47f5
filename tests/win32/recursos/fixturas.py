#!/usr/bin/env python3
"""Writes the icon fixtures of the Win32 resource tests into a folder.

  fixturas.py SALIDA RAIZ

SALIDA gets one .ico and one .rc per fixture module, and the expected RGBA pixels
of the program's own 32 and 48 pixel images (decoded from RAIZ/icons/windows), so
the test can compare without a PNG decoder of its own. The colours written here are
the ones tests/win32/recursos/recursos_win32_test.cpp expects.
"""

import struct
import sys
import zlib
from pathlib import Path


def png(lado, pixel):
    """A lado x lado 8-bit RGBA PNG; pixel(x, y) gives (r, g, b, a)."""
    filas = b"".join(
        b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(lado)) for y in range(lado))

    def trozo(tipo, datos):
        return (struct.pack(">I", len(datos)) + tipo + datos
                + struct.pack(">I", zlib.crc32(tipo + datos) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n"
            + trozo(b"IHDR", struct.pack(">IIBBBBB", lado, lado, 8, 6, 0, 0, 0))
            + trozo(b"IDAT", zlib.compress(filas))
            + trozo(b"IEND", b""))


def bmp_32(lado, color, mascara):
    """An icon image as a 32-bit DIB: color(x, y) -> (b, g, r, a) and mascara(x, y) -> 0/1,
    both bottom-up as icons store them."""
    cabecera = struct.pack("<IiiHHIIiiII", 40, lado, lado * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b"".join(bytes(color(x, y)) for y in reversed(range(lado)) for x in range(lado))
    return cabecera + xor + mascara_1bpp(lado, mascara)


def bmp_1(lado, bit, mascara):
    """A monochrome icon image: two-entry colour table, XOR bits, AND bits."""
    cabecera = struct.pack("<IiiHHIIiiII", 40, lado, lado * 2, 1, 1, 0, 0, 0, 0, 2, 0)
    tabla = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    return cabecera + tabla + mascara_1bpp(lado, bit) + mascara_1bpp(lado, mascara)


def mascara_1bpp(lado, bit):
    paso = (lado + 31) // 32 * 4
    filas = []
    for y in reversed(range(lado)):
        fila = bytearray(paso)
        for x in range(lado):
            if bit(x, y):
                fila[x // 8] |= 0x80 >> (x % 8)
        filas.append(bytes(fila))
    return b"".join(filas)


def ico(imagenes):
    """imagenes: (lado, bits por pixel, datos) in directory order."""
    salida = struct.pack("<HHH", 0, 1, len(imagenes))
    desplazamiento = 6 + 16 * len(imagenes)
    for lado, bits, datos in imagenes:
        colores = 2 if bits == 1 else 0
        salida += struct.pack("<BBBBHHII", lado % 256, lado % 256, colores, 0, 1, bits, len(datos), desplazamiento)
        desplazamiento += len(datos)
    return salida + b"".join(datos for _, _, datos in imagenes)


def decodificar_png(datos):
    """RGBA rows of an 8-bit RGBA, non-interlaced PNG."""
    pos = 8
    idat = b""
    while pos < len(datos):
        largo, tipo = struct.unpack(">I4s", datos[pos:pos + 8])
        cuerpo = datos[pos + 8:pos + 8 + largo]
        if tipo == b"IHDR":
            ancho, alto, bits, color, _, _, entrelazado = struct.unpack(">IIBBBBB", cuerpo)
            assert (bits, color, entrelazado) == (8, 6, 0)
        elif tipo == b"IDAT":
            idat += cuerpo
        pos += 12 + largo
    crudo = zlib.decompress(idat)
    paso = ancho * 4
    anterior = bytearray(paso)
    salida = bytearray()
    for y in range(alto):
        filtro = crudo[y * (paso + 1)]
        fila = bytearray(crudo[y * (paso + 1) + 1:(y + 1) * (paso + 1)])
        for i in range(paso):
            a = fila[i - 4] if i >= 4 else 0
            b = anterior[i]
            c = anterior[i - 4] if i >= 4 else 0
            if filtro == 1:
                fila[i] = (fila[i] + a) & 255
            elif filtro == 2:
                fila[i] = (fila[i] + b) & 255
            elif filtro == 3:
                fila[i] = (fila[i] + (a + b) // 2) & 255
            elif filtro == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                fila[i] = (fila[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        salida += fila
        anterior = fila
    return bytes(salida)


# Per size: the top half's and the bottom half's colour, red-green-blue-alpha.
COLORES_ALFA = {
    16: ((0x10, 0x80, 0xF0, 0xFF), (0xC0, 0x40, 0x20, 0x80)),
    32: ((0x20, 0x90, 0xE0, 0xFF), (0xB0, 0x50, 0x30, 0x80)),
    48: ((0x30, 0xA0, 0xD0, 0xFF), (0xA0, 0x60, 0x40, 0x80)),
}


def main():
    salida, raiz = Path(sys.argv[1]), Path(sys.argv[2])
    salida.mkdir(parents=True, exist_ok=True)

    def mitades(lado):
        arriba, abajo = COLORES_ALFA[lado]
        return lambda x, y: arriba if y < lado // 2 else abajo

    con_alfa = ico([(lado, 32, png(lado, mitades(lado))) for lado in COLORES_ALFA])
    # Colour without alpha, blue-green-red: 0x11 0x22 0x33 above, 0x44 0x55 0x66 below;
    # the mask makes the left half opaque.
    sin_alfa = ico([(32, 32, bmp_32(32, lambda x, y: (0x11, 0x22, 0x33, 0) if y < 16 else (0x44, 0x55, 0x66, 0),
                                    lambda x, y: x >= 16))])
    mono = ico([(32, 1, bmp_1(32, lambda x, y: (x + y) % 2, lambda x, y: 0))])

    modulos = {
        "con_alfa": ("32512", con_alfa),
        "sin_alfa": ("32512", sin_alfa),
        "mono": ("32512", mono),
        # An icon group, but not the one the program asks for.
        "sin_grupo": ("1", con_alfa),
    }
    for nombre, (numero, datos) in modulos.items():
        (salida / f"{nombre}.ico").write_bytes(datos)
        (salida / f"{nombre}.rc").write_text(f'{numero} ICON "{salida / nombre}.ico"\n')

    for lado in (32, 48):
        rgba = decodificar_png((raiz / "icons" / "windows" / f"{lado}.png").read_bytes())
        (salida / f"esperado_{lado}.rgba").write_bytes(rgba)


if __name__ == "__main__":
    main()
