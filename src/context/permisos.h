#pragma once
#include <map>
#include <string>

#include "plataforma/shell/contexto.h"

// The permission tables of the shell's built-in facilities, keyed by facility.
std::map<std::string, shell::TablaPermisos> tablas_permisos();
