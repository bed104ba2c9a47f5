#include "src/main/navegacion.h"

bool al_navegar(std::uint16_t, const url::Url&) { return true; }

shell::RespuestaVentana al_pedir_ventana(const url::Url&, shell::CaracteristicasVentana) {
  return shell::RespuestaVentana::Denegar;
}
