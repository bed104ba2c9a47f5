#pragma once
// Threads with an explicit stack size, on Win32 and POSIX.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sistema {

// What each system keeps for a started thread.
struct EstadoHilo {
  std::uintptr_t manejador = 0;  // HANDLE or pthread_t
};

// A started thread: join it with `unir` or let it go with `soltar`.
class Hilo {
public:
  Hilo() = default;
  explicit Hilo(std::unique_ptr<EstadoHilo> estado);
  Hilo(Hilo&&) noexcept;
  Hilo& operator=(Hilo&&) noexcept;
  ~Hilo();  // a thread never joined nor let go is let go

  EstadoHilo* estado() const { return estado_.get(); }
  std::unique_ptr<EstadoHilo> soltar_estado() { return std::move(estado_); }

private:
  std::unique_ptr<EstadoHilo> estado_;
};

// Starts `cuerpo` on a new thread whose stack reserves `pila` bytes. The name, when
// given, is what debuggers show. Fails with the system error text.
std::expected<Hilo, std::string> crear_hilo(std::size_t pila, std::optional<std::string> nombre,
                                            std::function<void()> cuerpo);

// Waits until the thread ends.
std::expected<void, std::string> unir(Hilo hilo);

// Lets the thread run on its own: nobody waits for it.
void soltar(Hilo hilo);

}  // namespace sistema
