#pragma once
// The running panel server.
#include <optional>

#include "plataforma/sistema/archivo.h"
#include "plataforma/sistema/proceso.h"

// Move-only. Letting one go is how it is released: its process and main-thread
// handles and `entrada` are closed; the process is never stopped or signalled.
struct Servidor {
  // The child: process and main-thread handles only. Its output and error go to the
  // log file, not to pipes of ours.
  sistema::Proceso hijo;
  // Our end of the child's standard-input pipe. Nothing is written to it; closing it
  // is how the server is asked to stop.
  std::optional<sistema::Manejador> entrada;
};
