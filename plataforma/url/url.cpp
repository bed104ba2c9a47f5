// The basic URL parser as a state machine, one case per state, in the order
// and with the names the URL Standard gives them, and the URL serializer.
//
// The machine reads bytes. Input is well-formed UTF-8 by the time it runs (ill-
// formed sequences are replaced first), and every decision the states take
// is about ASCII code points, so reading the bytes of a non-ASCII code point
// one by one and percent-encoding each is the same as UTF-8 percent-encoding
// the code point.
#include "plataforma/url/url.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plataforma/url/interno.h"

namespace url {

using namespace interno;

namespace {

constexpr int fin = -1;  // the EOF code point

enum class Estado : std::uint8_t {
  inicio_esquema,                     // scheme start state
  esquema,                            // scheme state
  sin_esquema,                        // no scheme state
  especial_relativa_o_autoridad,      // special relative or authority state
  ruta_o_autoridad,                   // path or authority state
  relativa,                           // relative state
  barra_relativa,                     // relative slash state
  barras_autoridad_especial,          // special authority slashes state
  ignorar_barras_autoridad_especial,  // special authority ignore slashes state
  autoridad,                          // authority state
  anfitrion,                          // host state
  puerto,                             // port state
  archivo,                            // file state
  barra_archivo,                      // file slash state
  anfitrion_archivo,                  // file host state
  inicio_ruta,                        // path start state
  ruta,                               // path state
  ruta_opaca,                         // opaque path state
  consulta,                           // query state
  fragmento,                          // fragment state
};

// Bytes that end a run of plain input in a state. States copy such runs in
// one piece, which is the same as taking their bytes one at a time.
enum Parada : std::uint8_t {
  parada_autoridad = 1,      // @ / ? #
  parada_anfitrion = 2,      // : [ ] / ? #
  parada_ruta = 4,           // / ? #
  parada_consulta = 8,       // #
  parada_ruta_opaca = 16,    // ? # space
  parada_especial = 32,      // \ ends the authority, host and path of special URLs
};

constexpr std::array<std::uint8_t, 256> construir_paradas() {
  std::array<std::uint8_t, 256> t{};
  for (unsigned char c : std::string_view("@/?#")) t[c] |= parada_autoridad;
  for (unsigned char c : std::string_view(":[]/?#")) t[c] |= parada_anfitrion;
  for (unsigned char c : std::string_view("/?#")) t[c] |= parada_ruta;
  t['#'] |= parada_consulta;
  for (unsigned char c : std::string_view("?# ")) t[c] |= parada_ruta_opaca;
  t['\\'] |= parada_especial;
  return t;
}

constexpr std::array<std::uint8_t, 256> paradas = construir_paradas();

// Where the run of bytes from `p` that holds none of `parada` ends. Callers
// pass the byte after the current one, which they take whatever it is (a ":"
// between brackets is plain host text, though it ends runs elsewhere).
std::ptrdiff_t fin_de_tramo(const char* s, std::ptrdiff_t p, std::ptrdiff_t n, unsigned parada) {
  while (p < n && !(paradas[static_cast<unsigned char>(s[p])] & parada)) ++p;
  return p;
}

constexpr bool es_caracter_esquema(int c) {
  return es_alfa(c) || es_digito(c) || c == '+' || c == '-' || c == '.';
}

// A Windows drive letter: an ASCII letter then ":" or "|".
bool es_letra_unidad(std::string_view s) {
  return s.size() == 2 && es_alfa(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

// The text starts with a Windows drive letter that is followed by nothing or
// by one of / \ ? #.
bool empieza_con_letra_unidad(std::string_view s) {
  if (s.size() < 2 || !es_letra_unidad(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool es_punto_codificado(std::string_view s) {
  return s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] == 'e' || s[2] == 'E');
}

// "." or "%2e", case-insensitively.
bool es_segmento_punto(std::string_view s) {
  return (s.size() == 1 && s[0] == '.') || es_punto_codificado(s);
}

// "..", ".%2e", "%2e." or "%2e%2e", case-insensitively.
bool es_segmento_dos_puntos(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s[0] == '.' && s[1] == '.';
    case 4:
      return (s[0] == '.' && es_punto_codificado(s.substr(1))) ||
             (s[3] == '.' && es_punto_codificado(s.substr(0, 3)));
    case 6:
      return es_punto_codificado(s.substr(0, 3)) && es_punto_codificado(s.substr(3));
    default:
      return false;
  }
}

}  // namespace

class Analizador {
 public:
  static std::optional<Url> analizar(std::string_view entrada, const Url* base);

 private:
  using Tipo = Url::Tipo;

  static Tipo tipo_de(std::string_view esquema) {
    switch (esquema.size()) {
      case 2:
        if (esquema == "ws") return Tipo::ws;
        break;
      case 3:
        if (esquema == "ftp") return Tipo::ftp;
        if (esquema == "wss") return Tipo::wss;
        break;
      case 4:
        if (esquema == "http") return Tipo::http;
        if (esquema == "file") return Tipo::file;
        break;
      case 5:
        if (esquema == "https") return Tipo::https;
        break;
      default:
        break;
    }
    return Tipo::otro;
  }

  static std::optional<std::uint16_t> puerto_por_defecto(Tipo tipo) {
    switch (tipo) {
      case Tipo::ftp: return 21;
      case Tipo::http: case Tipo::ws: return 80;
      case Tipo::https: case Tipo::wss: return 443;
      default: return std::nullopt;
    }
  }

  // A file URL whose path is just a normalised drive letter ("/C:") keeps it.
  static bool ruta_es_letra_unidad(const Url& u) {
    return u.ruta_.size() == 3 && es_alfa(static_cast<unsigned char>(u.ruta_[1])) &&
           u.ruta_[2] == ':';
  }

  // Shorten a URL's path: drop its last segment.
  static void acortar_ruta(Url& u) {
    if (u.tipo_ == Tipo::file && ruta_es_letra_unidad(u)) return;
    std::size_t barra = u.ruta_.rfind('/');
    if (barra != std::string::npos) u.ruta_.resize(barra);
  }

  static void serializar(Url& u);
};

std::optional<Url> analizar(std::string_view entrada, const Url* base) {
  return Analizador::analizar(entrada, base);
}

std::optional<Url> Analizador::analizar(std::string_view entrada, const Url* base) {
  // Leading and trailing C0 controls and spaces go.
  std::size_t desde = 0, hasta = entrada.size();
  while (desde < hasta && static_cast<unsigned char>(entrada[desde]) <= 0x20) ++desde;
  while (hasta > desde && static_cast<unsigned char>(entrada[hasta - 1]) <= 0x20) --hasta;
  entrada = entrada.substr(desde, hasta - desde);

  // Tabs and newlines go everywhere; ill-formed UTF-8 becomes U+FFFD. Most
  // input needs neither, and is read where it lies.
  bool tab_o_salto = false, no_ascii = false;
  for (char ch : entrada) {
    auto b = static_cast<unsigned char>(ch);
    if (b <= '\r' || b >= 0x80) {
      tab_o_salto |= (b == '\t' || b == '\n' || b == '\r');
      no_ascii |= b >= 0x80;
    }
  }
  std::string limpia;
  if (tab_o_salto || (no_ascii && !es_utf8_valido(entrada))) {
    limpia.reserve(entrada.size() + 16);
    decodificar_utf8(limpia, entrada, true);
    entrada = limpia;
  }

  Url url;
  std::string buffer;
  buffer.reserve(entrada.size());
  bool arroba_vista = false, entre_corchetes = false, contrasena_vista = false;
  Estado estado = Estado::inicio_esquema;

  const char* const s = entrada.data();
  const auto n = static_cast<std::ptrdiff_t>(entrada.size());
  std::ptrdiff_t p = 0;
  // "remaining starts with x": the code point after the pointer is x.
  auto sigue = [&](char x) { return p + 1 < n && s[p + 1] == x; };
  auto desde_puntero = [&]() {
    return p < n ? std::string_view(s + p, static_cast<std::size_t>(n - p)) : std::string_view();
  };

  for (;;) {
    const int c = p < n ? static_cast<unsigned char>(s[p]) : fin;
    // In special URLs a backslash ends what a slash ends.
    const unsigned especial_parada = url.especial() ? parada_especial : 0;
    switch (estado) {
      case Estado::inicio_esquema:
        if (es_alfa(c)) {
          buffer.push_back(a_minuscula(static_cast<char>(c)));
          estado = Estado::esquema;
        } else {
          estado = Estado::sin_esquema;
          --p;
        }
        break;

      case Estado::esquema:
        if (es_caracter_esquema(c)) {
          std::ptrdiff_t q = p + 1;
          while (q < n && es_caracter_esquema(static_cast<unsigned char>(s[q]))) ++q;
          for (; p < q; ++p) buffer.push_back(a_minuscula(s[p]));
          --p;
        } else if (c == ':') {
          url.esquema_ = buffer;
          url.tipo_ = tipo_de(buffer);
          buffer.clear();
          if (url.tipo_ == Tipo::file) {
            estado = Estado::archivo;
          } else if (url.especial() && base != nullptr && base->esquema_ == url.esquema_) {
            estado = Estado::especial_relativa_o_autoridad;
          } else if (url.especial()) {
            estado = Estado::barras_autoridad_especial;
          } else if (sigue('/')) {
            estado = Estado::ruta_o_autoridad;
            ++p;
          } else {
            url.ruta_opaca_ = true;
            estado = Estado::ruta_opaca;
          }
        } else {
          // Not a scheme after all: start over without one.
          buffer.clear();
          estado = Estado::sin_esquema;
          p = -1;
        }
        break;

      case Estado::sin_esquema:
        if (base == nullptr || (base->ruta_opaca_ && c != '#')) return std::nullopt;
        if (base->ruta_opaca_ && c == '#') {
          url.esquema_ = base->esquema_;
          url.tipo_ = base->tipo_;
          url.ruta_ = base->ruta_;
          url.ruta_opaca_ = true;
          url.consulta_ = base->consulta_;
          url.fragmento_.emplace();
          estado = Estado::fragmento;
        } else if (base->tipo_ != Tipo::file) {
          estado = Estado::relativa;
          --p;
        } else {
          estado = Estado::archivo;
          --p;
        }
        break;

      case Estado::especial_relativa_o_autoridad:
        if (c == '/' && sigue('/')) {
          estado = Estado::ignorar_barras_autoridad_especial;
          ++p;
        } else {
          estado = Estado::relativa;
          --p;
        }
        break;

      case Estado::ruta_o_autoridad:
        if (c == '/') {
          estado = Estado::autoridad;
        } else {
          estado = Estado::ruta;
          --p;
        }
        break;

      case Estado::relativa:
        url.esquema_ = base->esquema_;
        url.tipo_ = base->tipo_;
        if (c == '/' || (url.especial() && c == '\\')) {
          estado = Estado::barra_relativa;
        } else {
          url.usuario_ = base->usuario_;
          url.contrasena_ = base->contrasena_;
          url.anfitrion_ = base->anfitrion_;
          url.puerto_ = base->puerto_;
          url.ruta_ = base->ruta_;
          url.consulta_ = base->consulta_;
          if (c == '?') {
            url.consulta_.emplace();
            estado = Estado::consulta;
          } else if (c == '#') {
            url.fragmento_.emplace();
            estado = Estado::fragmento;
          } else if (c != fin) {
            url.consulta_.reset();
            acortar_ruta(url);
            estado = Estado::ruta;
            --p;
          }
        }
        break;

      case Estado::barra_relativa:
        if (url.especial() && (c == '/' || c == '\\')) {
          estado = Estado::ignorar_barras_autoridad_especial;
        } else if (c == '/') {
          estado = Estado::autoridad;
        } else {
          url.usuario_ = base->usuario_;
          url.contrasena_ = base->contrasena_;
          url.anfitrion_ = base->anfitrion_;
          url.puerto_ = base->puerto_;
          estado = Estado::ruta;
          --p;
        }
        break;

      case Estado::barras_autoridad_especial:
        if (c == '/' && sigue('/')) {
          estado = Estado::ignorar_barras_autoridad_especial;
          ++p;
        } else {
          estado = Estado::ignorar_barras_autoridad_especial;
          --p;
        }
        break;

      case Estado::ignorar_barras_autoridad_especial:
        if (c != '/' && c != '\\') {
          estado = Estado::autoridad;
          --p;
        }
        break;

      case Estado::autoridad:
        if (c == '@') {
          // Everything before the last "@" is credentials; an earlier "@"
          // belongs to them. (The Standard prepends "%40" to the buffer;
          // appending it to the part being filled is the same, in linear time.)
          if (arroba_vista) (contrasena_vista ? url.contrasena_ : url.usuario_).append("%40");
          arroba_vista = true;
          for (char b : buffer) {
            if (b == ':' && !contrasena_vista) {
              contrasena_vista = true;
              continue;
            }
            anadir_codificado(contrasena_vista ? url.contrasena_ : url.usuario_,
                              static_cast<unsigned char>(b), conjunto_usuario);
          }
          buffer.clear();
        } else if (c == fin || c == '/' || c == '?' || c == '#' ||
                   (url.especial() && c == '\\')) {
          if (arroba_vista && buffer.empty()) return std::nullopt;
          // Read the host again from where it starts.
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          estado = Estado::anfitrion;
        } else {
          const auto q = fin_de_tramo(s, p + 1, n, parada_autoridad | especial_parada);
          buffer.append(s + p, static_cast<std::size_t>(q - p));
          p = q - 1;
        }
        break;

      case Estado::anfitrion:  // the host state and the hostname state
        if (c == ':' && !entre_corchetes) {
          if (buffer.empty()) return std::nullopt;
          auto anfitrion = analizar_anfitrion(buffer, !url.especial());
          if (!anfitrion) return std::nullopt;
          url.anfitrion_ = std::move(*anfitrion);
          buffer.clear();
          estado = Estado::puerto;
        } else if (c == fin || c == '/' || c == '?' || c == '#' ||
                   (url.especial() && c == '\\')) {
          --p;
          if (url.especial() && buffer.empty()) return std::nullopt;
          auto anfitrion = analizar_anfitrion(buffer, !url.especial());
          if (!anfitrion) return std::nullopt;
          url.anfitrion_ = std::move(*anfitrion);
          buffer.clear();
          estado = Estado::inicio_ruta;
        } else if (c == '[' || c == ']') {
          entre_corchetes = c == '[';
          buffer.push_back(static_cast<char>(c));
        } else {
          const auto q = fin_de_tramo(s, p + 1, n, parada_anfitrion | especial_parada);
          buffer.append(s + p, static_cast<std::size_t>(q - p));
          p = q - 1;
        }
        break;

      case Estado::puerto:
        if (es_digito(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (c == fin || c == '/' || c == '?' || c == '#' ||
                   (url.especial() && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t puerto = 0;
            for (char d : buffer) {
              puerto = puerto * 10 + static_cast<std::uint32_t>(d - '0');
              if (puerto > 0xFFFF) return std::nullopt;
            }
            if (puerto_por_defecto(url.tipo_) == puerto) {
              url.puerto_.reset();
            } else {
              url.puerto_ = static_cast<std::uint16_t>(puerto);
            }
            buffer.clear();
          }
          estado = Estado::inicio_ruta;
          --p;
        } else {
          return std::nullopt;
        }
        break;

      case Estado::archivo:
        url.esquema_ = "file";
        url.tipo_ = Tipo::file;
        url.anfitrion_.emplace();
        if (c == '/' || c == '\\') {
          estado = Estado::barra_archivo;
        } else if (base != nullptr && base->tipo_ == Tipo::file) {
          url.anfitrion_ = base->anfitrion_;
          url.ruta_ = base->ruta_;
          url.consulta_ = base->consulta_;
          if (c == '?') {
            url.consulta_.emplace();
            estado = Estado::consulta;
          } else if (c == '#') {
            url.fragmento_.emplace();
            estado = Estado::fragmento;
          } else if (c != fin) {
            url.consulta_.reset();
            if (!empieza_con_letra_unidad(desde_puntero())) {
              acortar_ruta(url);
            } else {
              url.ruta_.clear();
            }
            estado = Estado::ruta;
            --p;
          }
        } else {
          estado = Estado::ruta;
          --p;
        }
        break;

      case Estado::barra_archivo:
        if (c == '/' || c == '\\') {
          estado = Estado::anfitrion_archivo;
        } else {
          if (base != nullptr && base->tipo_ == Tipo::file) {
            url.anfitrion_ = base->anfitrion_;
            // Keep the base's drive letter unless the input names its own.
            if (!empieza_con_letra_unidad(desde_puntero()) && base->ruta_.size() >= 3 &&
                es_alfa(static_cast<unsigned char>(base->ruta_[1])) && base->ruta_[2] == ':' &&
                (base->ruta_.size() == 3 || base->ruta_[3] == '/')) {
              url.ruta_.assign(base->ruta_, 0, 3);
            }
          }
          estado = Estado::ruta;
          --p;
        }
        break;

      case Estado::anfitrion_archivo:
        if (c == fin || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (es_letra_unidad(buffer)) {
            // "file://C:/": the drive letter stays in the buffer and becomes
            // the first path segment.
            estado = Estado::ruta;
          } else if (buffer.empty()) {
            url.anfitrion_.emplace();
            estado = Estado::inicio_ruta;
          } else {
            auto anfitrion = analizar_anfitrion(buffer, false);
            if (!anfitrion) return std::nullopt;
            if (*anfitrion == "localhost") anfitrion->clear();
            url.anfitrion_ = std::move(*anfitrion);
            buffer.clear();
            estado = Estado::inicio_ruta;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case Estado::inicio_ruta:
        if (url.especial()) {
          estado = Estado::ruta;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.consulta_.emplace();
          estado = Estado::consulta;
        } else if (c == '#') {
          url.fragmento_.emplace();
          estado = Estado::fragmento;
        } else if (c != fin) {
          estado = Estado::ruta;
          if (c != '/') --p;
        }
        break;

      case Estado::ruta: {
        const bool barra = c == '/' || (url.especial() && c == '\\');
        if (barra || c == fin || c == '?' || c == '#') {
          if (es_segmento_dos_puntos(buffer)) {
            acortar_ruta(url);
            if (!barra) url.ruta_.push_back('/');
          } else if (es_segmento_punto(buffer)) {
            if (!barra) url.ruta_.push_back('/');
          } else {
            if (url.tipo_ == Tipo::file && url.ruta_.empty() && es_letra_unidad(buffer)) {
              buffer[1] = ':';
            }
            url.ruta_.push_back('/');
            url.ruta_.append(buffer);
          }
          buffer.clear();
          if (c == '?') {
            url.consulta_.emplace();
            estado = Estado::consulta;
          } else if (c == '#') {
            url.fragmento_.emplace();
            estado = Estado::fragmento;
          }
        } else {
          const auto q = fin_de_tramo(s, p + 1, n, parada_ruta | especial_parada);
          anadir_codificado(buffer, std::string_view(s + p, static_cast<std::size_t>(q - p)),
                            conjunto_ruta);
          p = q - 1;
        }
        break;
      }

      case Estado::ruta_opaca:
        if (c == '?') {
          url.consulta_.emplace();
          estado = Estado::consulta;
        } else if (c == '#') {
          url.fragmento_.emplace();
          estado = Estado::fragmento;
        } else if (c == ' ') {
          // A space that would end the path is kept visible.
          if (sigue('?') || sigue('#')) {
            url.ruta_.append("%20");
          } else {
            url.ruta_.push_back(' ');
          }
        } else if (c != fin) {
          const auto q = fin_de_tramo(s, p + 1, n, parada_ruta_opaca);
          anadir_codificado(url.ruta_, std::string_view(s + p, static_cast<std::size_t>(q - p)),
                            conjunto_c0);
          p = q - 1;
        }
        break;

      case Estado::consulta:
        if (c == '#') {
          url.fragmento_.emplace();
          estado = Estado::fragmento;
        } else if (c != fin) {
          const auto q = fin_de_tramo(s, p + 1, n, parada_consulta);
          anadir_codificado(*url.consulta_, std::string_view(s + p, static_cast<std::size_t>(q - p)),
                            url.especial() ? conjunto_consulta_especial : conjunto_consulta);
          p = q - 1;
        }
        break;

      case Estado::fragmento:
        if (c != fin) {
          // Nothing ends a fragment: the rest of the input is its text.
          anadir_codificado(*url.fragmento_, std::string_view(s + p, static_cast<std::size_t>(n - p)),
                            conjunto_fragmento);
          p = n - 1;
        }
        break;
    }
    if (p >= n) break;
    ++p;
  }

  serializar(url);
  return url;
}

void Analizador::serializar(Url& u) {
  std::string& s = u.serializacion_;
  std::size_t longitud = u.esquema_.size() + 1 + u.ruta_.size() + 2;
  if (u.anfitrion_) longitud += 2 + u.anfitrion_->size() + 6;
  longitud += u.usuario_.size() + u.contrasena_.size() + 2;
  if (u.consulta_) longitud += 1 + u.consulta_->size();
  if (u.fragmento_) longitud += 1 + u.fragmento_->size();
  s.reserve(longitud);

  s.append(u.esquema_);
  s.push_back(':');
  if (u.anfitrion_) {
    s.append("//");
    if (!u.usuario_.empty() || !u.contrasena_.empty()) {
      s.append(u.usuario_);
      if (!u.contrasena_.empty()) {
        s.push_back(':');
        s.append(u.contrasena_);
      }
      s.push_back('@');
    }
    s.append(*u.anfitrion_);
    if (u.puerto_) {
      s.push_back(':');
      anadir_decimal(s, *u.puerto_);
    }
  } else if (!u.ruta_opaca_ && u.ruta_.size() > 1 && u.ruta_[0] == '/' && u.ruta_[1] == '/') {
    // Without "/." the first empty segment would read back as a host.
    s.append("/.");
  }
  s.append(u.ruta_);
  if (u.consulta_) {
    s.push_back('?');
    s.append(*u.consulta_);
  }
  if (u.fragmento_) {
    s.push_back('#');
    s.append(*u.fragmento_);
  }
}

std::string Url::texto_protocolo() const { return esquema_ + ":"; }

std::string Url::texto_host() const {
  if (!anfitrion_) return {};
  if (!puerto_) return *anfitrion_;
  return *anfitrion_ + ":" + std::to_string(*puerto_);
}

std::string Url::texto_hostname() const { return anfitrion_ ? *anfitrion_ : std::string(); }

std::string Url::texto_puerto() const {
  return puerto_ ? std::to_string(*puerto_) : std::string();
}

std::string Url::texto_busqueda() const {
  if (!consulta_ || consulta_->empty()) return {};
  return "?" + *consulta_;
}

std::string Url::texto_fragmento() const {
  if (!fragmento_ || fragmento_->empty()) return {};
  return "#" + *fragmento_;
}

}  // namespace url
