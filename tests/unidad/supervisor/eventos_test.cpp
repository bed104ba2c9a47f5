// The run-event callback stops the server at the exit event and at no other.
#include <gtest/gtest.h>

#include "src/main/programa.h"
#include "src/supervisor/arranque.h"
#include "tests/unidad/supervisor/ayuda.h"

namespace {

// Only the exit event may stop the server. Every other event is sent first, and the process is
// checked to be still running afterwards.
TEST(AlEvento, SoloLaSalidaSacaYParaElServidor) {
  prueba::Carpeta carpeta;
  shell::App app;
  app.gestionar(std::make_shared<Estado>());
  Estado& estado = app.estado<Estado>();
  Rutas rutas = prueba::preparar_rutas(carpeta.ruta());
  ASSERT_TRUE(arrancar_servidor(estado, rutas, 8790).has_value());
  std::uint32_t pid = 0;
  {
    std::lock_guard bloqueo(estado.cerrojo);
    // The pid is read under the lock now because the exit event empties `estado.servidor`, and the
    // pid is still needed afterwards to check that the process has ended.
    pid = estado.servidor->hijo.pid();
  }

  shell::SalidaPedida pedida;
  const std::vector<shell::Evento> otros = {
      pedida,
      shell::EventoVentana{"principal", shell::TipoEventoVentana::CierrePedido},
      shell::EventoVentana{"principal", shell::TipoEventoVentana::Destruida},
      shell::EventoWebview{"principal", "algo"},
      shell::Listo{},
      shell::Reanudado{},
      shell::EventosPrincipalesVaciados{},
      shell::EventoMenu{"menu"},
  };
  // Each non-exit event is sent three rounds over, so a handler that acted only on a repeated
  // event would also be caught.
  for (int vuelta = 0; vuelta < 3; ++vuelta)
    for (const auto& evento : otros) al_evento(app, evento);
  // `otros` holds a copy of `pedida`, yet the flag is read through `pedida`. The check therefore
  // relies on the copies sharing what `impedida` points to.
  EXPECT_FALSE(*pedida.impedida) << "the exit request is never refused";
  {
    std::lock_guard bloqueo(estado.cerrojo);
    EXPECT_TRUE(estado.servidor.has_value());
  }
  EXPECT_TRUE(prueba::sigue_vivo(pid));

  // The process checks follow with no wait, so the server must be gone by the time `al_evento`
  // returns.
  al_evento(app, shell::Salida{});
  {
    std::lock_guard bloqueo(estado.cerrojo);
    EXPECT_FALSE(estado.servidor.has_value());
  }
  EXPECT_FALSE(prueba::sigue_vivo(pid));
  EXPECT_EQ(prueba::hijos_vivos(), 0);
}

}  // namespace
