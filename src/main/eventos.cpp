#include <variant>

#include "src/main/programa.h"
#include "src/supervisor/supervisor.h"

void al_evento(const shell::App& app, shell::Evento evento) {
  // Only the end of the loop matters: the exit request is never prevented and every
  // other event is dropped with its payload.
  if (std::holds_alternative<shell::Salida>(evento)) parar_servidor(app);
}
