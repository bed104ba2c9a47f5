/*
 * Locates the bundled interpreter at base\python\python.exe on Windows.
 */
#include "src/supervisor/rutas.h"

std::filesystem::path ruta_interprete(const std::filesystem::path& base) { return anadir_nombre(anadir_nombre(base, "python"), "python.exe"); }
