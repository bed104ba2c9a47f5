#pragma once
// Downloads: saved in the Downloads folder under a name that overwrites nothing.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "plataforma/shell/ventana.h"

struct Pendientes {
  std::mutex cerrojo;
  std::map<std::string, std::filesystem::path> rutas;  // address text -> chosen path
};

struct ContextoDescargas {
  std::optional<std::filesystem::path> descargas;
  std::shared_ptr<Pendientes> pendientes;
};

bool al_descargar(ContextoDescargas& contexto, const shell::Ventana& vista, shell::EventoDescarga& evento);
