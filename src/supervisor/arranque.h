#pragma once
// The server's launch with its log.
#include <cstdint>
#include <expected>
#include <string>

#include "src/supervisor/estado.h"
#include "src/supervisor/rutas.h"

// Checks the interpreter, creates the logs folder, opens the log for appending, starts
// the server on `puerto` and stores it in `estado`. Fails with the text shown on the
// splash page; on failure nothing is stored and no process is left.
std::expected<void, std::string> arrancar_servidor(Estado& estado, const Rutas& rutas, std::uint16_t puerto);
