#include "src/supervisor/rutas.h"

// The bundled runtime is a virtual environment here.
std::filesystem::path ruta_interprete(const std::filesystem::path& base) {
  return base / "python" / "bin" / "python3";
}
