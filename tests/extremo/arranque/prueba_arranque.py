"""The road of one start with servers that come up: the splash page hands over to
the real panel after its opening, the five-second check leaves a window on the panel
alone and sends one still on the splash page there, another program listening on the
port is not taken for the server, the log grows run after run, and closing the window
ends the program with 0 and leaves no server behind, even one still starting."""

import os
import time
import unittest

from arranque_comun import (PROLOGO, RESERVAR_PUERTO, PruebaArranque, estados_tcp, leer_servidor, matar_anotado,
                            procesos_con, puerto_entregado, script_de_fallo, vivo)

PAGINA = "zelto://localhost/index.html"

# Listens after 3 s and never reads its input: only being killed ends it.
SERVIDOR_LENTO = PROLOGO + RESERVAR_PUERTO + """
time.sleep(3)
reserva.listen()
while True:
    reserva.accept()[0].close()
"""

# Does not listen itself: it starts a program of its own session (forked twice, so not
# its child either) that listens on the port and serves a page, then ends.
SERVIDOR_QUE_DELEGA = PROLOGO + """
import http.server
lectura, escritura = os.pipe()
if os.fork() == 0:
    os.setsid()
    if os.fork() != 0:
        os._exit(0)
    os.close(lectura)
    nulo = os.open(os.devnull, os.O_RDWR)
    registro = os.open(os.path.join(_datos, "otro.log"), os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
    os.dup2(nulo, 0)
    os.dup2(registro, 1)
    os.dup2(registro, 2)

    class Pagina(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            cuerpo = b"<!doctype html><title>Otro</title><p>otro programa</p>"
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(cuerpo)))
            self.end_headers()
            self.wfile.write(cuerpo)

        def log_message(self, formato, *args):
            sys.stderr.write("peticion " + self.path + "\\n")
            sys.stderr.flush()

    servidor = http.server.HTTPServer(("127.0.0.1", PUERTO), Pagina)
    os.write(escritura, str(os.getpid()).encode())
    os.close(escritura)
    servidor.serve_forever()
    os._exit(0)
os.close(escritura)
os.wait()
otro = os.read(lectura, 32).decode()
with open(os.path.join(_datos, "otro.pid"), "w") as f:
    f.write(otro)
time.sleep(1)
"""


class Arranque(PruebaArranque):
    def test_panel_real_tras_la_apertura_log_que_crece_y_cierre_sin_servidor(self):
        app = self.app()
        datos = os.path.join(self.tmp, "datos")
        ruta_log = os.path.join(datos, "logs", "app-servidor.log")
        log = self.vigilar(ruta_log)
        z, traza, _ = self.arrancar(app, "primera", datos=datos)
        ventana = self.ventana(z)

        t_ready = traza.esperar("evento ready")
        t_pagina = traza.esperar("carga empezada principal " + PAGINA)
        t_entrega = traza.esperar("evaluar principal window.__zeltoDestino = ")
        self.assertIsNotNone(t_entrega, z.traza())
        puerto = puerto_entregado(z.traza())
        panel = f"http://127.0.0.1:{puerto}/"
        self.assertIn(f'evaluar principal window.__zeltoDestino = "{panel}"; window.entrar && window.entrar()\n',
                      z.traza())
        t_listo = log.esperar("Panel de Zelto en " + panel)
        t_navegacion = traza.esperar("navegacion allow " + panel)
        t_peticion = log.esperar(" GET / 200")
        self.assertTrue(traza.esperar("carga confirmada principal " + panel), z.traza())
        self.assertIsNotNone(t_listo, log.texto())
        self.assertIsNotNone(t_navegacion, z.traza())
        self.assertIsNotNone(t_peticion, log.texto())
        print(f"\nfrom the splash page's start: server listening {t_listo - t_pagina:.3f} s, hand-off "
              f"{t_entrega - t_pagina:.3f} s, navigation {t_navegacion - t_pagina:.3f} s, "
              f"panel request {t_peticion - t_pagina:.3f} s", flush=True)

        traza_texto = z.traza()
        self.assertLess(traza_texto.index("carga confirmada principal " + PAGINA),
                        traza_texto.index("carga confirmada principal " + panel))
        # The opening plays to its end however early the server was there, then the
        # page fades for 450 ms and leaves.
        for t in (t_navegacion, t_peticion):
            self.assertGreaterEqual(t - t_pagina, 1.9)
        self.assertLessEqual(t_peticion - max(t_pagina + 1.9, t_entrega), 1.25)

        # Five seconds after the hand-off the window is on the panel: nothing more.
        t_direccion = traza.esperar("direccion principal ", 10)
        self.assertIsNotNone(t_direccion, z.traza())
        self.assertIn("direccion principal " + panel + "\n", z.traza())
        self.assertGreaterEqual(t_direccion - t_ready, 5.0)
        self.assertLessEqual(t_direccion - t_entrega, 6.0)
        time.sleep(1)
        self.assertNotIn("navegar principal", z.traza())
        self.assertEqual(log.cuantas(" GET / 200"), 1, log.texto())

        servidores = procesos_con(f"zelto.web.servidor --puerto {puerto}")
        self.assertEqual(len(servidores), 1)
        codigo, segundos = self.cerrar(z, ventana)
        self.assertEqual(codigo, 0, z.traza())
        print(f"closed in {segundos:.3f} s", flush=True)
        self.assertFalse(vivo(servidores[0]))
        self.assertEqual(procesos_con(f"zelto.web.servidor --puerto {puerto}"), [])
        with open(ruta_log, encoding="utf-8") as f:
            primero = f.read()
        self.assertIn("Panel de Zelto detenido.", primero)

        # A second run with the same data folder appends to the same log; started
        # while the first run's connections still sit in TIME_WAIT, it keeps the port,
        # and with it the panel's origin.
        self.assertEqual(puerto, 8790, "something else held 8790 before the first run")
        self.assertIn("06", estados_tcp(puerto), "the first run left nothing in TIME_WAIT")
        inicio = time.monotonic()
        z2, traza2, _ = self.arrancar(app, "segunda", datos=datos)
        ventana2 = self.ventana(z2)
        self.assertTrue(log.esperar(" GET / 200", desde=inicio), log.texto())
        self.assertEqual(puerto_entregado(z2.traza()), puerto, z2.traza())
        codigo, _ = self.cerrar(z2, ventana2)
        self.assertEqual(codigo, 0, z2.traza())
        with open(ruta_log, encoding="utf-8") as f:
            segundo = f.read()
        self.assertTrue(segundo.startswith(primero), segundo)
        self.assertEqual(segundo.count("Panel de Zelto en http://127.0.0.1:"), 2, segundo)
        self.assertEqual(segundo.count(" GET / 200\n"), 2, segundo)
        self.assertEqual(segundo.count("Panel de Zelto detenido."), 2, segundo)

    def test_sin_el_script_de_la_pagina_el_supervisor_lleva_la_ventana_al_panel(self):
        app = self.app()
        datos = os.path.join(self.tmp, "datos")
        log = self.vigilar(os.path.join(datos, "logs", "app-servidor.log"))
        z, traza, _ = self.arrancar(app, datos=datos, entorno={"SHELL_SIN_SCRIPTS_DE_PAGINA": "1"})
        ventana = self.ventana(z)

        t_ready = traza.esperar("evento ready")
        t_entrega = traza.esperar("evaluar principal window.__zeltoDestino = ")
        self.assertIsNotNone(t_entrega, z.traza())
        panel = f"http://127.0.0.1:{puerto_entregado(z.traza())}/"
        t_direccion = traza.esperar("direccion principal " + PAGINA, 10)
        t_navegar = traza.esperar("navegar principal " + panel, 5)
        self.assertIsNotNone(t_direccion, z.traza())
        self.assertIsNotNone(t_navegar, z.traza())
        self.assertGreaterEqual(t_navegar - t_ready, 5.0)
        self.assertLessEqual(t_navegar - t_entrega, 6.5)
        self.assertLessEqual(t_direccion, t_navegar)
        print(f"\nthe supervisor navigated {t_navegar - t_entrega:.3f} s after the hand-off", flush=True)

        # The page never left by itself: the panel's one request comes after that.
        t_peticion = log.esperar(" GET / 200")
        self.assertIsNotNone(t_peticion, log.texto())
        self.assertGreaterEqual(t_peticion, t_navegar - 0.05)
        self.assertTrue(traza.esperar("carga confirmada principal " + panel), z.traza())
        time.sleep(0.5)
        self.assertEqual(log.cuantas(" GET / 200"), 1, log.texto())
        self.assertEqual(z.traza().count("navegar principal"), 1)

        codigo, _ = self.cerrar(z, ventana)
        self.assertEqual(codigo, 0, z.traza())

    def test_otro_programa_que_escucha_en_el_puerto_no_es_el_servidor(self):
        app = self.app(servidor=SERVIDOR_QUE_DELEGA)
        z, traza, datos = self.arrancar(app)
        ventana = self.ventana(z)
        propio = leer_servidor(datos)
        self.assertIsNotNone(propio, z.traza())
        ruta_pid = os.path.join(datos, "otro.pid")
        # The listener is nobody's child here: it is killed at the end whatever happens.
        self.limpiezas.append(lambda: matar_anotado(ruta_pid))
        registro = self.vigilar(os.path.join(datos, "otro.log"))

        # The other program accepts connections the whole time, but the server the
        # program started is what must listen: its end is the failure to report.
        linea = script_de_fallo("El servidor se ha cerrado al arrancar (exit code: 0).",
                                "Detalles en " + os.path.join(datos, "logs", "app-servidor.log"))
        self.assertTrue(traza.esperar(linea), z.traza())
        with open(ruta_pid) as f:
            otro = int(f.read())
        self.assertTrue(vivo(otro))
        self.assertEqual(propio["argv"][:1], ["--puerto"])
        time.sleep(1)
        self.assertNotIn("__zeltoDestino", z.traza())
        self.assertNotIn("navegacion allow http:", z.traza())
        self.assertEqual(registro.cuantas("peticion"), 0, registro.texto())

        codigo, _ = self.cerrar(z, ventana)
        self.assertEqual(codigo, 0, z.traza())
        self.assertTrue(vivo(otro))

    def test_cerrar_la_ventana_mientras_el_servidor_arranca(self):
        app = self.app(servidor=SERVIDOR_LENTO)
        z, traza, datos = self.arrancar(app)
        ventana = self.ventana(z)
        servidor = leer_servidor(datos)
        self.assertIsNotNone(servidor, z.traza())
        self.assertTrue(vivo(servidor["pid"]))
        self.assertLess(time.monotonic() - servidor["inicio"], 2.5, "too late to close before it listens")

        codigo, segundos = self.cerrar(z, ventana)
        print(f"\nclosed in {segundos:.3f} s", flush=True)
        self.assertEqual(codigo, 0, z.traza())
        traza_texto = z.traza()
        self.assertIn("evento exit\n", traza_texto)
        antes_de_cerrar = traza_texto[:traza_texto.index("evento exit-requested")]
        self.assertNotIn("__zeltoDestino", antes_de_cerrar)
        self.assertFalse(vivo(servidor["pid"]))
        self.assertEqual(procesos_con(os.path.join(app, "python")), [])


if __name__ == "__main__":
    unittest.main()
