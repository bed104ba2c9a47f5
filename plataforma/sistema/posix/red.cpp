#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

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

namespace sistema {
namespace {

// The inodes of the sockets among the process's descriptors.
std::expected<std::set<unsigned long>, std::string> sockets_de(std::uint32_t pid) {
  std::string carpeta = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = ::opendir(carpeta.c_str());
  if (d == nullptr) return std::unexpected(texto_ultimo_error());
  std::set<unsigned long> inodos;
  while (dirent* e = ::readdir(d)) {
    char destino[64];
    ssize_t n = ::readlinkat(::dirfd(d), e->d_name, destino, sizeof destino - 1);
    if (n <= 0) continue;
    destino[n] = '\0';
    unsigned long inodo = 0;
    if (std::sscanf(destino, "socket:[%lu]", &inodo) == 1) inodos.insert(inodo);
  }
  ::closedir(d);
  return inodos;
}

// The hex words of /proc/net/tcp{,6}: each 32-bit group is the address's bytes as a
// host-order number, so copying the number back gives them in their order.
bool leer_direccion(const char* hex, bool v6, std::array<std::uint8_t, 16>& direccion) {
  std::size_t grupos = v6 ? 4 : 1;
  if (std::strlen(hex) != grupos * 8) return false;
  direccion = {};
  std::uint8_t* destino = direccion.data();
  if (!v6) {
    direccion[10] = direccion[11] = 0xFF;
    destino += 12;
  }
  for (std::size_t g = 0; g < grupos; ++g) {
    char trozo[9] = {};
    std::memcpy(trozo, hex + 8 * g, 8);
    std::uint32_t valor = static_cast<std::uint32_t>(std::strtoul(trozo, nullptr, 16));
    std::memcpy(destino + 4 * g, &valor, 4);
  }
  return true;
}

}  // namespace

std::expected<std::vector<Escuchante>, std::string> escuchantes(std::uint16_t puerto, std::uint32_t pid) {
  auto propios = sockets_de(pid);
  if (!propios) return std::unexpected(propios.error());
  std::vector<Escuchante> lista;
  for (bool v6 : {false, true}) {
    FILE* f = std::fopen(v6 ? "/proc/net/tcp6" : "/proc/net/tcp", "re");
    if (f == nullptr) {
      if (v6 && errno == ENOENT) continue;  // a system without IPv6
      return std::unexpected(texto_ultimo_error());
    }
    char linea[512];
    bool cabecera = true;
    while (std::fgets(linea, sizeof linea, f) != nullptr) {
      if (std::exchange(cabecera, false)) continue;
      // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
      char local[40];
      unsigned puerto_local = 0, estado = 0;
      unsigned long inodo = 0;
      if (std::sscanf(linea, " %*s %39[0-9A-Fa-f]:%x %*s %x %*s %*s %*s %*s %*s %lu", local, &puerto_local, &estado,
                      &inodo) != 4)
        continue;
      constexpr unsigned kEscuchando = 0x0A;
      if (estado != kEscuchando || puerto_local != puerto) continue;
      Escuchante e;
      if (!leer_direccion(local, v6, e.direccion)) continue;
      e.puerto = static_cast<std::uint16_t>(puerto_local);
      e.del_proceso = propios->contains(inodo);
      lista.push_back(e);
    }
    std::fclose(f);
  }
  return lista;
}

}  // namespace sistema
