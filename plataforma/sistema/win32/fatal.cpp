#include <windows.h>

#include <string>

#include "plataforma/sistema/fatal.h"

namespace sistema {

void fatal(std::string_view texto) {
  std::string linea(texto);
  linea += '\n';
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err != nullptr && err != INVALID_HANDLE_VALUE) {
    DWORD escritos = 0;
    WriteFile(err, linea.data(), static_cast<DWORD>(linea.size()), &escritos, nullptr);
  }
  // __fastfail(FAST_FAIL_FATAL_APP_EXIT): this mingw has no intrinsic, so raise it
  // by hand; the parent sees STATUS_STACK_BUFFER_OVERRUN (0xC0000409).
  __asm__ volatile("int $0x29" : : "c"(7) : "memory");
  __builtin_unreachable();
}

}  // namespace sistema
