#include "plataforma/shell/llamadas.h"

#include <algorithm>
#include <map>
#include <vector>

#include "plataforma/shell/interno.h"

namespace shell {
namespace {

// How much of a malformed message, or of a command in a trace line, is shown.
constexpr std::size_t kMaximoMostrado = 200;

bool concedida(const Concesiones& c, const std::string& comando, const std::string& ventana) {
  auto nombra = [&](const std::map<std::string, std::vector<std::string>>& mapa) {
    auto it = mapa.find(comando);
    return it != mapa.end() && std::ranges::find(it->second, ventana) != it->second.end();
  };
  return nombra(c.permitidos) && !nombra(c.denegados);
}

}  // namespace

std::string acortar(std::string texto) {
  if (texto.size() <= kMaximoMostrado) return texto;
  std::size_t corte = kMaximoMostrado;
  while (corte > 0 && (static_cast<unsigned char>(texto[corte]) & 0xC0) == 0x80) --corte;
  texto.resize(corte);
  return texto + "\u2026";
}

std::string rechazo_comando(const App* app, const std::string& etiqueta, const std::string& comando) {
  const std::optional<Contexto>* contexto = app != nullptr ? &app->interno().contexto : nullptr;
  if (contexto != nullptr && *contexto && concedida((*contexto)->concesiones, comando, etiqueta))
    // A grant would still find no command: the shell implements none for pages.
    return "Command " + comando + " not found";
  return "Command " + comando + " not allowed by ACL";
}

std::string rechazo_mensaje(std::string descrito) {
  return "Command " + acortar(std::move(descrito)) + " not allowed by ACL";
}

}  // namespace shell
