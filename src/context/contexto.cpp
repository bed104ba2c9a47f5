/*
 * Assembles the shell's context from fixed product settings, the asset table it is handed, the
 * executable's window icon and the permission tables, and returns it by value. hilo_contexto only
 * forwards to generar_contexto, so both build the same context.
 */
#include "src/context/contexto.h"

#include "plataforma/sistema/fatal.h"
#include "src/context/icono.h"
#include "src/context/permisos.h"

shell::Contexto generar_contexto(shell::Recursos recursos) {
  shell::Contexto contexto;
  auto& c = contexto.configuracion;
  c.nombre_producto = "Zelto";
  c.version = "1.0.0";
  c.identificador = "com.zelto.escritorio";
  c.carpeta_paginas = "cargando";
  c.iconos = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
  // Everything else keeps the shell's defaults: no start-up windows, no content
  // policy, no capability.

  contexto.recursos = recursos;
  contexto.icono = cargar_icono_ventana();

  // The version literal is parsed before the package info is filled; a literal that does not parse
  // goes to sistema::fatal before *version is read.
  auto version = shell::analizar_version(c.version);
  if (!version) sistema::fatal("invalid package version: " + c.version);
  contexto.paquete = shell::InfoPaquete{
      .nombre = "Zelto",
      .version = *version,
      .autores = "",
      .descripcion = "Zelto como app de escritorio: arranca el panel local y lo muestra en su ventana",
      .nombre_paquete = "zelto-escritorio",
  };

  contexto.tablas = tablas_permisos();
  return contexto;
}

shell::Contexto hilo_contexto(shell::Recursos recursos) { return generar_contexto(recursos); }
