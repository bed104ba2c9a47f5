#include "src/supervisor/esperar.h"

#include <cstdio>
#include <thread>

#include "plataforma/sistema/red.h"

namespace {

constexpr int kEsperaIntento = 300;  // ms
constexpr auto kPausa = std::chrono::milliseconds(200);

}  // namespace

std::string texto_estado_salida(const sistema::Salida& salida) {
  if (salida.senal) {
    std::string nombre = nombre_senal(*salida.senal);
    return "signal: " + std::to_string(*salida.senal) + (nombre.empty() ? "" : " (" + nombre + ")");
  }
  if ((salida.codigo & 0x80000000u) == 0) return "exit code: " + std::to_string(salida.codigo);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", salida.codigo);
  return std::string("exit code: 0x") + hex;
}

std::expected<void, std::string> esperar_servidor(Estado& estado, std::uint16_t puerto,
                                                  std::chrono::milliseconds limite) {
  const auto t0 = std::chrono::steady_clock::now();
  for (;;) {
    if (std::chrono::steady_clock::now() - t0 >= limite)
      return std::unexpected(std::string("El servidor no ha respondido a tiempo."));
    const bool conectado = sistema::probar_conexion(puerto, kEsperaIntento);

    std::optional<std::string> fallo;
    {
      // Held so that the server's pid stays its own while the system is asked.
      std::lock_guard bloqueo(estado.cerrojo);
      // Whatever accepted the connection is the server only if the listener is the
      // server process's own: the port was free when chosen and is named on the
      // server's command line, so another program, another user's too, may take it
      // first. That is no readiness: the wait goes on until the server listens, ends
      // or the time is up. A failed question counts as not the server's.
      if (conectado && estado.servidor) {
        auto lista = sistema::escuchantes(puerto, estado.servidor->hijo.pid());
        if (lista && sistema::solo_escucha_el_proceso(*lista, puerto)) return {};
      }
      // A failed question counts as a process still running.
      if (estado.servidor) {
        auto fin = sistema::consultar_salida(estado.servidor->hijo);
        if (fin && *fin)
          fallo = "El servidor se ha cerrado al arrancar (" + texto_estado_salida(**fin) + ").";
      }
    }
    if (fallo) return std::unexpected(*fallo);
    std::this_thread::sleep_for(kPausa);
  }
}
