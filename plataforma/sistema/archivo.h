#pragma once
// Files and folders: owned handles, the attribute check, folder creation and the
// append-only log.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace sistema {

// An owned file handle (a HANDLE on Windows, a descriptor on POSIX); closed when
// destroyed. Never inheritable unless a launch makes it so for one child.
class Manejador {
public:
  static constexpr std::intptr_t kNinguno = -1;

  Manejador() = default;
  explicit Manejador(std::intptr_t valor) : valor_(valor) {}
  Manejador(Manejador&& otro) noexcept : valor_(otro.soltar()) {}
  Manejador& operator=(Manejador&& otro) noexcept {
    if (this != &otro) {
      cerrar();
      valor_ = otro.soltar();
    }
    return *this;
  }
  Manejador(const Manejador&) = delete;
  Manejador& operator=(const Manejador&) = delete;
  ~Manejador() { cerrar(); }

  std::intptr_t valor() const { return valor_; }
  bool valido() const { return valor_ != kNinguno; }
  void cerrar();
  std::intptr_t soltar() {
    std::intptr_t v = valor_;
    valor_ = kNinguno;
    return v;
  }

private:
  std::intptr_t valor_ = kNinguno;
};

// Asks the file system for the attributes of `ruta`, following links. Fails with the
// system error text when there is nothing there or it cannot be read.
std::expected<void, std::string> comprobar_atributos(const std::filesystem::path& ruta);

// Creates the folder `ruta` and every missing folder above it, one at a time, so a
// failure carries the system's own code (a file in the way is "already exists").
// A folder that exists already is no failure. On POSIX the folders made are the
// user's alone (0700).
std::expected<void, std::string> crear_carpetas(const std::filesystem::path& ruta);

// Opens `ruta` for appending only (created when missing, never truncated), shared for
// reading, writing and deletion, not inheritable. Fails with the system error text.
// On POSIX a new file is the user's alone (0600), and the open never blocks: a path
// that is not a regular file fails with the text of ENXIO.
std::expected<Manejador, std::string> abrir_para_anadir(const std::filesystem::path& ruta);

// A second handle to the same open file, with the same access, not inheritable.
std::expected<Manejador, std::string> duplicar(const Manejador& original);

}  // namespace sistema
