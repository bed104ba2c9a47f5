#include "src/supervisor/entrega.h"

// Placeholders until readiness and the page scripts are in.
void informar_fallo(ContextoSupervisor& contexto, const std::string& texto) {
  (void)texto;
  parar_servidor(contexto.app, ParadaEnCurso::NoEsperar);
}

void entregar_panel(ContextoSupervisor& contexto, Estado& estado) {
  (void)contexto;
  (void)estado;
}
