#include <chrono>
#include <thread>

#include "plataforma/sistema/proceso.h"
#include "src/supervisor/estado.h"
#include "src/supervisor/supervisor.h"

namespace {

constexpr auto kPlazo = std::chrono::seconds(10);
constexpr auto kPausa = std::chrono::milliseconds(100);

void detener(Servidor& servidor) {
  // The server sees the end of its standard input.
  servidor.entrada.reset();
  const auto t0 = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - t0 < kPlazo) {
    // A failed question counts as a server still running.
    if (auto fin = sistema::consultar_salida(servidor.hijo); fin && *fin) return;
    std::this_thread::sleep_for(kPausa);
  }
  // A failure here ("access denied" on Windows) means it has ended already; the wait
  // settles it either way.
  (void)sistema::terminar(servidor.hijo);
  (void)sistema::esperar(servidor.hijo);
}

}  // namespace

void parar_servidor(const shell::App& app, ParadaEnCurso en_curso) {
  Estado& estado = app.estado<Estado>();
  std::optional<Servidor> servidor;
  {
    std::unique_lock bloqueo(estado.cerrojo);
    servidor.swap(estado.servidor);
    if (!servidor) {
      // The wait gives the lock up while it sleeps.
      if (en_curso == ParadaEnCurso::Esperar)
        estado.parada_terminada.wait(bloqueo, [&] { return estado.paradas_en_curso == 0; });
      return;
    }
    ++estado.paradas_en_curso;
  }

  detener(*servidor);
  servidor.reset();  // released: handles closed

  {
    std::lock_guard bloqueo(estado.cerrojo);
    --estado.paradas_en_curso;
  }
  estado.parada_terminada.notify_all();
}
