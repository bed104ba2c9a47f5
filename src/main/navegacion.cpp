#include "src/main/navegacion.h"

#include <string_view>

#include "plataforma/sistema/abrir.h"

namespace {

// The scheme under which the shell serves its embedded pages.
constexpr std::string_view kEsquemaPropio = "zelto";

bool para_el_sistema(const url::Url& direccion) {
  const std::string& e = direccion.esquema();
  return e == "http" || e == "https" || e == "mailto";
}

void abrir_fuera(const url::Url& direccion) {
  // Nothing can be done about a refusal here: the window stays where it is anyway.
  (void)sistema::abrir_con_sistema(direccion.serializacion());
}

}  // namespace

Decision decidir_navegacion(const url::Url& direccion, std::uint16_t puerto) {
  if (direccion.esquema() == kEsquemaPropio) return {.permitir = true};
  if (direccion.esquema() == "about") return {.permitir = true};
  // The parser has already lower-cased the host and written any IPv4 form as
  // dotted decimal, so an exact comparison covers every way of spelling these two.
  const auto& anfitrion = direccion.anfitrion();
  if (anfitrion && (*anfitrion == "127.0.0.1" || *anfitrion == "localhost") && direccion.puerto() == puerto)
    return {.permitir = true};
  if (para_el_sistema(direccion)) return {.abrir_fuera = true};
  return {};
}

Decision decidir_ventana(const url::Url& direccion) { return {.abrir_fuera = para_el_sistema(direccion)}; }

bool al_navegar(std::uint16_t puerto, const url::Url& direccion) {
  const Decision d = decidir_navegacion(direccion, puerto);
  if (d.abrir_fuera) abrir_fuera(direccion);
  return d.permitir;
}

// The requested window's features are never read; they are released on return.
shell::RespuestaVentana al_pedir_ventana(const url::Url& direccion, shell::CaracteristicasVentana) {
  if (decidir_ventana(direccion).abrir_fuera) abrir_fuera(direccion);
  return shell::RespuestaVentana::Denegar;
}
