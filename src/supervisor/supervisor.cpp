/*
 * Runs the supervisor thread: it locates the server's paths, launches the server, then waits for
 * readiness and hands over the window; an earlier failure is reported on the splash page instead.
 */
#include "src/supervisor/supervisor.h"

#include "src/supervisor/arranque.h"
#include "src/supervisor/entrega.h"
#include "src/supervisor/estado.h"
#include "src/supervisor/rutas.h"

void supervisar_servidor(ContextoSupervisor contexto) {
  Estado& estado = contexto.app.estado<Estado>();
  auto rutas = localizar_rutas(contexto.app);
  if (!rutas) return informar_fallo(contexto, rutas.error());
  if (auto arranque = arrancar_servidor(estado, *rutas, contexto.puerto); !arranque)
    return informar_fallo(contexto, arranque.error());
  // Second half: readiness, then the hand-off or the failure report.
  entregar_panel(contexto, estado);
}
