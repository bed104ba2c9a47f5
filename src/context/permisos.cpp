/*
 * Returns an empty map, so no built-in facility has a permission table.
 */
#include "src/context/permisos.h"

std::map<std::string, shell::TablaPermisos> tablas_permisos() { return {}; }
