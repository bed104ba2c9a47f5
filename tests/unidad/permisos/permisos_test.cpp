// The permission tables of the built-in facilities, as the context carries them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "src/context/contexto.h"
#include "src/context/permisos.h"

namespace {

using Tablas = std::map<std::string, shell::TablaPermisos>;

const Tablas& tablas() {
  static const Tablas t = tablas_permisos();
  return t;
}

std::string con_guiones(std::string s) {
  for (char& c : s)
    if (c == '_') c = '-';
  return s;
}

TEST(Permisos, ClavesEnOrdenYTotalesPorFacilidad) {
  struct Fila {
    std::string clave;
    std::size_t comandos, permisos;
  };
  const std::vector<Fila> esperado = {
      {"core", 0, 0},          {"core:app", 16, 32},     {"core:event", 4, 8},    {"core:image", 5, 10},
      {"core:menu", 22, 44},   {"core:path", 8, 16},     {"core:resources", 1, 2}, {"core:tray", 12, 24},
      {"core:webview", 18, 36}, {"core:window", 79, 158}, {"opener", 3, 7},
  };
  ASSERT_EQ(tablas().size(), esperado.size());
  std::size_t comandos_total = 0, permisos_total = 0, por_regla = 0;
  auto fila = esperado.begin();
  for (const auto& [clave, tabla] : tablas()) {
    SCOPED_TRACE(clave);
    EXPECT_EQ(clave, fila->clave);
    std::set<std::string> comandos;
    for (const auto& [id, p] : tabla.permisos) {
      for (const auto& c : p.comandos_permitidos) comandos.insert(c);
      for (const auto& c : p.comandos_denegados) comandos.insert(c);
      if (id != "allow-default-urls") ++por_regla;
    }
    EXPECT_EQ(comandos.size(), fila->comandos);
    EXPECT_EQ(tabla.permisos.size(), fila->permisos);
    comandos_total += comandos.size();
    permisos_total += tabla.permisos.size();
    ++fila;
  }
  EXPECT_EQ(comandos_total, 168u);
  EXPECT_EQ(permisos_total, 337u);
  EXPECT_EQ(por_regla, 336u);
}

// Each command has exactly its allow and deny permission, stored under their own
// identifiers; the single exception is the opener's default addresses.
TEST(Permisos, CadaPermisoSigueLaRegla) {
  for (const auto& [clave, tabla] : tablas()) {
    SCOPED_TRACE(clave);
    for (const auto& [id, p] : tabla.permisos) {
      SCOPED_TRACE(id);
      EXPECT_EQ(p.identificador, id);
      if (clave == "opener" && id == "allow-default-urls") continue;
      EXPECT_FALSE(p.ambito_permitido.has_value());
      std::string comando;
      if (id.starts_with("allow-")) {
        ASSERT_EQ(p.comandos_permitidos.size(), 1u);
        EXPECT_TRUE(p.comandos_denegados.empty());
        comando = p.comandos_permitidos[0];
        EXPECT_EQ(id, "allow-" + con_guiones(comando));
        EXPECT_TRUE(tabla.permisos.contains("deny-" + con_guiones(comando)));
      } else {
        ASSERT_TRUE(id.starts_with("deny-"));
        ASSERT_EQ(p.comandos_denegados.size(), 1u);
        EXPECT_TRUE(p.comandos_permitidos.empty());
        comando = p.comandos_denegados[0];
        EXPECT_EQ(id, "deny-" + con_guiones(comando));
        EXPECT_TRUE(tabla.permisos.contains("allow-" + con_guiones(comando)));
      }
      for (char c : comando) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '_') << comando;
    }
  }
}

// Every member of a default set names a permission of its own table, or another
// table's default set.
TEST(Permisos, ConjuntosPorDefecto) {
  for (const auto& [clave, tabla] : tablas()) {
    SCOPED_TRACE(clave);
    ASSERT_TRUE(tabla.por_defecto.has_value());
    EXPECT_EQ(tabla.por_defecto->identificador, "default");
    EXPECT_EQ(tabla.por_defecto->descripcion, "");
    std::set<std::string> vistos;
    for (const auto& miembro : tabla.por_defecto->permisos) {
      EXPECT_TRUE(vistos.insert(miembro).second) << miembro;
      if (clave == "core") {
        ASSERT_TRUE(miembro.ends_with(":default")) << miembro;
        std::string otra = miembro.substr(0, miembro.size() - 8);
        EXPECT_NE(otra, "core");
        ASSERT_TRUE(tablas().contains(otra)) << miembro;
        EXPECT_TRUE(tablas().at(otra).por_defecto.has_value());
      } else {
        EXPECT_TRUE(tabla.permisos.contains(miembro)) << miembro;
        EXPECT_TRUE(miembro.starts_with("allow-")) << miembro;
      }
    }
  }
}

TEST(Permisos, CoreSoloNombraLosOtrosConjuntos) {
  const auto& core = tablas().at("core");
  EXPECT_TRUE(core.permisos.empty());
  const std::vector<std::string> esperado = {
      "core:path:default", "core:event:default", "core:window:default",    "core:webview:default", "core:app:default",
      "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default"};
  EXPECT_EQ(core.por_defecto->permisos, esperado);
}

TEST(Permisos, Opener) {
  const auto& opener = tablas().at("opener");
  const std::vector<std::string> defecto = {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"};
  EXPECT_EQ(opener.por_defecto->permisos, defecto);

  ASSERT_TRUE(opener.permisos.contains("allow-open-path"));
  EXPECT_EQ(opener.permisos.at("allow-open-path").comandos_permitidos, std::vector<std::string>{"open_path"});

  const auto& urls = opener.permisos.at("allow-default-urls");
  EXPECT_TRUE(urls.comandos_permitidos.empty());
  EXPECT_TRUE(urls.comandos_denegados.empty());
  ASSERT_TRUE(urls.ambito_permitido.has_value());
  const std::vector<std::string> ambito = {R"({"url":"mailto:*"})", R"({"url":"tel:*"})", R"({"url":"http://*"})",
                                           R"({"url":"https://*"})"};
  EXPECT_EQ(*urls.ambito_permitido, ambito);

  std::vector<std::string> ids;
  for (const auto& [id, p] : opener.permisos) ids.push_back(id);
  const std::vector<std::string> orden = {"allow-default-urls", "allow-open-path", "allow-open-url",
                                          "allow-reveal-item-in-dir", "deny-open-path", "deny-open-url",
                                          "deny-reveal-item-in-dir"};
  EXPECT_EQ(ids, orden);
}

TEST(Permisos, AlgunosComandosConocidos) {
  struct Caso {
    const char* clave;
    const char* permiso;
    const char* comando;
    bool por_defecto;
  };
  for (const Caso& c : {
           Caso{"core:app", "allow-version", "version", true},
           Caso{"core:app", "allow-shell-version", "shell_version", true},
           Caso{"core:app", "allow-app-hide", "app_hide", false},
           Caso{"core:window", "allow-set-title", "set_title", false},
           Caso{"core:window", "allow-title", "title", true},
           Caso{"core:menu", "allow-set-as-windows-menu-for-nsapp", "set_as_windows_menu_for_nsapp", true},
           Caso{"core:webview", "allow-internal-toggle-devtools", "internal_toggle_devtools", true},
           Caso{"core:resources", "allow-close", "close", true},
       }) {
    SCOPED_TRACE(c.permiso);
    const auto& t = tablas().at(c.clave);
    ASSERT_TRUE(t.permisos.contains(c.permiso));
    EXPECT_EQ(t.permisos.at(c.permiso).comandos_permitidos, std::vector<std::string>{c.comando});
    const auto& d = t.por_defecto->permisos;
    EXPECT_EQ(std::find(d.begin(), d.end(), c.permiso) != d.end(), c.por_defecto);
  }
  // The shell's version query sits third in the application's default set.
  EXPECT_EQ(tablas().at("core:app").por_defecto->permisos.at(2), "allow-shell-version");
}

TEST(Permisos, ElContextoLasLlevaSinConcesiones) {
  shell::Contexto c = generar_contexto(recursos_embebidos());
  ASSERT_EQ(c.tablas.size(), tablas().size());
  for (const auto& [clave, tabla] : tablas()) {
    SCOPED_TRACE(clave);
    ASSERT_TRUE(c.tablas.contains(clave));
    EXPECT_EQ(c.tablas.at(clave).permisos.size(), tabla.permisos.size());
    EXPECT_EQ(c.tablas.at(clave).por_defecto->permisos, tabla.por_defecto->permisos);
  }
  EXPECT_TRUE(c.configuracion.capacidades.empty());
  EXPECT_TRUE(c.concesiones.vacias());
}

}  // namespace
