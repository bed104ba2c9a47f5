// Zelto: a window that shows a splash page, starts the local panel server and
// hands the window over to it.
#include <optional>

#include "plataforma/shell/app.h"
#include "plataforma/shell/guardia.h"
#include "plataforma/sistema/fatal.h"
#include "plataforma/sistema/hilo.h"
#include "src/context/contexto.h"
#include "src/main/programa.h"
#include "src/main/segunda_instancia.h"
#include "src/supervisor/estado.h"

namespace {

constexpr std::size_t kPilaContexto = 8 * 1024 * 1024;

}  // namespace

int main() {
  shell::Constructor constructor;
  // The single-copy guard, the only plugin, goes here, before anything else is set.
  constructor.plugin(shell::guardia_instancia(al_segunda_instancia));
  constructor.gestionar(std::make_shared<Estado>());
  constructor.al_preparar(al_preparar);

  // The context is built on a thread with a large stack; nothing else runs meanwhile.
  shell::Recursos recursos = recursos_embebidos();
  std::optional<shell::Contexto> contexto;
  auto hilo = sistema::crear_hilo(kPilaContexto, "zelto-contexto",
                                  [&contexto, recursos] { contexto = hilo_contexto(recursos); });
  if (!hilo) sistema::fatal("unable to create thread with 8MiB stack: " + hilo.error());
  if (auto r = sistema::unir(std::move(*hilo)); !r) sistema::fatal(r.error());

  auto app = constructor.construir(std::move(*contexto));
  if (!app) sistema::fatal("no se pudo iniciar Zelto: " + app.error().depuracion());
  app->ejecutar(al_evento);
}
