#pragma once
// Where the panel server's interpreter, code and data are.
#include <expected>
#include <filesystem>
#include <string>

#include "plataforma/shell/app.h"

struct Rutas {
  std::filesystem::path python;  // the interpreter that runs the server
  std::filesystem::path codigo;  // the server's working folder
  std::filesystem::path datos;   // the data folder; holds logs/app-servidor.log
};

// A pure lookup: the executable's folder, ZELTO_DATOS and the roaming data folder,
// read afresh on every call. Nothing is created or checked on disk. Fails with the
// path resolver's "unknown path".
std::expected<Rutas, std::string> localizar_rutas(const shell::App& app);

// `carpeta` and then `nombre` as one more path component: one separator between them,
// none doubled when the folder ends with one. Text, not path rules: a bare drive "C:"
// gives "C:\logs", never the drive-relative "C:logs".
std::filesystem::path anadir_nombre(const std::filesystem::path& carpeta, const std::filesystem::path& nombre);

// The interpreter inside the executable's folder.
std::filesystem::path ruta_interprete(const std::filesystem::path& base);
