// Host parsing: domains (domain to ASCII), IPv4 and IPv6 addresses, opaque
// hosts, and their serialisation.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "plataforma/url/interno.h"

namespace url::interno {

namespace {

// U+0000, tab, LF, CR, space, # / : < > ? @ [ \ ] ^ |
constexpr bool es_prohibido_en_anfitrion(unsigned char c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// The forbidden host code points, C0 controls, "%" and U+007F.
constexpr bool es_prohibido_en_dominio(unsigned char c) {
  return es_prohibido_en_anfitrion(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- IPv6 ----------------------------------------------------------------

using Ipv6 = std::array<std::uint16_t, 8>;

// Pieces are stored in the order they are read, and compresion holds the piece index just after
// "::". When the input ends, the pieces read after it are swapped to the end of the array, leaving
// zeros in the gap.
std::optional<Ipv6> analizar_ipv6(std::string_view entrada) {
  Ipv6 direccion{};
  int indice = 0;
  std::optional<int> compresion;
  std::size_t p = 0;
  const std::size_t n = entrada.size();
  auto c = [&]() -> int { return p < n ? static_cast<unsigned char>(entrada[p]) : -1; };

  // Only a leading "::" may start the address; a single leading colon fails.
  if (c() == ':') {
    if (p + 1 >= n || entrada[p + 1] != ':') return std::nullopt;
    p += 2;
    ++indice;
    compresion = indice;
  }
  while (c() != -1) {
    // A ninth piece fails, and this is also how "::" together with eight more pieces is refused.
    if (indice == 8) return std::nullopt;
    if (c() == ':') {
      if (compresion) return std::nullopt;
      ++p;
      ++indice;
      compresion = indice;
      continue;
    }
    unsigned valor = 0;
    int longitud = 0;
    // At most four hex digits make a piece; a fifth, as in "12345", is left unread and fails below
    // as an unexpected character.
    while (longitud < 4 && es_hex(c())) {
      valor = valor * 0x10 + static_cast<unsigned>(valor_hex(c()));
      ++p;
      ++longitud;
    }
    if (c() == '.') {
      // An IPv4 address in the last two pieces.
      if (longitud == 0) return std::nullopt;
      p -= static_cast<std::size_t>(longitud);
      // An index above 6 leaves no room for the two pieces the IPv4 address fills.
      if (indice > 6) return std::nullopt;
      int vistos = 0;
      while (c() != -1) {
        int pieza = -1;
        if (vistos > 0) {
          if (c() == '.' && vistos < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!es_digito(c())) return std::nullopt;
        while (es_digito(c())) {
          int numero = c() - '0';
          if (pieza == -1) {
            pieza = numero;
          } else if (pieza == 0) {
            return std::nullopt;
          } else {
            pieza = pieza * 10 + numero;
          }
          if (pieza > 255) return std::nullopt;
          ++p;
        }
        // Two parts fill one piece, high byte first: "1.2" gives 0x0102.
        direccion[indice] = static_cast<std::uint16_t>(direccion[indice] * 0x100 + pieza);
        ++vistos;
        if (vistos == 2 || vistos == 4) ++indice;
      }
      if (vistos != 4) return std::nullopt;
      break;
    } else if (c() == ':') {
      ++p;
      // A colon that ends the input, as in "1:", fails.
      if (c() == -1) return std::nullopt;
    } else if (c() != -1) {
      return std::nullopt;
    }
    direccion[indice] = static_cast<std::uint16_t>(valor);
    ++indice;
  }
  // Example "::1": compresion is 1 and indice 2, so one swap moves piece 1 to piece 7, giving
  // seven zero pieces then 1.
  if (compresion) {
    int cambios = indice - *compresion;
    indice = 7;
    while (indice != 0 && cambios > 0) {
      std::swap(direccion[indice], direccion[*compresion + cambios - 1]);
      --indice;
      --cambios;
    }
  } else if (indice != 8) {
    // Without "::", all eight pieces must be present.
    return std::nullopt;
  }
  return direccion;
}

// mejor starts at 1 so a single zero piece is never compressed, and the strict comparison keeps
// the first of two equally long runs.
void serializar_ipv6(std::string& salida, const Ipv6& direccion) {
  // The first longest run of two or more zero pieces is compressed.
  int compresion = -1;
  int mejor = 1;
  for (int i = 0; i < 8;) {
    if (direccion[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && direccion[j] == 0) ++j;
    if (j - i > mejor) {
      mejor = j - i;
      compresion = i;
    }
    i = j;
  }
  static constexpr char hex[] = "0123456789abcdef";
  salida.push_back('[');
  // Zeros of the compressed run are skipped until a nonzero piece: 1:0:0:0:0:0:0:2 writes "1:",
  // then ":" for the run, then "2", giving "[1::2]".
  bool ignorar_cero = false;
  for (int i = 0; i < 8; ++i) {
    if (ignorar_cero && direccion[i] == 0) continue;
    ignorar_cero = false;
    if (compresion == i) {
      salida.append(i == 0 ? "::" : ":");
      ignorar_cero = true;
      continue;
    }
    unsigned v = direccion[i];
    bool escrito = false;
    // Leading zero nibbles are dropped but the last nibble is always written, so 0x0db8 gives
    // "db8" and 0 gives "0".
    for (int desplazamiento = 12; desplazamiento >= 0; desplazamiento -= 4) {
      unsigned d = (v >> desplazamiento) & 0xF;
      if (d != 0 || escrito || desplazamiento == 0) {
        salida.push_back(hex[d]);
        escrito = true;
      }
    }
    if (i != 7) salida.push_back(':');
  }
  salida.push_back(']');
}

// ---- IPv4 ----------------------------------------------------------------

// Values above 2^32 all stand for "too large".
constexpr std::uint64_t ipv4_tope = 1ull << 32;

// The IPv4 number parser: decimal, "0x" hexadecimal or "0" octal.
std::optional<std::uint64_t> analizar_numero_ipv4(std::string_view entrada) {
  // An empty part fails, but "0x" alone parses as 0 and a lone "0" stays decimal.
  if (entrada.empty()) return std::nullopt;
  int base = 10;
  if (entrada.size() >= 2 && entrada[0] == '0' && (entrada[1] == 'x' || entrada[1] == 'X')) {
    entrada.remove_prefix(2);
    base = 16;
  } else if (entrada.size() >= 2 && entrada[0] == '0') {
    entrada.remove_prefix(1);
    base = 8;
  }
  std::uint64_t valor = 0;
  for (char ch : entrada) {
    int c = static_cast<unsigned char>(ch);
    int d;
    if (base == 16) {
      if (!es_hex(c)) return std::nullopt;
      d = valor_hex(c);
    } else {
      // Digits 8 and 9 fail in octal, as in "08".
      if (!es_digito(c) || c - '0' >= base) return std::nullopt;
      d = c - '0';
    }
    valor = valor * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    // Clamping at 2^32 keeps long inputs from overflowing, and the clamped value is still above
    // every limit analizar_ipv4 allows.
    if (valor > ipv4_tope) valor = ipv4_tope;
  }
  return valor;
}

// Whether the host should be read as an IPv4 address: its last label, ignoring
// one trailing empty label, is all digits or parses as an IPv4 number.
bool termina_en_numero(std::string_view entrada) {
  if (!entrada.empty() && entrada.back() == '.') {
    if (entrada.size() == 1) return false;
    entrada.remove_suffix(1);
  }
  std::size_t punto = entrada.rfind('.');
  std::string_view ultima = punto == std::string_view::npos ? entrada : entrada.substr(punto + 1);
  // A host ending in "..", after one dot is dropped, has an empty last label and is not numeric.
  if (ultima.empty()) return false;
  bool solo_digitos = true;
  for (char c : ultima) solo_digitos = solo_digitos && es_digito(c);
  if (solo_digitos) return true;
  // Labels such as "0x1f" count as numbers too; "foo" does not.
  return analizar_numero_ipv4(ultima).has_value();
}

std::optional<std::uint32_t> analizar_ipv4(std::string_view entrada) {
  std::array<std::uint64_t, 4> numeros{};
  int cuantos = 0;
  if (!entrada.empty() && entrada.back() == '.') entrada.remove_suffix(1);
  // Splitting "" gives one empty part, which the number parser refuses.
  std::size_t inicio = 0;
  for (;;) {
    std::size_t punto = entrada.find('.', inicio);
    std::string_view parte = entrada.substr(inicio, punto == std::string_view::npos
                                                        ? std::string_view::npos
                                                        : punto - inicio);
    if (cuantos == 4) return std::nullopt;
    auto numero = analizar_numero_ipv4(parte);
    if (!numero) return std::nullopt;
    numeros[cuantos++] = *numero;
    if (punto == std::string_view::npos) break;
    inicio = punto + 1;
  }
  // Every part but the last must fit in one byte.
  for (int i = 0; i + 1 < cuantos; ++i) {
    if (numeros[i] > 255) return std::nullopt;
  }
  std::uint64_t ultimo = numeros[cuantos - 1];
  if (ultimo >= (1ull << (8 * (5 - cuantos)))) return std::nullopt;
  std::uint64_t ipv4 = ultimo;
  for (int i = 0; i + 1 < cuantos; ++i) ipv4 += numeros[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

void serializar_ipv4(std::string& salida, std::uint32_t direccion) {
  for (int i = 3; i >= 0; --i) {
    anadir_decimal(salida, (direccion >> (8 * i)) & 0xFF);
    if (i != 0) salida.push_back('.');
  }
}

// ---- Domains and opaque hosts --------------------------------------------

std::optional<std::string> analizar_anfitrion_opaco(std::string_view entrada) {
  // Only forbidden host code points fail; "%" is allowed here and left as written.
  for (char c : entrada) {
    if (es_prohibido_en_anfitrion(static_cast<unsigned char>(c))) return std::nullopt;
  }
  std::string salida;
  salida.reserve(entrada.size());
  // The C0 set encodes controls and every byte above 0x7E, so non-ASCII text is encoded byte by
  // byte.
  anadir_codificado(salida, entrada, conjunto_c0);
  return salida;
}

// A "%" not followed by two hex digits is copied as it stands; the result may be ill-formed UTF-8,
// which the caller checks.
std::string decodificar_porcentajes(std::string_view entrada) {
  std::string salida;
  salida.reserve(entrada.size());
  for (std::size_t i = 0; i < entrada.size(); ++i) {
    if (entrada[i] == '%' && i + 2 < entrada.size() && es_hex(entrada[i + 1]) &&
        es_hex(entrada[i + 2])) {
      salida.push_back(static_cast<char>(valor_hex(entrada[i + 1]) * 16 + valor_hex(entrada[i + 2])));
      i += 2;
    } else {
      salida.push_back(entrada[i]);
    }
  }
  return salida;
}

// Domain to ASCII with beStrict false.
std::optional<std::string> dominio_a_ascii(std::string_view dominio) {
  bool ascii = true;
  for (char c : dominio) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  std::string resultado;
  if (ascii) {
    // ASCII is only lower-cased. For labels without "xn--" that is all that
    // ToASCII does with these options; "xn--" labels are taken as written,
    // not decoded and checked, as the web-platform-tests data expects.
    resultado.resize(dominio.size());
    for (std::size_t i = 0; i < dominio.size(); ++i) resultado[i] = a_minuscula(dominio[i]);
  } else {
    auto r = uts46_a_ascii(dominio);
    if (!r) return std::nullopt;
    resultado = std::move(*r);
  }
  // An empty domain, such as one from an empty host, fails.
  if (resultado.empty()) return std::nullopt;
  // The check runs after decoding and conversion, so "%2F" decoded to "/" still fails.
  for (char c : resultado) {
    if (es_prohibido_en_dominio(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return resultado;
}

}  // namespace

namespace {

// Holds the result of reading one multi-byte UTF-8 sequence: how many bytes it covers and whether
// it is complete and well formed.
struct Secuencia {
  std::size_t largo;  // bytes read: the whole sequence, or its longest valid prefix
  bool valida;
};

// The multi-byte UTF-8 sequence that starts at `i` (bytes[i] >= 0x80). An invalid
// one covers its lead byte and the continuation bytes that still fit, so that the
// first byte that does not is read again on its own, as the WHATWG decoder does.
Secuencia leer_secuencia(std::string_view bytes, std::size_t i) {
  auto b = static_cast<unsigned char>(bytes[i]);
  int resto;
  unsigned char bajo = 0x80, alto = 0xBF;
  // These bounds narrow only the first continuation byte. After E0 it must be A0..BF and after F0
  // it must be 90..BF, which rules out overlong forms. After ED it may be at most 9F, which rules
  // out surrogates, and after F4 at most 8F, which stays below U+110000.
  if (b >= 0xC2 && b <= 0xDF) {
    resto = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    resto = 2;
    if (b == 0xE0) bajo = 0xA0;
    if (b == 0xED) alto = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    resto = 3;
    if (b == 0xF0) bajo = 0x90;
    if (b == 0xF4) alto = 0x8F;
  } else {
    // Bytes 80..C1 and F5..FF cannot start a sequence and cover just themselves.
    return {1, false};
  }
  std::size_t j = i + 1;
  int vistos = 0;
  while (vistos < resto && j < bytes.size()) {
    auto c = static_cast<unsigned char>(bytes[j]);
    if (c < bajo || c > alto) break;
    bajo = 0x80;
    alto = 0xBF;
    ++j;
    ++vistos;
  }
  // Example E0 80: 0x80 is below A0, so the sequence covers one byte and is invalid, and 0x80 is
  // then read on its own as a second invalid sequence.
  return {j - i, vistos == resto};
}

}  // namespace

bool es_utf8_valido(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    Secuencia s = leer_secuencia(bytes, i);
    if (!s.valida) return false;
    i += s.largo;
  }
  return true;
}

void decodificar_utf8(std::string& salida, std::string_view bytes, bool sin_tab_ni_salto) {
  static constexpr char reemplazo[] = "\xEF\xBF\xBD";
  for (std::size_t i = 0; i < bytes.size();) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      // With sin_tab_ni_salto set, tab, LF and CR are dropped rather than copied.
      if (!(sin_tab_ni_salto && (b == '\t' || b == '\n' || b == '\r'))) salida.push_back(bytes[i]);
      ++i;
      continue;
    }
    Secuencia s = leer_secuencia(bytes, i);
    if (s.valida)
      salida.append(bytes.data() + i, s.largo);
    else
      salida.append(reemplazo, 3);
    i += s.largo;
  }
}

std::optional<std::string> analizar_anfitrion(std::string_view entrada, bool es_opaco) {
  if (!entrada.empty() && entrada.front() == '[') {
    // A "[" needs a matching "]" at the end, and the text between them must be IPv6.
    if (entrada.size() < 2 || entrada.back() != ']') return std::nullopt;
    auto direccion = analizar_ipv6(entrada.substr(1, entrada.size() - 2));
    if (!direccion) return std::nullopt;
    std::string salida;
    // 41 bytes is the longest result: eight four-digit pieces, seven colons and two brackets.
    salida.reserve(41);
    serializar_ipv6(salida, *direccion);
    return salida;
  }
  // Opaque hosts skip percent-decoding, domain conversion and the IPv4 check.
  if (es_opaco) return analizar_anfitrion_opaco(entrada);

  // Most hosts are ASCII without percent signs and need no decoding.
  bool simple = true;
  for (char c : entrada) simple = simple && static_cast<unsigned char>(c) < 0x80 && c != '%';
  std::optional<std::string> ascii;
  std::string bytes;
  if (simple) {
    ascii = dominio_a_ascii(entrada);
  } else if (bytes = decodificar_porcentajes(entrada); es_utf8_valido(bytes)) {
    ascii = dominio_a_ascii(bytes);
  } else {
    // Ill-formed decoded bytes get each bad sequence replaced by U+FFFD before conversion; the 8
    // extra bytes allow for replacements longer than the bytes they replace.
    std::string dominio;
    dominio.reserve(bytes.size() + 8);
    decodificar_utf8(dominio, bytes, false);
    ascii = dominio_a_ascii(dominio);
  }
  if (!ascii) return std::nullopt;
  if (termina_en_numero(*ascii)) {
    auto direccion = analizar_ipv4(*ascii);
    if (!direccion) return std::nullopt;
    ascii->clear();
    serializar_ipv4(*ascii, *direccion);
  }
  return ascii;
}

}  // namespace url::interno
