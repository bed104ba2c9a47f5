/*
 * Resolves the running executable's path and the user's known folders on Windows, reporting every
 * failure with the same fixed text.
 */
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <vector>

#include "plataforma/sistema/carpetas.h"

namespace sistema {
namespace {

// The failures here keep no system error text, only this.
const std::string kDesconocida = "unknown path";

std::expected<std::filesystem::path, std::string> conocida(REFKNOWNFOLDERID id) {
  PWSTR ruta = nullptr;
  HRESULT r = SHGetKnownFolderPath(id, 0, nullptr, &ruta);
  // The string is freed on failure as well, since the caller owns whatever the call set, and
  // CoTaskMemFree accepts null.
  if (r != S_OK) {
    CoTaskMemFree(ruta);
    return std::unexpected(kDesconocida);
  }
  std::filesystem::path salida(ruta);
  CoTaskMemFree(ruta);
  return salida;
}

}  // namespace

std::expected<std::filesystem::path, std::string> ruta_ejecutable() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::unexpected(kDesconocida);
    // A count equal to the buffer size means the path was cut off; the buffer doubles from
    // MAX_PATH, and the call gives up once a buffer of at least 32768 characters is still filled.
    if (n < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), n));
    if (buffer.size() >= 32768) return std::unexpected(kDesconocida);
    buffer.resize(buffer.size() * 2);
  }
}

std::expected<std::filesystem::path, std::string> carpeta_datos_itinerantes() {
  return conocida(FOLDERID_RoamingAppData);
}

std::expected<std::filesystem::path, std::string> carpeta_datos_locales() {
  return conocida(FOLDERID_LocalAppData);
}

std::expected<std::filesystem::path, std::string> carpeta_descargas() { return conocida(FOLDERID_Downloads); }

}  // namespace sistema
