#pragma once
// The window's navigation and new-window policy.
#include <cstdint>

#include "plataforma/shell/ventana.h"

bool al_navegar(std::uint16_t puerto, const url::Url& direccion);

shell::RespuestaVentana al_pedir_ventana(const url::Url& direccion, shell::CaracteristicasVentana caracteristicas);
