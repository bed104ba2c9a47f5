/*
 * Starts Winsock 2.2 once per process, however many threads call iniciar_winsock, and calls fatal
 * with the error text if startup fails.
 */
#include <winsock2.h>

#include <mutex>

#include "plataforma/sistema/error.h"
#include "plataforma/sistema/fatal.h"
#include "plataforma/sistema/red_interno.h"

namespace sistema {

void iniciar_winsock() {
  static std::once_flag una_vez;
  std::call_once(una_vez, [] {
    WSADATA datos;
    if (int e = WSAStartup(MAKEWORD(2, 2), &datos); e != 0)
      fatal("WSAStartup: " + texto_error(static_cast<std::uint32_t>(e)));
  });
}

}  // namespace sistema
