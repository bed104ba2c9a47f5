// UTS #46 ToASCII through the system's IdnToAscii (normaliz.dll).
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "plataforma/url/interno.h"

namespace url::interno {

std::optional<std::string> uts46_a_ascii(std::string_view dominio) {
  if (dominio.empty()) return std::nullopt;
  const int entrada = static_cast<int>(dominio.size());
  int anchos = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, dominio.data(), entrada,
                                   nullptr, 0);
  if (anchos <= 0) return std::nullopt;
  std::wstring unicode(static_cast<std::size_t>(anchos), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, dominio.data(), entrada, unicode.data(),
                      anchos);

  // No IDN_ALLOW_UNASSIGNED (unassigned code points are disallowed) and no
  // IDN_USE_STD3_ASCII_RULES (URLs do not apply STD3 rules): the closest the
  // system comes to nontransitional UTS #46 processing.
  const DWORD opciones = 0;
  int ascii = IdnToAscii(opciones, unicode.data(), anchos, nullptr, 0);
  if (ascii <= 0) return std::nullopt;
  std::wstring salida_ancha(static_cast<std::size_t>(ascii), L'\0');
  ascii = IdnToAscii(opciones, unicode.data(), anchos, salida_ancha.data(), ascii);
  if (ascii <= 0) return std::nullopt;

  std::string salida;
  salida.reserve(static_cast<std::size_t>(ascii));
  for (int i = 0; i < ascii; ++i) {
    wchar_t c = salida_ancha[static_cast<std::size_t>(i)];
    if (c >= 0x80) return std::nullopt;  // ToASCII never leaves non-ASCII behind
    salida.push_back(a_minuscula(static_cast<char>(c)));
  }
  return salida;
}

}  // namespace url::interno
