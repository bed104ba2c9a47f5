// What the file system takes as a download's name, on Windows.
#include <windows.h>

#include <algorithm>

#include "src/main/descargas.h"

std::size_t largo_maximo_nombre(const std::filesystem::path& carpeta) {
  DWORD componente = 255;
  wchar_t volumen[MAX_PATH];
  DWORD maximo = 0;
  if (GetVolumePathNameW(carpeta.c_str(), volumen, MAX_PATH) &&
      GetVolumeInformationW(volumen, nullptr, 0, nullptr, &maximo, nullptr, nullptr, 0) && maximo > 0)
    componente = maximo;
  // The webview writes through paths that may not pass MAX_PATH: folder, separator,
  // name and the final NUL must fit.
  const std::size_t usado = carpeta.native().size() + 1;
  const std::size_t por_ruta = usado < MAX_PATH - 1 ? MAX_PATH - 1 - usado : 0;
  return std::min<std::size_t>(componente, por_ruta);
}

std::filesystem::path::string_type clave_en_disco(const std::filesystem::path& ruta) {
  std::wstring texto = ruta.native();
  // Win32 drops the trailing dots and spaces of a path's last name.
  while (!texto.empty() && (texto.back() == L'.' || texto.back() == L' ')) texto.pop_back();
  if (texto.empty()) return texto;
  // Without LCMAP_LINGUISTIC_CASING the mapping follows the file system's rules.
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, texto.data(), static_cast<int>(texto.size()),
                              nullptr, 0, nullptr, nullptr, 0);
  if (n <= 0) return texto;
  std::wstring mayusculas(static_cast<std::size_t>(n), L'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, texto.data(), static_cast<int>(texto.size()), mayusculas.data(),
                n, nullptr, nullptr, 0);
  return mayusculas;
}
