// The navigation and new-window decisions, as a table of addresses read by the
// URL parser. "{P}" stands for the program's port and "{Q}" for another one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "src/main/navegacion.h"

namespace {

enum class Efecto { Carga, Sistema, Nada };

struct Caso {
  const char* entrada;
  Efecto efecto;
  // For addresses handed to the system: the text the system receives, when it is
  // not simply the input.
  const char* entregado = nullptr;
};

std::string poner_puerto(std::string texto, std::uint16_t puerto) {
  for (auto [marca, valor] : {std::pair{"{P}", puerto}, std::pair{"{Q}", std::uint16_t(puerto + 1)}})
    for (std::size_t i; (i = texto.find(marca)) != std::string::npos;) texto.replace(i, 3, std::to_string(valor));
  return texto;
}

std::string legible(const std::string& texto) {
  std::string salida;
  for (char c : texto) {
    if (c == '\t')
      salida += "\\t";
    else if (c == '\n')
      salida += "\\n";
    else if (c == '\r')
      salida += "\\r";
    else
      salida += c;
  }
  return salida;
}

const char* nombre(Efecto e) {
  switch (e) {
    case Efecto::Carga: return "load";
    case Efecto::Sistema: return "system+refuse";
    case Efecto::Nada: return "refuse";
  }
  return "?";
}

Efecto efecto_de(const Decision& d) {
  if (d.permitir && d.abrir_fuera) return Efecto::Nada;  // never valid; shows up as a mismatch below
  if (d.permitir) return Efecto::Carga;
  return d.abrir_fuera ? Efecto::Sistema : Efecto::Nada;
}

const std::vector<Caso> kNavegaciones = {
    // The shell's own pages and "about".
    {"zelto://localhost/index.html", Efecto::Carga},
    {"ZELTO://localhost/index.html", Efecto::Carga},
    {"zelto:index.html", Efecto::Carga},
    {"about:blank", Efecto::Carga},
    {"about:srcdoc", Efecto::Carga},
    // The panel, and whatever else lives at the loopback names with the port.
    {"http://127.0.0.1:{P}/", Efecto::Carga},
    {"http://127.0.0.1:{P}", Efecto::Carga},
    {"http://127.0.0.1:{P}/a/b?c=d#e", Efecto::Carga},
    {"http://localhost:{P}/", Efecto::Carga},
    {"http://LOCALHOST:{P}/", Efecto::Carga},
    {"HTTP://127.0.0.1:{P}/", Efecto::Carga},
    {"https://127.0.0.1:{P}/", Efecto::Carga},
    {"ws://127.0.0.1:{P}/", Efecto::Carga},
    {"wss://localhost:{P}/x", Efecto::Carga},
    {"ftp://127.0.0.1:{P}/", Efecto::Carga},
    {"http://user:pass@127.0.0.1:{P}/", Efecto::Carga},
    {"http://127.0.0.1:0{P}/", Efecto::Carga},
    // Other spellings of 127.0.0.1 that the host parser writes as dotted decimal.
    {"http://0x7f.0.0.1:{P}/", Efecto::Carga},
    {"http://0177.0.0.1:{P}/", Efecto::Carga},
    {"http://2130706433:{P}/", Efecto::Carga},
    {"http://127.1:{P}/", Efecto::Carga},
    {"http://127.0.0.1.:{P}/", Efecto::Carga},
    {"http://%6c%6fcalhost:{P}/", Efecto::Carga},
    // Full-width digits and full stops, which domain-to-ASCII maps to ASCII.
    {"http://\uff11\uff12\uff17\uff0e\uff10\uff0e\uff10\uff0e\uff11:{P}/", Efecto::Carga},
    // Slashes the parser supplies or reads as "/".
    {"http:127.0.0.1:{P}/", Efecto::Carga},
    {"http:\\\\127.0.0.1:{P}\\", Efecto::Carga},
    {"http://localhost:{P}\\@evil.example/", Efecto::Carga},
    // Tabs and newlines are removed anywhere; leading and trailing blanks too.
    {"http://127.0\t.0.1:{P}/", Efecto::Carga},
    {"htt\np://127.0.0.1:{P}/", Efecto::Carga},
    {" \thttp://127.0.0.1:{P}/\n ", Efecto::Carga},
    {"http://127.0.0.1:{P}\n@evil.example/", Efecto::Sistema, "http://127.0.0.1:{P}@evil.example/"},
    {"http://ev\til.example/", Efecto::Sistema, "http://evil.example/"},
    {"java\tscript:alert(1)", Efecto::Nada},
    // Looks local, is not.
    {"http://127.0.0.1:{P}@evil.example/", Efecto::Sistema, "http://127.0.0.1:{P}@evil.example/"},
    {"http://evil.example\\@127.0.0.1:{P}/", Efecto::Sistema, "http://evil.example/@127.0.0.1:{P}/"},
    {"http://localhost.evil.example:{P}/", Efecto::Sistema},
    {"http://localhost.:{P}/", Efecto::Sistema},
    {"http://[::ffff:127.0.0.1]:{P}/", Efecto::Sistema, "http://[::ffff:7f00:1]:{P}/"},
    {"http://[::1]:{P}/", Efecto::Sistema},
    {"https://[::1]:{P}/", Efecto::Sistema},
    {"http://127.0.0.2:{P}/", Efecto::Sistema},
    {"http://0.0.0.0:{P}/", Efecto::Sistema},
    {"http://127.0.0.1/", Efecto::Sistema},
    {"http://127.0.0.1:80/", Efecto::Sistema, "http://127.0.0.1/"},
    {"https://localhost:443/", Efecto::Sistema, "https://localhost/"},
    {"http://127.0.0.1:{Q}/", Efecto::Sistema},
    {"http://localhost:{Q}/", Efecto::Sistema},
    // Ordinary web and mail addresses.
    {"https://example.com/", Efecto::Sistema},
    {" https://example.com/path?q#f ", Efecto::Sistema, "https://example.com/path?q#f"},
    {"HTTPS://EXAMPLE.COM", Efecto::Sistema, "https://example.com/"},
    {"mailto:a@b.c", Efecto::Sistema},
    {"MAILTO:A@B.C?subject=x y", Efecto::Sistema, "mailto:A@B.C?subject=x%20y"},
    // Everything else, silently.
    {"javascript:alert(1)", Efecto::Nada},
    {"javascript:location='http://127.0.0.1:{P}/'", Efecto::Nada},
    {"file:///etc/passwd", Efecto::Nada},
    {"file://localhost/etc/passwd", Efecto::Nada},
    {"data:text/html,<p>hola</p>", Efecto::Nada},
    {"blob:http://127.0.0.1:{P}/0b6e8a4e-2f5b-4c39-9d2c-1c7a4c0f3e11", Efecto::Nada},
    {"blob:https://example.com/0b6e8a4e", Efecto::Nada},
    {"ws://127.0.0.1:80/", Efecto::Nada},
    {"ws://example.com/", Efecto::Nada},
    {"ftp://example.com/", Efecto::Nada},
    {"tel:+34600000000", Efecto::Nada},
    {"zeltox://localhost/index.html", Efecto::Nada},
};

TEST(Navegacion, CadaDireccionSeDecideComoLaLeeElAnalizador) {
  for (std::uint16_t puerto : {std::uint16_t(8790), std::uint16_t(43210)}) {
    for (const Caso& caso : kNavegaciones) {
      const std::string entrada = poner_puerto(caso.entrada, puerto);
      auto direccion = url::analizar(entrada);
      if (!direccion) {
        ADD_FAILURE() << "puerto " << puerto << ": \"" << legible(entrada) << "\" did not parse";
        continue;
      }
      const Efecto obtenido = efecto_de(decidir_navegacion(*direccion, puerto));
      EXPECT_EQ(nombre(obtenido), std::string(nombre(caso.efecto)))
          << "puerto " << puerto << ": \"" << legible(entrada) << "\" (parsed as " << direccion->serializacion()
          << ", host " << direccion->anfitrion().value_or("(none)") << ")";
      if (caso.entregado != nullptr) {
        EXPECT_EQ(direccion->serializacion(), poner_puerto(caso.entregado, puerto)) << legible(entrada);
      }
    }
  }
}

TEST(Navegacion, LaVentanaNuevaNuncaSeAbreYSoloLaWebYElCorreoSalen) {
  const std::vector<std::pair<const char*, bool>> casos = {
      // No exception for the panel: it opens in the user's browser.
      {"http://127.0.0.1:8790/", true},
      {"http://localhost:8790/x", true},
      {"https://example.com/", true},
      {"HTTP://example.com", true},
      {"mailto:a@b.c", true},
      {"about:blank", false},
      {"zelto://localhost/index.html", false},
      {"ws://127.0.0.1:8790/", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"data:text/html,x", false},
      {"blob:http://127.0.0.1:8790/0b6e8a4e", false},
  };
  for (const auto& [entrada, sale] : casos) {
    auto direccion = url::analizar(entrada);
    if (!direccion) {
      ADD_FAILURE() << entrada << " did not parse";
      continue;
    }
    EXPECT_EQ(decidir_ventana(*direccion), (Decision{.permitir = false, .abrir_fuera = sale})) << entrada;
  }
}

}  // namespace
