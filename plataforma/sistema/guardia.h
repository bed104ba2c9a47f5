#pragma once
// The single-copy guard's system objects: which copy runs, and the one message a new
// copy hands to the running one.
//
// Windows: a named mutex, a hidden guard window and WM_COPYDATA. POSIX: a lock file
// that every copy holds shared (the running copy took it exclusively first) and a
// Unix-domain socket in a folder only the user can reach, served on the GLib default
// main context.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sistema {

// The mark of a hand-over; a message with any other mark is answered and ignored.
inline constexpr std::uint32_t kMarcaTraspaso = 1542;

// The largest message the running copy accepts, in bytes. No command line or working
// folder a system can pass comes near it; anything larger is dropped unread.
inline constexpr std::size_t kLimiteTraspaso = 1024 * 1024;

enum class Papel {
  EnMarcha,   // the running copy: receives hand-overs until it lets go
  Traspaso,   // found the running copy: hands over and ends
  Ordinaria,  // found the guard taken but no running copy to reach: goes on alone
};

// What the running copy does with what arrives, on the UI thread.
struct Receptor {
  // Every message: its mark and its bytes as sent (the terminating zero included).
  std::function<void(std::uint64_t marca, std::string_view datos)> al_mensaje;
  // A connection dropped before a whole message arrived (POSIX only): too large,
  // too slow, cut short or not the user's own. Optional.
  std::function<void(const std::string& motivo)> al_descartar;
};

class Guardia {
public:
  struct Objetos;  // the system's handles, one kind per system

  Guardia();
  Guardia(Papel papel, std::string detalle, std::unique_ptr<Objetos> objetos);
  Guardia(Guardia&&) noexcept;
  Guardia& operator=(Guardia&&) noexcept;
  ~Guardia();  // lets go like soltar()

  Papel papel() const { return papel_; }
  // Why the guard took this role when it is not the plain one (for diagnostics).
  const std::string& detalle() const { return detalle_; }

  // Handing-over copy: sends `texto` (a zero byte is added) and returns once the
  // running copy has handled it, or, on POSIX, once it gave up waiting.
  void traspasar(std::string_view texto);

  // Running copy, at the exit event: releases the named objects so that the next
  // start becomes a running copy. Idempotent.
  void soltar();

private:
  Papel papel_ = Papel::Ordinaria;
  std::string detalle_;
  std::unique_ptr<Objetos> objetos_;
};

// Decides this copy's role for the application `identificador` and, for the running
// copy, starts receiving through `receptor`. Runs on the UI thread.
Guardia tomar_guardia(const std::string& identificador, Receptor receptor);

// The working folder as UTF-8; empty when it cannot be read or its name is not valid
// Unicode.
std::string carpeta_trabajo();

// The process's command line split into arguments, its program first, as UTF-8; what
// is not valid Unicode becomes U+FFFD.
std::vector<std::string> argumentos_proceso();

// POSIX only: the private folder that holds the lock and the socket. `xdg` (the value
// of XDG_RUNTIME_DIR, may be null) when set and absolute: it must be a folder of the
// user's closed to everyone else. Otherwise `base`/zelto-<uid>, `base` and it created
// 0700 when missing, and refused unless it is a real folder of the user's closed to
// others. The guard passes the user's cache folder ($XDG_CACHE_HOME or ~/.cache) as
// `base`: a folder of the user's own, never a shared one like /tmp.
std::expected<std::filesystem::path, std::string> carpeta_guardia(const char* xdg,
                                                                  const std::filesystem::path& base);

}  // namespace sistema
