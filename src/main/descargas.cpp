#include "src/main/descargas.h"

bool al_descargar(ContextoDescargas&, const shell::Ventana&, shell::EventoDescarga&) { return false; }
