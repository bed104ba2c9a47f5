/*
 * Opens a TCP listener on loopback, reports its port, checks whether a loopback port accepts
 * connections within a time limit, and lists the system's listeners on a given port from both the
 * IPv4 and IPv6 tables. Escucha owns its socket and closes it when destroyed, so every early
 * return after it is built releases the socket. escuchantes writes IPv4 addresses in IPv4-mapped
 * IPv6 form so both families share one 16-byte address layout, and marks each listener by whether
 * its owning pid matches the pid passed in.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <cstring>

#include "plataforma/sistema/error.h"
#include "plataforma/sistema/red.h"
#include "plataforma/sistema/red_interno.h"

namespace sistema {

Escucha::~Escucha() {
  // -1 marks an Escucha that holds no socket.
  if (socket_ != -1) closesocket(static_cast<SOCKET>(socket_));
}

std::expected<Escucha, std::string> abrir_escucha(std::uint16_t puerto) {
  iniciar_winsock();
  // WSA_FLAG_NO_HANDLE_INHERIT keeps child processes from inheriting the listener;
  // WSA_FLAG_OVERLAPPED allows overlapped I/O on it.
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return std::unexpected(texto_error(static_cast<std::uint32_t>(WSAGetLastError())));
  // Wrapping the socket at once means the failure returns after bind or listen close it through
  // ~Escucha.
  Escucha escucha(static_cast<std::intptr_t>(s));
  sockaddr_in direccion{};
  direccion.sin_family = AF_INET;
  direccion.sin_port = htons(puerto);
  direccion.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<sockaddr*>(&direccion), sizeof direccion) != 0)
    return std::unexpected(texto_error(static_cast<std::uint32_t>(WSAGetLastError())));
  if (listen(s, 128) != 0)
    return std::unexpected(texto_error(static_cast<std::uint32_t>(WSAGetLastError())));
  return escucha;
}

std::optional<std::uint16_t> puerto_local(const Escucha& escucha) {
  // The buffer fits either address family; the family field decides which structure the port is
  // read from, and any other family gives no port.
  alignas(sockaddr_storage) unsigned char buffer[128]{};
  int largo = sizeof buffer;
  auto* direccion = reinterpret_cast<sockaddr*>(buffer);
  if (getsockname(static_cast<SOCKET>(escucha.socket()), direccion, &largo) != 0) return std::nullopt;
  if (direccion->sa_family == AF_INET)
    return ntohs(reinterpret_cast<sockaddr_in*>(buffer)->sin_port);
  if (direccion->sa_family == AF_INET6)
    return ntohs(reinterpret_cast<sockaddr_in6*>(buffer)->sin6_port);
  return std::nullopt;
}

}  // namespace sistema

namespace sistema {

bool probar_conexion(std::uint16_t puerto, int espera_ms) {
  iniciar_winsock();
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  sockaddr_in direccion{};
  direccion.sin_family = AF_INET;
  direccion.sin_port = htons(puerto);
  direccion.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool exito = false;
  u_long no_bloqueante = 1;
  // A non-blocking connect lets the wait be bounded by espera_ms; blocking mode is restored at
  // once because select works either way.
  if (ioctlsocket(s, FIONBIO, &no_bloqueante) == 0) {
    int r = connect(s, reinterpret_cast<sockaddr*>(&direccion), sizeof direccion);
    int error_conexion = r == 0 ? 0 : WSAGetLastError();
    u_long bloqueante = 0;
    ioctlsocket(s, FIONBIO, &bloqueante);
    if (r == 0) {
      exito = true;
    } else if (error_conexion == WSAEWOULDBLOCK) {
      fd_set escritura, excepcion;
      FD_ZERO(&escritura);
      FD_ZERO(&excepcion);
      FD_SET(s, &escritura);
      FD_SET(s, &excepcion);
      // For example espera_ms 2500 gives 2 seconds and 500000 microseconds.
      timeval espera{espera_ms / 1000, (espera_ms % 1000) * 1000};
      // Winsock ignores select's first argument; the socket turns writable when the connection
      // succeeds and lands in the exception set when it fails.
      int listos = select(0, nullptr, &escritura, &excepcion, &espera);
      if (listos > 0) {
        if (FD_ISSET(s, &escritura)) {
          exito = true;
        } else {
          int error = 0;
          int largo = sizeof error;
          // Reached only when just the exception set is marked; success still requires SO_ERROR to
          // read back as zero.
          exito = getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &largo) == 0 && error == 0;
        }
      }
    }
  }
  closesocket(s);
  return exito;
}

}  // namespace sistema

namespace sistema {
namespace {

// One of the system's listener tables: MIB_TCPTABLE_OWNER_PID or its IPv6 form.
std::expected<std::vector<char>, std::string> tabla(ULONG familia) {
  // Starts at 16 KiB and allows eight attempts, each resized to the reported size plus 4096 bytes
  // of slack.
  std::vector<char> datos(16 * 1024);
  for (int intento = 0; intento < 8; ++intento) {
    DWORD tamano = static_cast<DWORD>(datos.size());
    DWORD r = GetExtendedTcpTable(datos.data(), &tamano, FALSE, familia, TCP_TABLE_OWNER_PID_LISTENER, 0);
    if (r == NO_ERROR) return datos;
    if (r != ERROR_INSUFFICIENT_BUFFER) return std::unexpected(texto_error(r));
    // It may grow again before the next call.
    datos.resize(tamano + 4096);
  }
  // Every attempt found the table larger than the buffer, so the buffer error is reported.
  return std::unexpected(texto_error(ERROR_INSUFFICIENT_BUFFER));
}

// Three answers: nullopt when the owner is unknown, true when it is pid, false when it is another
// process.
std::optional<bool> de(DWORD dueno, std::uint32_t pid) {
  // 0 is no process's: the system does not say who bound it.
  if (dueno == 0) return std::nullopt;
  return dueno == pid;
}

}  // namespace

std::expected<std::vector<Escuchante>, std::string> escuchantes(std::uint16_t puerto, std::uint32_t pid) {
  std::vector<Escuchante> lista;
  auto v4 = tabla(AF_INET);
  if (!v4) return std::unexpected(v4.error());
  const auto* t4 = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(v4->data());
  for (DWORD i = 0; i < t4->dwNumEntries; ++i) {
    const auto& fila = t4->table[i];
    // The port sits in network order in the low 16 bits of the DWORD; truncating then ntohs gives
    // host order.
    if (ntohs(static_cast<u_short>(fila.dwLocalPort)) != puerto) continue;
    Escuchante e;
    // Bytes 10 and 11 set to 0xFF and the IPv4 address in bytes 12 to 15 form the IPv4-mapped IPv6
    // layout ::ffff:a.b.c.d.
    e.direccion[10] = e.direccion[11] = 0xFF;
    std::memcpy(e.direccion.data() + 12, &fila.dwLocalAddr, 4);  // network order, as in memory
    e.puerto = puerto;
    e.del_proceso = de(fila.dwOwningPid, pid);
    lista.push_back(e);
  }
  auto v6 = tabla(AF_INET6);
  // A failed IPv6 table fails the whole call, discarding the IPv4 rows already collected.
  if (!v6) return std::unexpected(v6.error());
  const auto* t6 = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(v6->data());
  for (DWORD i = 0; i < t6->dwNumEntries; ++i) {
    const auto& fila = t6->table[i];
    if (ntohs(static_cast<u_short>(fila.dwLocalPort)) != puerto) continue;
    Escuchante e;
    std::memcpy(e.direccion.data(), fila.ucLocalAddr, 16);
    e.puerto = puerto;
    e.del_proceso = de(fila.dwOwningPid, pid);
    lista.push_back(e);
  }
  return lista;
}

}  // namespace sistema
