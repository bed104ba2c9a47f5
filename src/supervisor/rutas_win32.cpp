#include "src/supervisor/rutas.h"

std::filesystem::path ruta_interprete(const std::filesystem::path& base) { return base / "python" / "python.exe"; }
