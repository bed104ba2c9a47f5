#pragma once
// Loopback TCP sockets: the listener used to choose the port.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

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

}  // namespace sistema
