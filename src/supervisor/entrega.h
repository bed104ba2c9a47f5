#pragma once
// The second half of the supervisor thread: readiness, hand-off, failure report.
#include <chrono>
#include <string>

#include "src/supervisor/estado.h"
#include "src/supervisor/supervisor.h"

// Shows `texto` on the splash page and stops the server, if one was stored.
void informar_fallo(ContextoSupervisor& contexto, const std::string& texto);

// Waits until the stored server accepts connections, then hands its address to the
// splash page, or reports why it did not. `respaldo` later the window is sent to the
// panel if it is still on the shell's own pages.
void entregar_panel(ContextoSupervisor& contexto, Estado& estado,
                    std::chrono::milliseconds respaldo = std::chrono::seconds(5));
