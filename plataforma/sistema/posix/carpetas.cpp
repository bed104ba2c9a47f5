#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "plataforma/sistema/carpetas.h"
#include "plataforma/sistema/error.h"

namespace sistema {
namespace {

const std::string kDesconocida = "unknown path";

std::expected<std::filesystem::path, std::string> casa() {
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') return std::filesystem::path(h);
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/')
    return std::filesystem::path(pw->pw_dir);
  return std::unexpected(kDesconocida);
}

std::expected<std::filesystem::path, std::string> datos_xdg() {
  // The XDG rules: only an absolute value counts.
  if (const char* d = std::getenv("XDG_DATA_HOME"); d != nullptr && d[0] == '/') return std::filesystem::path(d);
  auto c = casa();
  if (!c) return c;
  return *c / ".local" / "share";
}

}  // namespace

std::expected<std::filesystem::path, std::string> ruta_ejecutable() {
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(kDesconocida);
    if (static_cast<std::size_t>(n) < buffer.size()) return std::filesystem::path(std::string(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
}

std::expected<std::filesystem::path, std::string> carpeta_datos_itinerantes() { return datos_xdg(); }

std::expected<std::filesystem::path, std::string> carpeta_datos_locales() { return datos_xdg(); }

std::expected<std::filesystem::path, std::string> carpeta_descargas() {
  // GLib reads user-dirs.dirs afresh only once per process; that is what the
  // desktop does too.
  const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (d == nullptr || d[0] != '/') return std::unexpected(kDesconocida);
  // Without a DOWNLOAD entry GLib may answer with the home folder itself; that is
  // not a Downloads folder.
  auto c = casa();
  if (c && std::filesystem::path(d) == *c) return std::unexpected(kDesconocida);
  return std::filesystem::path(d);
}

}  // namespace sistema
