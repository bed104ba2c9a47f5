#pragma once
// What the shell is built from: configuration, embedded pages, window icon and the
// permission tables, all fixed when the program is built.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plataforma/shell/recursos.h"

namespace shell {

struct VersionSemantica {
  std::uint64_t mayor = 0;
  std::uint64_t menor = 0;
  std::uint64_t parche = 0;
  std::string previa;     // after "-"
  std::string metadatos;  // after "+"
};

// Parses "MAJOR.MINOR.PATCH[-pre][+build]"; absent when the text is not a version.
std::optional<VersionSemantica> analizar_version(std::string_view texto);

struct InfoPaquete {
  std::string nombre;
  VersionSemantica version;
  std::string autores;
  std::string descripcion;
  std::string nombre_paquete;
};

// Packaging settings for other systems: carried, read by nobody here.
struct AjustesMacos {
  std::string version_minima = "10.13";
  struct Dmg {
    std::uint32_t ancho = 660, alto = 400;
    std::int32_t app_x = 180, app_y = 170;
    std::int32_t aplicaciones_x = 480, aplicaciones_y = 170;
  } dmg;
};

struct AjustesOtrosPaquetes {
  std::string version_minima_ios = "15.0";
  std::string revision_rpm = "1";
  std::uint32_t version_minima_android = 24;
};

struct Configuracion {
  std::string nombre_producto;
  std::string version;
  std::string identificador;
  std::filesystem::path carpeta_paginas;
  std::vector<std::filesystem::path> iconos;
  std::vector<std::string> ventanas;              // windows the shell makes at start-up
  std::optional<std::string> politica_contenido;  // content-security policy
  std::vector<std::string> capacidades;
  AjustesMacos macos;
  AjustesOtrosPaquetes otros;
};

// An RGBA image, four bytes a pixel, rows from the top.
struct Imagen {
  std::vector<std::uint8_t> rgba;
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;
};

struct Permiso {
  std::string identificador;
  std::vector<std::string> comandos_permitidos;
  std::vector<std::string> comandos_denegados;
  std::optional<std::vector<std::string>> ambito_permitido;  // JSON values as text
};

struct ConjuntoPorDefecto {
  std::string identificador = "default";
  std::string descripcion;
  std::vector<std::string> permisos;
};

struct TablaPermisos {
  std::optional<ConjuntoPorDefecto> por_defecto;
  std::map<std::string, Permiso> permisos;  // ordered by the bytes of the identifier
};

// Which commands each window may call; built from the capabilities.
struct Concesiones {
  std::map<std::string, std::vector<std::string>> permitidos;  // command -> windows
  std::map<std::string, std::vector<std::string>> denegados;

  bool vacias() const { return permitidos.empty() && denegados.empty(); }
};

struct Contexto {
  Configuracion configuracion;
  Recursos recursos;
  std::optional<Imagen> icono;
  InfoPaquete paquete;
  std::map<std::string, TablaPermisos> tablas;  // ordered by the bytes of the key
  Concesiones concesiones;
};

}  // namespace shell
