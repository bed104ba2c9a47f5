/*
 * Names POSIX signals with glibc's sigabbrev_np, prefixed with "SIG".
 */
#include <string.h>

#include "src/supervisor/esperar.h"

std::string nombre_senal(int senal) {
  const char* abreviatura = sigabbrev_np(senal);
  return abreviatura != nullptr ? std::string("SIG") + abreviatura : std::string();
}
