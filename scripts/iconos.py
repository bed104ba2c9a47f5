#!/usr/bin/env python3
"""Draws every icon of the program from icons/zelto.svg.

Writes the packaging icons (icons/32x32.png, 128x128.png, 128x128@2x.png,
icon.icns, icon.ico) and the six images of the executable's icon group
(icons/windows/16.png ... 256.png). The results are committed, so a build
never runs this; run it again after changing the drawing.

Needs rsvg-convert (Debian package librsvg2-bin) and Python 3; nothing else.
"""

import shutil
import struct
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

RAIZ = Path(__file__).resolve().parent.parent
ICONOS = RAIZ / "icons"
FUENTE = ICONOS / "zelto.svg"

# Sizes of the executable's icon group, in resource order; icon.ico holds the same.
GRUPO_WINDOWS = [16, 24, 32, 48, 64, 256]

PAQUETE = {"32x32.png": 32, "128x128.png": 128, "128x128@2x.png": 256}

# icns entry types that hold a PNG, with their pixel size.
TIPOS_ICNS = [
    ("icp4", 16), ("icp5", 32), ("icp6", 64), ("ic07", 128), ("ic08", 256),
    ("ic09", 512), ("ic10", 1024), ("ic11", 32), ("ic12", 64), ("ic13", 256),
    ("ic14", 512),
]

FIRMA_PNG = b"\x89PNG\r\n\x1a\n"


def fallar(texto):
    sys.exit(f"iconos: {texto}")


def dibujar(lado, carpeta, cache):
    """The drawing at lado x lado pixels, as PNG bytes (rendered once per size)."""
    if lado not in cache:
        destino = Path(carpeta) / f"{lado}.png"
        subprocess.run(
            ["rsvg-convert", "--width", str(lado), "--height", str(lado),
             "--format", "png", "--output", str(destino), str(FUENTE)],
            check=True)
        datos = destino.read_bytes()
        comprobar_png(datos, lado, f"{lado} px")
        cache[lado] = datos
    return cache[lado]


def comprobar_png(datos, lado, nombre):
    """Refuses anything but a lado x lado, 8-bit RGBA, non-interlaced PNG whose chunks are intact."""
    if not datos.startswith(FIRMA_PNG):
        fallar(f"{nombre}: not a PNG")
    pos = len(FIRMA_PNG)
    ihdr = None
    while pos < len(datos):
        largo, tipo = struct.unpack(">I4s", datos[pos:pos + 8])
        cuerpo = datos[pos + 8:pos + 8 + largo]
        crc, = struct.unpack(">I", datos[pos + 8 + largo:pos + 12 + largo])
        if zlib.crc32(tipo + cuerpo) != crc:
            fallar(f"{nombre}: bad CRC in chunk {tipo!r}")
        if ihdr is None:
            if tipo != b"IHDR":
                fallar(f"{nombre}: first chunk is {tipo!r}, not IHDR")
            ihdr = struct.unpack(">IIBBBBB", cuerpo)
        pos += 12 + largo
        if tipo == b"IEND":
            break
    else:
        fallar(f"{nombre}: no IEND chunk")
    ancho, alto, profundidad, color, _, _, entrelazado = ihdr
    if (ancho, alto) != (lado, lado):
        fallar(f"{nombre}: {ancho}x{alto}, expected {lado}x{lado}")
    if profundidad != 8 or color != 6 or entrelazado != 0:
        fallar(f"{nombre}: bit depth {profundidad}, colour type {color}, interlace {entrelazado};"
               " expected 8, 6 (RGBA), 0")


def ico(imagenes):
    """An ICO file whose entries are the given PNG images, in order."""
    cabecera = struct.pack("<HHH", 0, 1, len(imagenes))
    entradas = b""
    cuerpo = b""
    desplazamiento = 6 + 16 * len(imagenes)
    for lado, datos in imagenes:
        # A side of 256 is written as 0; 32 bits per pixel, as the PNGs are RGBA.
        entradas += struct.pack("<BBBBHHII", lado % 256, lado % 256, 0, 0, 1, 32,
                                len(datos), desplazamiento + len(cuerpo))
        cuerpo += datos
    return cabecera + entradas + cuerpo


def icns(entradas):
    """An ICNS file: the 'icns' header, then each (type, PNG) entry with its length."""
    cuerpo = b"".join(tipo.encode("ascii") + struct.pack(">I", 8 + len(datos)) + datos
                      for tipo, datos in entradas)
    return b"icns" + struct.pack(">I", 8 + len(cuerpo)) + cuerpo


def comprobar_ico(datos, lados):
    reservado, tipo, cuenta = struct.unpack("<HHH", datos[:6])
    if (reservado, tipo, cuenta) != (0, 1, len(lados)):
        fallar("icon.ico: bad header")
    for i, lado in enumerate(lados):
        ancho, alto, _, _, planos, bits, largo, desde = struct.unpack(
            "<BBBBHHII", datos[6 + 16 * i:22 + 16 * i])
        if (ancho or 256, alto or 256, planos, bits) != (lado, lado, 1, 32):
            fallar(f"icon.ico: bad entry {i}")
        comprobar_png(datos[desde:desde + largo], lado, f"icon.ico entry {i}")


def comprobar_icns(datos):
    if datos[:4] != b"icns" or struct.unpack(">I", datos[4:8])[0] != len(datos):
        fallar("icon.icns: bad header")
    pos = 8
    for tipo, lado in TIPOS_ICNS:
        nombre, largo = struct.unpack(">4sI", datos[pos:pos + 8])
        if nombre.decode("ascii") != tipo:
            fallar(f"icon.icns: entry {nombre!r}, expected {tipo}")
        comprobar_png(datos[pos + 8:pos + largo], lado, f"icon.icns {tipo}")
        pos += largo
    if pos != len(datos):
        fallar("icon.icns: trailing bytes")


def escribir(ruta, datos):
    ruta.parent.mkdir(parents=True, exist_ok=True)
    ruta.write_bytes(datos)
    print(f"{ruta.relative_to(RAIZ)}: {len(datos)} bytes")


def main():
    if shutil.which("rsvg-convert") is None:
        fallar("rsvg-convert not found (Debian package librsvg2-bin)")
    cache = {}
    with tempfile.TemporaryDirectory() as carpeta:
        for lado in GRUPO_WINDOWS:
            escribir(ICONOS / "windows" / f"{lado}.png", dibujar(lado, carpeta, cache))
        for nombre, lado in PAQUETE.items():
            escribir(ICONOS / nombre, dibujar(lado, carpeta, cache))
        datos_ico = ico([(lado, dibujar(lado, carpeta, cache)) for lado in GRUPO_WINDOWS])
        datos_icns = icns([(tipo, dibujar(lado, carpeta, cache)) for tipo, lado in TIPOS_ICNS])

    comprobar_ico(datos_ico, GRUPO_WINDOWS)
    comprobar_icns(datos_icns)
    escribir(ICONOS / "icon.ico", datos_ico)
    escribir(ICONOS / "icon.icns", datos_icns)

    # Read back what was written, so a stale or hand-edited file is caught too.
    for lado in GRUPO_WINDOWS:
        comprobar_png((ICONOS / "windows" / f"{lado}.png").read_bytes(), lado, f"windows/{lado}.png")
    for nombre, lado in PAQUETE.items():
        comprobar_png((ICONOS / nombre).read_bytes(), lado, nombre)
    comprobar_ico((ICONOS / "icon.ico").read_bytes(), GRUPO_WINDOWS)
    comprobar_icns((ICONOS / "icon.icns").read_bytes())


if __name__ == "__main__":
    main()
