#pragma once
// Readiness: waiting until the stored server accepts connections.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "plataforma/sistema/proceso.h"
#include "src/supervisor/estado.h"

// Tries a connection to 127.0.0.1 at `puerto` (at most 300 ms a try, 200 ms apart)
// until one succeeds while the listener there is the stored server process's own, the
// stored server's process ends, or `limite` has passed since the call (tested before
// each try). Fails with the text for the splash page.
std::expected<void, std::string> esperar_servidor(Estado& estado, std::uint16_t puerto,
                                                  std::chrono::milliseconds limite = std::chrono::seconds(45));

// "exit code: 1", "exit code: 0xc0000005" (top bit set), or for a POSIX child
// killed by a signal "signal: 9 (SIGKILL)".
std::string texto_estado_salida(const sistema::Salida& salida);

// The signal's short name, such as "SIGKILL", or empty when it has none.
std::string nombre_senal(int senal);
