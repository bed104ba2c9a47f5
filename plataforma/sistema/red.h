#pragma once
// Loopback TCP sockets: the listener used to choose the port.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace sistema {

// A listening socket on 127.0.0.1; closed when destroyed.
class Escucha {
public:
  explicit Escucha(std::intptr_t socket) : socket_(socket) {}
  Escucha(Escucha&& otra) noexcept : socket_(otra.socket_) { otra.socket_ = -1; }
  Escucha& operator=(Escucha&&) = delete;
  ~Escucha();

  std::intptr_t socket() const { return socket_; }

private:
  std::intptr_t socket_;
};

// Opens a TCP listener on 127.0.0.1 at `puerto` (0: the system picks one): a socket
// that child processes do not inherit, backlog 128. Windows sets no address-reuse
// option; POSIX sets SO_REUSEADDR, so that a port held only by connections in
// TIME_WAIT counts as free there too, as it does on Windows.
std::expected<Escucha, std::string> abrir_escucha(std::uint16_t puerto);

// The listener's local port as the system reports it; absent when the question fails
// or the address is neither IPv4 nor IPv6.
std::optional<std::uint16_t> puerto_local(const Escucha& escucha);

// One readiness try: a non-blocking connect to 127.0.0.1 at `puerto`, waiting at
// most `espera_ms` for it to complete. The socket is closed at once; nothing is sent.
bool probar_conexion(std::uint16_t puerto, int espera_ms);

// One listening TCP socket of this machine, as the system lists it.
struct Escuchante {
  std::array<std::uint8_t, 16> direccion{};  // IPv6; an IPv4 address as ::ffff:a.b.c.d
  std::uint16_t puerto = 0;
  // Whether it belongs to the process asked about; absent when the system does not say
  // whose it is (Wine 8 names no owner at all).
  std::optional<bool> del_proceso;
};

// The listening sockets at `puerto`, each marked with whether the process `pid` holds
// it: on Linux the socket is among the process's descriptors, on Windows the process is
// the one that bound it. Fails with the system error text.
std::expected<std::vector<Escuchante>, std::string> escuchantes(std::uint16_t puerto, std::uint32_t pid);

// Whether a connection to 127.0.0.1 at `puerto` reaches the process's own listener only:
// of the listeners it can reach (127.0.0.1, or every IPv4 address), at least one is the
// process's and none is anybody else's. One whose owner the system does not name counts
// as the process's: the connection is all there is to go by then.
bool solo_escucha_el_proceso(const std::vector<Escuchante>& lista, std::uint16_t puerto);

}  // namespace sistema
