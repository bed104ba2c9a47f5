#include <unistd.h>

#include <cstdlib>
#include <string>

#include "plataforma/sistema/fatal.h"

namespace sistema {

void fatal(std::string_view texto) {
  std::string linea(texto);
  linea += '\n';
  // write(2) directly: stdio buffers and locks may be in any state here.
  const char* p = linea.data();
  std::size_t resto = linea.size();
  while (resto > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, resto);
    if (n <= 0) break;
    p += n;
    resto -= static_cast<std::size_t>(n);
  }
  std::abort();
}

}  // namespace sistema
