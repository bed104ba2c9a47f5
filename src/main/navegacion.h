#pragma once
// The window's navigation and new-window policy.
#include <cstdint>

#include "plataforma/shell/ventana.h"

// What to do with one address: load it in the window or not, and whether to hand
// its serialization to the system's default handler.
struct Decision {
  bool permitir = false;
  bool abrir_fuera = false;
  friend bool operator==(const Decision&, const Decision&) = default;
};

// The navigation rules, first match wins: the shell's own pages, "about", the
// loopback panel at `puerto` (any scheme) load; other web and mail addresses go to
// the system; everything else is refused.
Decision decidir_navegacion(const url::Url& direccion, std::uint16_t puerto);

// A new window is never opened; web and mail addresses go to the system.
Decision decidir_ventana(const url::Url& direccion);

bool al_navegar(std::uint16_t puerto, const url::Url& direccion);

shell::RespuestaVentana al_pedir_ventana(const url::Url& direccion, shell::CaracteristicasVentana caracteristicas);
