#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "plataforma/sistema/error.h"
#include "plataforma/sistema/red.h"

namespace sistema {

Escucha::~Escucha() {
  if (socket_ >= 0) ::close(static_cast<int>(socket_));
}

std::expected<Escucha, std::string> abrir_escucha(std::uint16_t puerto) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return std::unexpected(texto_ultimo_error());
  Escucha escucha(s);
  // Unlike Windows, a bind here fails over connections of an earlier run still in
  // TIME_WAIT; the option lets it through those and nothing else: a port with a
  // listener, or bound by a socket without the option, still refuses it.
  int si = 1;
  if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si) != 0) return std::unexpected(texto_ultimo_error());
  sockaddr_in direccion{};
  direccion.sin_family = AF_INET;
  direccion.sin_port = htons(puerto);
  direccion.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<sockaddr*>(&direccion), sizeof direccion) != 0)
    return std::unexpected(texto_ultimo_error());
  if (::listen(s, 128) != 0) return std::unexpected(texto_ultimo_error());
  return escucha;
}

std::optional<std::uint16_t> puerto_local(const Escucha& escucha) {
  alignas(sockaddr_storage) unsigned char buffer[128]{};
  socklen_t largo = sizeof buffer;
  auto* direccion = reinterpret_cast<sockaddr*>(buffer);
  if (::getsockname(static_cast<int>(escucha.socket()), direccion, &largo) != 0) return std::nullopt;
  if (direccion->sa_family == AF_INET)
    return ntohs(reinterpret_cast<sockaddr_in*>(buffer)->sin_port);
  if (direccion->sa_family == AF_INET6)
    return ntohs(reinterpret_cast<sockaddr_in6*>(buffer)->sin6_port);
  return std::nullopt;
}

}  // namespace sistema

namespace sistema {

bool probar_conexion(std::uint16_t puerto, int espera_ms) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) return false;
  sockaddr_in direccion{};
  direccion.sin_family = AF_INET;
  direccion.sin_port = htons(puerto);
  direccion.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool exito = false;
  if (::connect(s, reinterpret_cast<sockaddr*>(&direccion), sizeof direccion) == 0) {
    exito = true;
  } else if (errno == EINPROGRESS) {
    fd_set escritura, excepcion;
    FD_ZERO(&escritura);
    FD_ZERO(&excepcion);
    FD_SET(s, &escritura);
    FD_SET(s, &excepcion);
    timeval espera{espera_ms / 1000, (espera_ms % 1000) * 1000};
    int r = ::select(s + 1, nullptr, &escritura, &excepcion, &espera);
    if (r > 0) {
      // Linux reports a refused connect as writable too: the pending error decides.
      int error = 0;
      socklen_t largo = sizeof error;
      exito = ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &largo) == 0 && error == 0;
    }
  }
  ::close(s);
  return exito;
}

}  // namespace sistema
