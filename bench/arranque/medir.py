"""Start-up, readiness, memory and close figures for Zelto beside a bare WebKitGTK
window showing the same page. Prints medians over several runs; asserts nothing.

Measured from outside, with the shell's trace (SHELL_TRAZA=1) read as it arrives:
- first load finished of the splash page (the closest signal WebKitGTK 4.1 gives to
  a first paint), for both programs;
- the panel's first load committing in Zelto's window;
- readiness latency: the server's start-up line appearing in its log (written right
  after it listens) to the hand-off script reaching the UI thread;
- peak RSS (VmHWM) of each program's own process once its page has loaded;
- close-to-exit: from closing the window to the process's end.
"""

import argparse
import os
import select
import shutil
import statistics
import subprocess
import tempfile
import time


def entorno_limpio(raiz):
    casa = os.path.join(raiz, "casa")
    runtime = os.path.join(raiz, "runtime")
    os.makedirs(casa)
    os.makedirs(runtime, mode=0o700)
    e = dict(os.environ)
    e.update(HOME=casa, XDG_DATA_HOME=os.path.join(casa, "d"), XDG_CACHE_HOME=os.path.join(casa, "c"),
             XDG_CONFIG_HOME=os.path.join(casa, "cf"), XDG_RUNTIME_DIR=runtime, GDK_BACKEND="x11",
             SHELL_TRAZA="1", ZELTO_DATOS=os.path.join(raiz, "datos"))
    e.pop("WAYLAND_DISPLAY", None)
    return e


class Lector:
    """Reads a child's stderr line by line without blocking, with arrival times."""

    def __init__(self, flujo):
        self.flujo = flujo
        self.resto = b""
        self.lineas = []

    def leer(self, espera):
        listos, _, _ = select.select([self.flujo], [], [], espera)
        if not listos:
            return
        datos = os.read(self.flujo.fileno(), 65536)
        ahora = time.monotonic()
        if not datos:
            return
        self.resto += datos
        *completas, self.resto = self.resto.split(b"\n")
        self.lineas += [(ahora, l.decode("utf-8", "replace")) for l in completas]

    def esperar(self, texto, limite, extra=None):
        fin = time.monotonic() + limite
        while True:
            for t, l in self.lineas:
                if texto in l:
                    return t
            if time.monotonic() >= fin:
                return None
            if extra:
                extra()
            self.leer(0.002)


def pico_rss(pid):
    with open(f"/proc/{pid}/status") as f:
        for linea in f:
            if linea.startswith("VmHWM:"):
                return int(linea.split()[1]) / 1024.0
    return float("nan")


def cerrar(nombre):
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", nombre],
                         capture_output=True, text=True).stdout.split()
    for w in ids:
        subprocess.run(["xdotool", "windowclose", w], capture_output=True)


def medir_desnuda(programa, pagina):
    raiz = tempfile.mkdtemp(prefix="bench-desnuda-")
    try:
        t0 = time.monotonic()
        p = subprocess.Popen([programa, "file://" + pagina], env=entorno_limpio(raiz),
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        lector = Lector(p.stderr)
        t_carga = lector.esperar("[desnuda] carga terminada", 30)
        time.sleep(1.0)
        rss = pico_rss(p.pid)
        cerrar("^Desnuda$")
        p.wait(timeout=30)
        return {"pintura": (t_carga - t0) * 1000 if t_carga else None, "rss": rss}
    finally:
        shutil.rmtree(raiz, ignore_errors=True)


def medir_zelto(carpeta):
    raiz = tempfile.mkdtemp(prefix="bench-zelto-")
    try:
        entorno = entorno_limpio(raiz)
        registro = os.path.join(raiz, "datos", "logs", "app-servidor.log")
        t_escucha = []

        def mirar_registro():
            if not t_escucha and os.path.exists(registro):
                with open(registro, "rb") as f:
                    if b"Panel de Zelto en" in f.read():
                        t_escucha.append(time.monotonic())

        t0 = time.monotonic()
        p = subprocess.Popen([os.path.join(carpeta, "zelto")], env=entorno, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        lector = Lector(p.stderr)
        t_carga = lector.esperar("carga terminada principal zelto:", 30, mirar_registro)
        # The hand-off reaches the UI thread either held until the splash page has
        # committed ("evaluar-pendiente") or run at once.
        t_entrega = lector.esperar("evaluar principal window.__zeltoDestino", 60, mirar_registro)
        t_pendiente = lector.esperar("evaluar-pendiente principal", 0)
        if t_pendiente is not None and t_pendiente < t_entrega:
            t_entrega = t_pendiente
        t_panel = lector.esperar("carga confirmada principal http://127.0.0.1:", 30)
        lector.esperar("carga terminada principal http://127.0.0.1:", 30)
        rss = pico_rss(p.pid)
        t_cierre = time.monotonic()
        cerrar("^Zelto$")
        p.wait(timeout=60)
        t_fin = time.monotonic()
        ms = lambda a, b: (a - b) * 1000 if a and b else None
        return {
            "pintura": ms(t_carga, t0),
            "escucha": ms(t_escucha[0] if t_escucha else None, t0),
            "panel": ms(t_panel, t0),
            "preparado": ms(t_entrega, t_escucha[0] if t_escucha else None),
            "rss": rss,
            "cierre": ms(t_fin, t_cierre),
        }
    finally:
        shutil.rmtree(raiz, ignore_errors=True)


def mediana(filas, clave):
    valores = [f[clave] for f in filas if f.get(clave) is not None]
    return statistics.median(valores) if valores else float("nan")


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--zelto", required=True)
    a.add_argument("--desnuda", required=True)
    a.add_argument("--pagina", required=True)
    a.add_argument("--veces", type=int, default=7)
    o = a.parse_args()

    desnuda, zelto = [], []
    for _ in range(o.veces):  # interleaved, so machine noise hits both alike
        desnuda.append(medir_desnuda(o.desnuda, o.pagina))
        zelto.append(medir_zelto(o.zelto))

    d_pintura, z_pintura = mediana(desnuda, "pintura"), mediana(zelto, "pintura")
    d_rss, z_rss = mediana(desnuda, "rss"), mediana(zelto, "rss")
    print(f"runs: {o.veces}")
    print(f"first load finished (ms): bare {d_pintura:.0f}, zelto {z_pintura:.0f} "
          f"({(z_pintura / d_pintura - 1) * 100:+.1f} %; goal within 10 %)")
    print(f"panel's first load committed (ms after launch): {mediana(zelto, 'panel'):.0f}")
    print(f"readiness latency, listening -> hand-off on the UI thread (ms): "
          f"{mediana(zelto, 'preparado'):.0f} (goal under 200)")
    print(f"peak RSS of the own process (MiB): bare {d_rss:.1f}, zelto {z_rss:.1f} "
          f"({(z_rss / d_rss - 1) * 100:+.1f} %; goal within 10 %)")
    print(f"server listening (ms after launch): {mediana(zelto, 'escucha'):.0f}")
    print(f"close to exit (ms): {mediana(zelto, 'cierre'):.0f} (goal under 150)")


if __name__ == "__main__":
    main()
