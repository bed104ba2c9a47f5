#pragma once
// Child processes: launch with standard handles, exit query, termination, wait.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plataforma/sistema/archivo.h"
#include "plataforma/sistema/entorno.h"

namespace sistema {

// How a child ended. `codigo` is its 32-bit exit code; on POSIX a child killed by a
// signal has `senal` set and `codigo` 0.
struct Salida {
  std::uint32_t codigo = 0;
  std::optional<int> senal;
};

// A started child. Owns its process and main-thread handles on Windows, its pid on
// POSIX. Destroying it closes the handles and never stops the process.
class Proceso {
public:
  Proceso() = default;
  Proceso(std::intptr_t proceso, std::intptr_t hilo, std::uint32_t pid)
      : proceso_(proceso), hilo_(hilo), pid_(pid) {}
  Proceso(Proceso&& otro) noexcept;
  Proceso& operator=(Proceso&& otro) noexcept;
  Proceso(const Proceso&) = delete;
  Proceso& operator=(const Proceso&) = delete;
  ~Proceso() { liberar(); }

  bool valido() const { return pid_ != 0; }
  std::uint32_t pid() const { return pid_; }
  std::intptr_t proceso() const { return proceso_; }
  std::intptr_t hilo() const { return hilo_; }
  // The end once seen; POSIX reaps a child only once, so the answer is kept.
  std::optional<Salida>& fin() { return fin_; }

private:
  void liberar();

  std::intptr_t proceso_ = -1;
  std::intptr_t hilo_ = -1;
  std::uint32_t pid_ = 0;
  std::optional<Salida> fin_;
};

// A pipe; both ends not inheritable.
struct Tuberia {
  Manejador lectura;
  Manejador escritura;
};

std::expected<Tuberia, std::string> crear_tuberia();

// What to start.
struct Orden {
  std::filesystem::path programa;       // by its full path; no search
  std::vector<std::string> argumentos;  // UTF-8, after the program
  std::filesystem::path carpeta;        // working folder
  CambiosEntorno entorno;               // applied to this process's environment
  // The child's standard input, output and error: inherited by the child alone, and
  // closed here once the start has succeeded or failed.
  Manejador entrada;
  Manejador salida;
  Manejador error;
};

// Starts the child without a console window. Fails with the system error text; a
// working folder that cannot be entered fails the start, no child is left.
std::expected<Proceso, std::string> lanzar(Orden orden);

// Whether the child has ended, without waiting: its end, nothing while it runs, or
// the system error text when the question fails.
std::expected<std::optional<Salida>, std::string> consultar_salida(Proceso& proceso);

// Ends the child at once (Windows: exit code 1; POSIX: SIGKILL). A child already
// ended is no failure on POSIX; on Windows the system may answer "access denied".
std::expected<void, std::string> terminar(Proceso& proceso);

// Waits without a time limit until the child has ended.
std::expected<Salida, std::string> esperar(Proceso& proceso);

}  // namespace sistema
