// Pieces of the URL parser shared by its source files; not part of the interface.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace url::interno {

// Percent-encode sets as byte tables. Bytes of 0x80 and above are the UTF-8
// encoding of code points above U+007E, so every set encodes them.
enum Conjunto : std::uint8_t {
  conjunto_c0 = 1,
  conjunto_fragmento = 2,
  conjunto_consulta = 4,
  conjunto_consulta_especial = 8,
  conjunto_ruta = 16,
  conjunto_usuario = 32,
};

constexpr std::array<std::uint8_t, 256> construir_conjuntos() {
  std::array<std::uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    bool c0 = b < 0x20 || b > 0x7E;
    bool fragmento = c0 || b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
    bool consulta = c0 || b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
    bool consulta_especial = consulta || b == '\'';
    bool ruta = consulta || b == '?' || b == '^' || b == '`' || b == '{' || b == '}';
    bool usuario = ruta || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' ||
                   (b >= '[' && b <= '^') || b == '|';
    t[b] = (c0 ? conjunto_c0 : 0) | (fragmento ? conjunto_fragmento : 0) |
           (consulta ? conjunto_consulta : 0) |
           (consulta_especial ? conjunto_consulta_especial : 0) | (ruta ? conjunto_ruta : 0) |
           (usuario ? conjunto_usuario : 0);
  }
  return t;
}

inline constexpr std::array<std::uint8_t, 256> conjuntos = construir_conjuntos();

inline void codificar_byte(std::string& salida, unsigned char b) {
  static constexpr char hex[] = "0123456789ABCDEF";
  salida.push_back('%');
  salida.push_back(hex[b >> 4]);
  salida.push_back(hex[b & 0xF]);
}

// Appends `b`, percent-encoded when it is in `conjunto`.
inline void anadir_codificado(std::string& salida, unsigned char b, Conjunto conjunto) {
  if (conjuntos[b] & conjunto) {
    codificar_byte(salida, b);
  } else {
    salida.push_back(static_cast<char>(b));
  }
}

// Appends `texto`, runs of bytes outside `conjunto` in one piece each.
inline void anadir_codificado(std::string& salida, std::string_view texto, Conjunto conjunto) {
  const std::size_t n = texto.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t j = i;
    while (j < n && !(conjuntos[static_cast<unsigned char>(texto[j])] & conjunto)) ++j;
    salida.append(texto.data() + i, j - i);
    if (j < n) codificar_byte(salida, static_cast<unsigned char>(texto[j++]));
    i = j;
  }
}

inline void anadir_decimal(std::string& salida, std::uint32_t valor) {
  char cifras[10];
  int i = 10;
  do {
    cifras[--i] = static_cast<char>('0' + valor % 10);
    valor /= 10;
  } while (valor != 0);
  salida.append(cifras + i, static_cast<std::size_t>(10 - i));
}

constexpr bool es_alfa(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool es_digito(int c) { return c >= '0' && c <= '9'; }
constexpr bool es_hex(int c) { return es_digito(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
constexpr int valor_hex(int c) { return es_digito(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
constexpr char a_minuscula(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Appends the UTF-8 of the valid text in `bytes`, each ill-formed sequence
// replaced by U+FFFD the way a UTF-8 decoder does it (maximal subparts).
// When `sin_tab_ni_salto` is set, ASCII tab and newline are dropped as well.
void decodificar_utf8(std::string& salida, std::string_view bytes, bool sin_tab_ni_salto);

// True when `bytes` is well-formed UTF-8.
bool es_utf8_valido(std::string_view bytes);

// The host parser. Returns the serialised host, or std::nullopt on failure.
std::optional<std::string> analizar_anfitrion(std::string_view entrada, bool es_opaco);

// UTS #46 ToASCII with the options the URL Standard sets (CheckHyphens and
// VerifyDnsLength off, CheckBidi and CheckJoiners on, nontransitional), for a
// domain that holds non-ASCII code points. `dominio` is well-formed UTF-8.
// Implemented per system: ICU, or the Windows IDN functions.
std::optional<std::string> uts46_a_ascii(std::string_view dominio);

}  // namespace url::interno
