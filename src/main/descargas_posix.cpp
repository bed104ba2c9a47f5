// What the file system takes as a download's name, on POSIX.
#include <limits.h>
#include <unistd.h>

#include "src/main/descargas.h"

std::size_t largo_maximo_nombre(const std::filesystem::path& carpeta) {
  // Unknown when the folder is not there yet or the system will not say.
  const long largo = pathconf(carpeta.c_str(), _PC_NAME_MAX);
  return largo > 0 ? static_cast<std::size_t>(largo) : NAME_MAX;
}

std::filesystem::path::string_type clave_en_disco(const std::filesystem::path& ruta) { return ruta.native(); }
