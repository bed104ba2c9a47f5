// The URL parser against the web-platform-tests URL data, plus the readings of
// loopback and odd addresses that the window's navigation policy depends on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "plataforma/url/url.h"
#include "tests/unidad/url/excusados.h"

namespace {

using nlohmann::json;

const std::filesystem::path carpeta_datos{ZELTO_URL_TESTDATA};

// The data file, or nothing when it cannot be read or is not JSON.
std::optional<json> leer_datos(const char* nombre) {
  std::ifstream archivo(carpeta_datos / nombre, std::ios::binary);
  if (!archivo) return std::nullopt;
  json datos = json::parse(archivo, nullptr, false);
  if (datos.is_discarded() || !datos.is_array()) return std::nullopt;
  return datos;
}

// Escapes control and non-ASCII bytes so a failing input reads on one line.
std::string legible(const std::string& texto) {
  std::string salida;
  for (unsigned char c : texto) {
    if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      salida += hex;
    } else {
      salida.push_back(static_cast<char>(c));
    }
  }
  return salida;
}

// The data ships with the tests: a missing or unreadable file is a failure, never a skip.
#define EXIGIR_DATOS(datos, nombre) \
  ASSERT_TRUE(datos) << "URL test data missing or not a JSON array: " << (carpeta_datos / (nombre)).string()

// Compares every getter of the URL API with the expected object; returns the
// differences, empty when there are none.
std::string diferencias(const url::Url& u, const json& esperado) {
  std::string salida;
  auto comparar = [&](const char* campo, const std::string& obtenido) {
    if (!esperado.contains(campo)) return;
    const std::string e = esperado[campo].get<std::string>();
    if (e != obtenido) {
      salida += std::string(" ") + campo + ": expected \"" + legible(e) + "\" got \"" +
                legible(obtenido) + "\";";
    }
  };
  comparar("href", u.serializacion());
  comparar("protocol", u.texto_protocolo());
  comparar("username", u.usuario());
  comparar("password", u.contrasena());
  comparar("host", u.texto_host());
  comparar("hostname", u.texto_hostname());
  comparar("port", u.texto_puerto());
  comparar("pathname", u.ruta());
  comparar("search", u.texto_busqueda());
  comparar("hash", u.texto_fragmento());
  return salida;
}

TEST(url_wpt, urltestdata) {
  auto datos = leer_datos("urltestdata.json");
  EXIGIR_DATOS(datos, "urltestdata.json");
  const std::set<std::string>& excusados = url_pruebas::excusados_urltestdata();

  int casos = 0, fallos = 0, excusados_vistos = 0;
  for (const json& caso : *datos) {
    if (!caso.is_object()) continue;  // comments
    ++casos;
    const std::string entrada = caso["input"].get<std::string>();
    const bool con_base = caso.contains("base") && !caso["base"].is_null();
    const std::string base_texto = con_base ? caso["base"].get<std::string>() : std::string();
    const std::string nombre = "input \"" + legible(entrada) + "\"" +
                               (con_base ? " base \"" + legible(base_texto) + "\"" : "");

    std::optional<url::Url> base;
    std::optional<url::Url> resultado;
    if (con_base) base = url::analizar(base_texto);
    if (!con_base || base) resultado = url::analizar(entrada, base ? &*base : nullptr);

    std::string problema;
    if (caso.value("failure", false)) {
      if (resultado) problema = " expected failure, got \"" + legible(resultado->serializacion()) + "\"";
    } else if (!resultado) {
      problema = " expected \"" + legible(caso["href"].get<std::string>()) + "\", got failure";
    } else {
      problema = diferencias(*resultado, caso);
    }
    if (problema.empty()) continue;
    if (excusados.contains(entrada)) {
      ++excusados_vistos;
      continue;
    }
    ++fallos;
    ADD_FAILURE() << nombre << ":" << problema;
  }
  EXPECT_GT(casos, 800);
  std::printf("urltestdata: %d cases, %d failing, %d excused\n", casos, fallos, excusados_vistos);
}

TEST(url_wpt, dominios_toascii) {
  auto datos = leer_datos("toascii.json");
  EXIGIR_DATOS(datos, "toascii.json");
  const std::set<std::string>& excusados = url_pruebas::excusados_toascii();

  int casos = 0, fallos = 0, excusados_vistos = 0;
  for (const json& caso : *datos) {
    if (!caso.is_object()) continue;
    ++casos;
    const std::string entrada = caso["input"].get<std::string>();
    // Each domain is read as the host of an https address.
    auto resultado = url::analizar("https://" + entrada + "/");
    std::string problema;
    if (caso["output"].is_null()) {
      if (resultado) problema = " expected failure, got \"" + legible(resultado->serializacion()) + "\"";
    } else {
      const std::string salida = caso["output"].get<std::string>();
      if (!resultado) {
        problema = " expected \"" + legible(salida) + "\", got failure";
      } else {
        problema = diferencias(*resultado, json{{"href", "https://" + salida + "/"},
                                                {"host", salida},
                                                {"hostname", salida},
                                                {"pathname", "/"}});
      }
    }
    if (problema.empty()) continue;
    if (excusados.contains(entrada)) {
      ++excusados_vistos;
      continue;
    }
    ++fallos;
    ADD_FAILURE() << "domain \"" << legible(entrada) << "\":" << problema;
  }
  EXPECT_GT(casos, 80);
  std::printf("toascii: %d cases, %d failing, %d excused\n", casos, fallos, excusados_vistos);
}

// A successful parse reads back to itself.
TEST(url_wpt, la_serializacion_se_lee_igual) {
  auto datos = leer_datos("urltestdata.json");
  EXIGIR_DATOS(datos, "urltestdata.json");
  for (const json& caso : *datos) {
    if (!caso.is_object() || caso.value("failure", false)) continue;
    std::optional<url::Url> base;
    if (caso.contains("base") && !caso["base"].is_null()) {
      base = url::analizar(caso["base"].get<std::string>());
      if (!base) continue;
    }
    auto primera = url::analizar(caso["input"].get<std::string>(), base ? &*base : nullptr);
    if (!primera) continue;  // reported by the conformance test
    auto segunda = url::analizar(primera->serializacion());
    if (!segunda) {
      ADD_FAILURE() << "\"" << legible(primera->serializacion()) << "\" does not parse again";
    } else {
      EXPECT_EQ(segunda->serializacion(), primera->serializacion());
    }
  }
}

// The four parts the window handlers read: scheme, host, port, serialization.
struct Caso {
  const char* entrada;
  const char* esquema;
  std::optional<std::string> anfitrion;
  std::optional<std::uint16_t> puerto;
  const char* serializacion;
};

TEST(url_accesores, direcciones_que_decide_la_politica) {
  const Caso casos[] = {
      // Credentials before "@" are not the host.
      {"http://127.0.0.1:8790@evil.example/", "http", "evil.example", std::nullopt,
       "http://127.0.0.1:8790@evil.example/"},
      // In a special scheme a backslash ends the authority.
      {"http://evil.example\\@127.0.0.1:8790/", "http", "evil.example", std::nullopt,
       "http://evil.example/@127.0.0.1:8790/"},
      // Every IPv4 number form means the same address.
      {"http://0x7f.0.0.1:8790/", "http", "127.0.0.1", 8790, "http://127.0.0.1:8790/"},
      {"http://2130706433:8790/", "http", "127.0.0.1", 8790, "http://127.0.0.1:8790/"},
      {"http://127.1:8790/", "http", "127.0.0.1", 8790, "http://127.0.0.1:8790/"},
      {"http://0177.0.0.1:8790/", "http", "127.0.0.1", 8790, "http://127.0.0.1:8790/"},
      {"http://%31%32%37.0.0.1:8790/", "http", "127.0.0.1", 8790, "http://127.0.0.1:8790/"},
      {"http://127.0.0.1.:8790/", "http", "127.0.0.1", 8790, "http://127.0.0.1:8790/"},
      // IPv4-mapped IPv6 is an IPv6 host, serialised without the dotted form.
      {"http://[::ffff:127.0.0.1]:8790/", "http", "[::ffff:7f00:1]", 8790,
       "http://[::ffff:7f00:1]:8790/"},
      {"http://[0:0::1]:8790/", "http", "[::1]", 8790, "http://[::1]:8790/"},
      {"http://127.0.0.2:8790/", "http", "127.0.0.2", 8790, "http://127.0.0.2:8790/"},
      // The default port is dropped; leading zeros are not a different port.
      {"http://127.0.0.1:80/", "http", "127.0.0.1", std::nullopt, "http://127.0.0.1/"},
      {"https://127.0.0.1:443/", "https", "127.0.0.1", std::nullopt, "https://127.0.0.1/"},
      {"ws://127.0.0.1:8790/", "ws", "127.0.0.1", 8790, "ws://127.0.0.1:8790/"},
      {"http://127.0.0.1:008790", "http", "127.0.0.1", 8790, "http://127.0.0.1:8790/"},
      {"HTTP://LOCALHOST:8790/", "http", "localhost", 8790, "http://localhost:8790/"},
      {"http://\xEF\xBC\xAC\xEF\xBC\xAF\xEF\xBC\xA3\xEF\xBC\xA1\xEF\xBC\xAC\xEF\xBD\x88ost:8790/",
       "http", "localhost", 8790, "http://localhost:8790/"},
      // A trailing dot makes another name.
      {"http://localhost.:8790/", "http", "localhost.", 8790, "http://localhost.:8790/"},
      {"http://user:pw@127.0.0.1:8790/x", "http", "127.0.0.1", 8790,
       "http://user:pw@127.0.0.1:8790/x"},
      // Tabs and newlines vanish wherever they are; outer spaces are trimmed.
      {" \tht\ttp://127.0.\n0.1:87\r90/a\tb\n ", "http", "127.0.0.1", 8790,
       "http://127.0.0.1:8790/ab"},
      {"javascript:alert(1)", "javascript", std::nullopt, std::nullopt, "javascript:alert(1)"},
      {"file:///etc/passwd", "file", "", std::nullopt, "file:///etc/passwd"},
      {"file://localhost/etc/passwd", "file", "", std::nullopt, "file:///etc/passwd"},
      {"data:text/html,x", "data", std::nullopt, std::nullopt, "data:text/html,x"},
      {"blob:https://a/b", "blob", std::nullopt, std::nullopt, "blob:https://a/b"},
      {"about:blank", "about", std::nullopt, std::nullopt, "about:blank"},
      {"mailto:a@b.example", "mailto", std::nullopt, std::nullopt, "mailto:a@b.example"},
      {"mailto:localhost:8790", "mailto", std::nullopt, std::nullopt, "mailto:localhost:8790"},
      // A non-special scheme with a host: the host is opaque, not lower-cased.
      {"zelto://localhost/index.html", "zelto", "localhost", std::nullopt,
       "zelto://localhost/index.html"},
      {"zelto://LocalHost/index.html", "zelto", "LocalHost", std::nullopt,
       "zelto://LocalHost/index.html"},
      {"zelto://localhost:8790/", "zelto", "localhost", 8790, "zelto://localhost:8790/"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(legible(caso.entrada));
    auto u = url::analizar(caso.entrada);
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->esquema(), caso.esquema);
    EXPECT_EQ(u->anfitrion(), caso.anfitrion);
    EXPECT_EQ(u->puerto(), caso.puerto);
    EXPECT_EQ(u->serializacion(), caso.serializacion);
  }
}

TEST(url_accesores, direcciones_que_no_se_leen) {
  for (const char* entrada : {"http://127.0.0.1:65536/", "http://127.0.0.1:8790x/",
                              "http://256.0.0.1/", "http://0x100000000/", "http://[::1/",
                              "http://[::ffff:127.0.0.1.1]/", "http:///", "http://a b/",
                              "http://%25/", "http://:8790/", "127.0.0.1:8790", "",
                              "zelto://a b/"}) {
    EXPECT_FALSE(url::analizar(entrada).has_value()) << legible(entrada);
  }
}

TEST(url_accesores, relativa_a_una_base) {
  auto base = url::analizar("http://127.0.0.1:8790/panel/index.html?x#y");
  ASSERT_TRUE(base);
  struct {
    const char* entrada;
    const char* serializacion;
  } casos[] = {
      {"datos.json", "http://127.0.0.1:8790/panel/datos.json"},
      {"../a/./b/%2e%2E/c", "http://127.0.0.1:8790/a/c"},
      {"?q", "http://127.0.0.1:8790/panel/index.html?q"},
      {"#z", "http://127.0.0.1:8790/panel/index.html?x#z"},
      {"//evil.example/", "http://evil.example/"},
      {"\\\\evil.example\\x", "http://evil.example/x"},
      {"https:otro", "https://otro/"},
      {"http:otro", "http://127.0.0.1:8790/panel/otro"},
  };
  for (const auto& caso : casos) {
    auto u = url::analizar(caso.entrada, &*base);
    ASSERT_TRUE(u) << caso.entrada;
    EXPECT_EQ(u->serializacion(), caso.serializacion) << caso.entrada;
  }
  // An opaque base takes nothing but a fragment.
  auto opaca = url::analizar("mailto:a@b.example");
  ASSERT_TRUE(opaca);
  EXPECT_FALSE(url::analizar("x", &*opaca));
  auto fragmento = url::analizar("#f", &*opaca);
  ASSERT_TRUE(fragmento);
  EXPECT_EQ(fragmento->serializacion(), "mailto:a@b.example#f");
}

TEST(url_accesores, utf8_mal_formado_se_lee_como_reemplazo) {
  // A lone continuation byte and a truncated sequence each become U+FFFD.
  auto u = url::analizar("http://a/\x80x\xE2\x82");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->ruta(), "/%EF%BF%BDx%EF%BF%BD");
  // A tab inside a sequence breaks it: the decoding comes before the removal.
  auto t = url::analizar("http://a/\xC3\t\xA9");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->ruta(), "/%EF%BF%BD%EF%BF%BD");
  // In a domain, U+FFFD is refused.
  EXPECT_FALSE(url::analizar("http://a\xFF.example/"));
  EXPECT_FALSE(url::analizar("http://a%FF.example/"));
}

TEST(url_accesores, la_copia_es_independiente) {
  auto u = url::analizar("http://127.0.0.1:8790/a?b#c");
  ASSERT_TRUE(u);
  url::Url copia = *u;
  u = url::analizar("about:blank");
  EXPECT_EQ(copia.serializacion(), "http://127.0.0.1:8790/a?b#c");
  EXPECT_EQ(copia.consulta(), "b");
  EXPECT_EQ(copia.fragmento(), "c");
  EXPECT_EQ(copia.puerto(), 8790);
}

}  // namespace
