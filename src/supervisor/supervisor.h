#pragma once
// The supervisor thread's entry and the server's stop.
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

// What a stop does when it finds nothing because another call is stopping the server
// at that moment.
enum class ParadaEnCurso {
  Esperar,    // the exit path: the program must not end before its server has
  NoEsperar,  // the supervisor: return at once
};

// Stops the server held in `Estado`, if any: closes its input, gives it 10 s to end,
// then terminates it. Never fails. Of two calls at once, the first to take the
// server out stops it.
void parar_servidor(const shell::App& app, ParadaEnCurso en_curso = ParadaEnCurso::Esperar);
