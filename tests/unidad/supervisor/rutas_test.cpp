// Where the server's interpreter and code are (beside the executable) and the data folder (from
// ZELTO_DATOS or the roaming data folder).
#include <gtest/gtest.h>

#include "plataforma/sistema/carpetas.h"
#include "plataforma/sistema/error.h"
#include "src/supervisor/rutas.h"
#include "tests/unidad/supervisor/ayuda.h"

namespace {

TEST(LocalizarRutas, ElInterpreteYElCodigoEstanJuntoAlEjecutable) {
  shell::App app;
  // The expected paths are built from the app's resource folder, so the test cannot go on without
  // one.
  auto base = app.rutas().carpeta_recursos();
  ASSERT_TRUE(base.has_value());
  auto rutas = localizar_rutas(app);
  ASSERT_TRUE(rutas.has_value()) << rutas.error();
#ifdef _WIN32
  EXPECT_EQ(rutas->python, *base / "python" / "python.exe");
#else
  EXPECT_EQ(rutas->python, *base / "python" / "bin" / "python3");
#endif
  EXPECT_EQ(rutas->codigo, *base / "codigo");
}

TEST(LocalizarRutas, LosDatosVienenDeZeltoDatosTalCualOSonLosItinerantesMasZelto) {
  shell::App app;
  auto itinerantes = sistema::carpeta_datos_itinerantes();
  ASSERT_TRUE(itinerantes.has_value());
#ifdef _WIN32
  const std::string barra_final = "C:\\no\\existe\\";
  const std::string logs_esperado = "C:\\no\\existe\\logs";
#else
  const std::string barra_final = "/no/existe/";
  const std::string logs_esperado = "/no/existe/logs";
#endif
  struct Caso {
    std::optional<std::string> valor;
    std::filesystem::path datos;
  };
  // Unset and empty both fall back to the roaming folder plus "Zelto". Any other value is taken as
  // given, including a relative path, blanks only or a trailing separator.
  const std::vector<Caso> casos = {
      {std::nullopt, *itinerantes / "Zelto"},
      {"", *itinerantes / "Zelto"},
      {"relativa/que/no/existe", "relativa/que/no/existe"},
      {"   ", "   "},  // blanks only are a value
      {barra_final, barra_final},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.valor.value_or("(unset)"));
    // `std::nullopt` unsets the variable. Each case sets its own value, so no case inherits the
    // previous one.
    prueba::fijar_variable("ZELTO_DATOS", caso.valor);
    auto rutas = localizar_rutas(app);
    ASSERT_TRUE(rutas.has_value()) << rutas.error();
    // Native strings are compared, so the value must come through character for character,
    // trailing separator included.
    EXPECT_EQ(rutas->datos.native(), caso.datos.native());
  }
  // A trailing separator is not doubled before "logs".
  prueba::fijar_variable("ZELTO_DATOS", barra_final);
  // Appending "logs" to "/no/existe/" must give "/no/existe/logs", with one separator, not two.
  EXPECT_EQ(sistema::texto_ruta(localizar_rutas(app)->datos / "logs"), logs_esperado);
  // The variable is cleared so that later tests see the default data folder.
  prueba::fijar_variable("ZELTO_DATOS", std::nullopt);
}

TEST(AnadirNombre, UnaSolaBarraEntreLaCarpetaYElNombre) {
  struct Caso {
    const char* carpeta;
    const char* esperado;
  };
#ifdef _WIN32
  const Caso casos[] = {
      {"C:", "C:\\logs"},  // a bare drive: its root, not its current folder
      {"C:\\", "C:\\logs"},
      {"D:\\datos", "D:\\datos\\logs"},
      {"D:\\datos\\", "D:\\datos\\logs"},
      {"D:/datos/", "D:/datos/logs"},
      {"\\\\srv\\share", "\\\\srv\\share\\logs"},
      {"relativa", "relativa\\logs"},
  };
#else
  const Caso casos[] = {
      {"/", "/logs"},
      {"/datos", "/datos/logs"},
      {"/datos/", "/datos/logs"},
      {"relativa", "relativa/logs"},
      {"con\\barra", "con\\barra/logs"},  // a backslash is a character here
  };
#endif
  // Each result goes through `texto_ruta` before comparing. The input folder is printed on failure
  // to name the failing case.
  for (const auto& c : casos) EXPECT_EQ(sistema::texto_ruta(anadir_nombre(c.carpeta, "logs")), c.esperado) << c.carpeta;
}

}  // namespace
