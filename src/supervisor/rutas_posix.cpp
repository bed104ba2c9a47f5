#include "src/supervisor/rutas.h"

// The bundled runtime is a virtual environment here.
std::filesystem::path ruta_interprete(const std::filesystem::path& base) {
  return anadir_nombre(anadir_nombre(anadir_nombre(base, "python"), "bin"), "python3");
}
