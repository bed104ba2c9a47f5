#include "src/supervisor/supervisor.h"

#include "src/supervisor/estado.h"

void supervisar_servidor(ContextoSupervisor contexto) { (void)contexto; }

void parar_servidor(const shell::App& app) {
  auto& estado = app.estado<Estado>();
  std::optional<Servidor> servidor;
  {
    std::lock_guard bloqueo(estado.cerrojo);
    servidor.swap(estado.servidor);
  }
}
