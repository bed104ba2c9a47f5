#pragma once
// The process environment: reading one variable and building a child's environment.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sistema {

// Text as the system keeps it: UTF-16 on Windows, bytes on POSIX.
using TextoNativo = std::filesystem::path::string_type;

// UTF-8 text in the system's form.
TextoNativo nativo(std::string_view texto);

// The variable `nombre` of this process; absent when it is not set or cannot be read.
std::optional<TextoNativo> leer_variable(std::string_view nombre);

// Changes to this process's environment for a child: variables set, variables removed.
struct CambiosEntorno {
  std::vector<std::pair<std::string, TextoNativo>> fijar;
  std::vector<std::string> quitar;
};

// This process's environment at this moment with `cambios` applied, as "NAME=value"
// entries in the order the system wants them. Names compare as the system does:
// without regard to case on Windows (where the block is sorted that way and the
// "=C:" entries are kept), exactly on POSIX.
std::vector<TextoNativo> entorno_con_cambios(const CambiosEntorno& cambios);

}  // namespace sistema
