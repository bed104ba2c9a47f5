#pragma once
// The managed application state and the running server it holds.
#include <mutex>
#include <optional>

#include "src/supervisor/servidor.h"

// Created empty at start-up and kept in the shell's state store for the whole run.
struct Estado {
  std::mutex cerrojo;
  std::optional<Servidor> servidor;  // guarded by `cerrojo`
};
