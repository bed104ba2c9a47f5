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
