/*
 * Converts between UTF-8 and UTF-16 through single code points: decodificar reads one scalar value
 * from UTF-8 and poner writes one back as one to four bytes. Overlong forms, surrogates and values
 * above U+10FFFF are rejected by narrowing the range allowed for the first continuation byte.
 * reparar_utf8 is that decode-then-encode round trip, and UTF-16 input pairs its surrogates by
 * hand.
 */
#include "plataforma/sistema/texto.h"

#include <cstdint>

namespace sistema {
namespace {

void poner(std::string& salida, char32_t c) {
  if (c < 0x80) {
    salida += static_cast<char>(c);
  } else if (c < 0x800) {
    salida += static_cast<char>(0xC0 | (c >> 6));
    salida += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    salida += static_cast<char>(0xE0 | (c >> 12));
    salida += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    salida += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    salida += static_cast<char>(0xF0 | (c >> 18));
    salida += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    salida += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    salida += static_cast<char>(0x80 | (c & 0x3F));
  }
}

constexpr char32_t kReemplazo = 0xFFFD;

// Decodes one code point at `i`, advancing it; invalid sequences give U+FFFD and
// advance past the maximal invalid prefix only.
char32_t decodificar(std::string_view b, std::size_t& i) {
  auto u = [&](std::size_t k) { return static_cast<std::uint8_t>(b[k]); };
  std::uint8_t c = u(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int resto;
  char32_t valor;
  // Range for the next continuation byte; only the first one is narrowed, e.g. after E0 it must be
  // A0..BF so nothing below U+0800 is encoded in three bytes, and after ED it stops at 9F to keep
  // out D800..DFFF.
  std::uint8_t bajo = 0x80, alto = 0xBF;
  // C0 and C1 could only start overlong forms, so they fall to the invalid case.
  if (c >= 0xC2 && c <= 0xDF) {
    resto = 1;
    valor = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    resto = 2;
    valor = c & 0x0F;
    if (c == 0xE0) bajo = 0xA0;
    if (c == 0xED) alto = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    resto = 3;
    valor = c & 0x07;
    if (c == 0xF0) bajo = 0x90;
    if (c == 0xF4) alto = 0x8F;
  } else {
    ++i;
    return kReemplazo;
  }
  ++i;
  for (int k = 0; k < resto; ++k) {
    // A bad or missing continuation byte is not consumed and starts the next decode: E2 41 gives
    // U+FFFD and then 'A'.
    if (i >= b.size() || u(i) < bajo || u(i) > alto) return kReemplazo;
    valor = (valor << 6) | (u(i) & 0x3F);
    ++i;
    bajo = 0x80;
    alto = 0xBF;
  }
  return valor;
}

}  // namespace

std::string reparar_utf8(std::string_view bytes) {
  std::string salida;
  salida.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) poner(salida, decodificar(bytes, i));
  return salida;
}

std::string utf8_de_utf16(std::u16string_view t) {
  std::string salida;
  salida.reserve(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    char32_t c = t[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (t[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReemplazo;
    }
    poner(salida, c);
  }
  return salida;
}

std::u16string utf16_de_utf8(std::string_view texto) {
  std::u16string salida;
  salida.reserve(texto.size());
  for (std::size_t i = 0; i < texto.size();) {
    char32_t c = decodificar(texto, i);
    // U+1F600 less 0x10000 is 0xF600: 0xF600 >> 10 = 0x3D gives D83D, and 0xF600 & 0x3FF = 0x200
    // gives DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      salida += static_cast<char16_t>(0xD800 + (c >> 10));
      salida += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      salida += static_cast<char16_t>(c);
    }
  }
  return salida;
}

}  // namespace sistema
