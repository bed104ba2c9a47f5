/*
 * Reads single variables and builds a child's environment: the current entries, less any named in
 * fijar or quitar, then every fijar pair appended as name=value.
 */
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "plataforma/sistema/entorno.h"

extern char** environ;

namespace sistema {

TextoNativo nativo(std::string_view texto) { return TextoNativo(texto); }

std::optional<TextoNativo> leer_variable(std::string_view nombre) {
  const char* valor = std::getenv(std::string(nombre).c_str());
  if (valor == nullptr) return std::nullopt;
  return TextoNativo(valor);
}

std::vector<TextoNativo> entorno_con_cambios(const CambiosEntorno& cambios) {
  // A name in fijar is dropped from the inherited list, so it appears once; for example, PATH in
  // fijar replaces the inherited PATH.
  auto cambiada = [&](std::string_view nombre) {
    return std::any_of(cambios.fijar.begin(), cambios.fijar.end(), [&](const auto& f) { return f.first == nombre; }) ||
           std::any_of(cambios.quitar.begin(), cambios.quitar.end(), [&](const auto& q) { return q == nombre; });
  };
  std::vector<TextoNativo> entradas;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entrada(*e);
    // An entry with no '=' gets npos from find, so the whole entry counts as its name.
    std::string_view nombre = entrada.substr(0, entrada.find('='));
    if (!cambiada(nombre)) entradas.emplace_back(entrada);
  }
  for (const auto& [nombre, valor] : cambios.fijar) entradas.push_back(nombre + "=" + valor);
  return entradas;
}

}  // namespace sistema
