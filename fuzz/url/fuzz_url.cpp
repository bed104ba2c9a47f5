// libFuzzer target for the URL parser: arbitrary bytes, alone and against a
// few bases, and against a base taken from the input itself (the bytes before
// the first NUL). Every address that parses must read back to itself, and the
// ASCII shortcut of domain to ASCII must agree with ICU.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "plataforma/url/interno.h"
#include "plataforma/url/url.h"

namespace {

void comprobar_estable(const url::Url& u) {
  const std::string& href = u.serializacion();
  auto otra = url::analizar(href);
  if (!otra || otra->serializacion() != href) {
    std::fprintf(stderr, "unstable: \"%s\" -> %s\n", href.c_str(),
                 otra ? ("\"" + otra->serializacion() + "\"").c_str() : "failure");
    std::abort();
  }
  // The same text must also split into the same parts.
  if (otra->esquema() != u.esquema() || otra->usuario() != u.usuario() ||
      otra->contrasena() != u.contrasena() || otra->anfitrion() != u.anfitrion() ||
      otra->puerto() != u.puerto() || otra->ruta() != u.ruta() ||
      otra->ruta_opaca() != u.ruta_opaca() || otra->consulta() != u.consulta() ||
      otra->fragmento() != u.fragmento()) {
    std::fprintf(stderr, "parts differ on reading back \"%s\"\n", href.c_str());
    std::abort();
  }
}

// ASCII domains skip UTS #46 and are only lower-cased; for labels without
// "xn--" that must be exactly what the full ToASCII gives.
void comparar_camino_ascii(std::string_view entrada) {
  if (entrada.empty() || entrada.size() > 300) return;
  std::string minusculas;
  for (char c : entrada) {
    if (static_cast<unsigned char>(c) >= 0x80) return;
    minusculas.push_back(url::interno::a_minuscula(c));
  }
  if (minusculas.find("xn--") != std::string::npos) return;
  auto completo = url::interno::uts46_a_ascii(entrada);
  if (!completo || *completo != minusculas) {
    std::fprintf(stderr, "ASCII domain \"%s\": ToASCII gives %s\n", minusculas.c_str(),
                 completo ? ("\"" + *completo + "\"").c_str() : "failure");
    std::abort();
  }
}

void probar(std::string_view entrada, const url::Url* base) {
  auto u = url::analizar(entrada, base);
  if (u) comprobar_estable(*u);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
  static const std::optional<url::Url> bases[] = {
      url::analizar("http://user:pw@127.0.0.1:8790/a/b/c?q#f"),
      url::analizar("file:///C:/dir/file"),
      url::analizar("sc://host/a/b"),
      url::analizar("sc:opaque?q"),
  };
  const std::string_view entrada(reinterpret_cast<const char*>(datos), tamano);
  comparar_camino_ascii(entrada);
  probar(entrada, nullptr);
  for (const auto& base : bases) probar(entrada, &*base);

  const std::size_t nul = entrada.find('\0');
  if (nul != std::string_view::npos) {
    auto base = url::analizar(entrada.substr(0, nul));
    if (base) {
      comprobar_estable(*base);
      probar(entrada.substr(nul + 1), &*base);
    }
  }
  return 0;
}
