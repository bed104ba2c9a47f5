/*
 * Turns errno codes into text of the form "message (os error N)", and checks paths against
 * reparar_utf8.
 */
#include <cerrno>
#include <cstring>

#include "plataforma/sistema/error.h"
#include "plataforma/sistema/texto.h"

namespace sistema {

std::string texto_error(std::uint32_t codigo) {
  char buffer[256];
  // The GNU strerror_r returns the message, which may or may not be `buffer`.
  const char* mensaje = strerror_r(static_cast<int>(codigo), buffer, sizeof buffer);
  std::string texto(mensaje);
  while (!texto.empty() && std::strchr(" \t\n\f\r", texto.back()) != nullptr) texto.pop_back();
  return texto + " (os error " + std::to_string(codigo) + ")";
}

std::uint32_t ultimo_error() { return static_cast<std::uint32_t>(errno); }

std::string texto_ultimo_error() { return texto_error(ultimo_error()); }

std::string texto_ruta(const std::filesystem::path& ruta) { return reparar_utf8(ruta.native()); }

// A path counts as text only when reparar_utf8 leaves its bytes unchanged.
bool ruta_es_texto(const std::filesystem::path& ruta) { return reparar_utf8(ruta.native()) == ruta.native(); }

}  // namespace sistema
