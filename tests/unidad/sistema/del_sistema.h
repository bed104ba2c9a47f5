#pragma once
// The system error text as the system itself words a code, built here from strerror or
// FormatMessageW, not by the code under test: the message, trailing white space
// removed, then " (os error N)"; for a code without a message, "OS Error N (...)".
#include <cstdint>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include <cwchar>
#else
#include <cstring>
#endif

namespace prueba {

#ifdef _WIN32
// FormatMessageW's answer for `pedido`, written as the text for `codigo`: from the
// system's table, after `modulo`'s when one is given.
inline std::string del_sistema(std::uint32_t pedido, std::uint32_t codigo, HMODULE modulo = nullptr) {
  DWORD banderas = FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM | (modulo ? FORMAT_MESSAGE_FROM_HMODULE : 0);
  wchar_t mensaje[2048];
  DWORD n = FormatMessageW(banderas, modulo, pedido, 0, mensaje, 2048, nullptr);
  if (n == 0)
    return "OS Error " + std::to_string(codigo) + " (FormatMessageW() returned error " +
           std::to_string(GetLastError()) + ")";
  while (n > 0 && std::wcschr(L" \t\n\f\r", mensaje[n - 1]) != nullptr) --n;
  int largo = WideCharToMultiByte(CP_UTF8, 0, mensaje, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  std::string texto(static_cast<std::size_t>(largo), '\0');
  WideCharToMultiByte(CP_UTF8, 0, mensaje, static_cast<int>(n), texto.data(), largo, nullptr, nullptr);
  return texto + " (os error " + std::to_string(codigo) + ")";
}

inline std::string del_sistema(std::uint32_t codigo) { return del_sistema(codigo, codigo); }
#else
inline std::string del_sistema(std::uint32_t codigo) {
  return std::strerror(static_cast<int>(codigo)) + (" (os error " + std::to_string(codigo) + ")");
}
#endif

}  // namespace prueba
