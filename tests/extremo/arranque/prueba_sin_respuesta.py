"""A server that never listens and never reads its input: 45 s after its start the
splash page says it did not answer in time, and the server is stopped, which for one
that ignores the end of its input means being killed 10 s later. The window stays."""

import os
import time
import unittest

from arranque_comun import (PROLOGO, RESERVAR_PUERTO, PruebaArranque, esperar, leer_servidor, procesos_con,
                            script_de_fallo, vivo)

SERVIDOR_MUDO = PROLOGO + RESERVAR_PUERTO + """
while True:
    time.sleep(3600)
"""


class SinRespuesta(PruebaArranque):
    def test_un_servidor_que_nunca_escucha(self):
        app = self.app(servidor=SERVIDOR_MUDO)
        z, traza, datos = self.arrancar(app)
        ventana = self.ventana(z)
        t_ready = traza.esperar("evento ready")
        servidor = leer_servidor(datos)
        self.assertIsNotNone(servidor, z.traza())
        pid = servidor["pid"]

        linea = script_de_fallo("El servidor no ha respondido a tiempo.",
                                "Detalles en " + os.path.join(datos, "logs", "app-servidor.log"))
        t_fallo = traza.esperar(linea, 60)
        self.assertIsNotNone(t_fallo, z.traza())
        # The server notes its start a little after the program stored it, so from
        # that note the 45 s may look a hair shorter; from the ready event never.
        print(f"\nfailure shown {t_fallo - servidor['inicio']:.3f} s after the server's start", flush=True)
        self.assertGreaterEqual(t_fallo - t_ready, 45.0)
        self.assertGreaterEqual(t_fallo - servidor["inicio"], 44.5)
        self.assertLessEqual(t_fallo - servidor["inicio"], 46.5)
        self.assertNotIn("__zeltoDestino", z.traza())

        # Its input is closed now; it pays no heed, so it is killed after 10 s.
        time.sleep(max(0.0, t_fallo + 8.0 - time.monotonic()))
        self.assertTrue(vivo(pid), "stopped before its 10 s were up")
        self.assertTrue(esperar(lambda: not vivo(pid), t_fallo + 12.5 - time.monotonic(), 0.05),
                        "still running 12.5 s after the failure report")
        print(f"server gone {time.monotonic() - t_fallo:.3f} s after the failure report", flush=True)
        self.assertEqual(procesos_con(os.path.join(app, "")), [z.proceso.pid])

        self.assertIsNone(z.proceso.poll(), z.traza())
        codigo, segundos = self.cerrar(z, ventana)
        self.assertEqual(codigo, 0, z.traza())
        # Nothing was left to stop.
        self.assertLess(segundos, 5.0)


if __name__ == "__main__":
    unittest.main()
