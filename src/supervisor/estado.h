#pragma once
// The managed application state and the running server it holds.
#include <condition_variable>
#include <mutex>
#include <optional>

#include "src/supervisor/servidor.h"

// Created empty at start-up and kept in the shell's state store for the whole run.
struct Estado {
  std::mutex cerrojo;
  std::optional<Servidor> servidor;  // guarded by `cerrojo`
  // Servers taken out by a stop that has not finished yet. The exit path waits for
  // this to reach zero, so the program never ends while its server still runs.
  int paradas_en_curso = 0;  // guarded by `cerrojo`
  std::condition_variable parada_terminada;
};
