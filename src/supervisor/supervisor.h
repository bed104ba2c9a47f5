#pragma once
// The supervisor thread's entry and the stop used at exit.
#include <cstdint>

#include "plataforma/shell/app.h"
#include "plataforma/shell/ventana.h"

// What the setup step hands to the supervisor thread, which owns it until it ends.
struct ContextoSupervisor {
  shell::App app;
  shell::Ventana ventana;
  std::uint16_t puerto;
};

// The body of the supervisor thread.
void supervisar_servidor(ContextoSupervisor contexto);

// Stops the server held in `Estado`, if any; never fails.
void parar_servidor(const shell::App& app);
