// A child's environment: ours with the changes, names compared as the system does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "plataforma/sistema/entorno.h"
#include "tests/unidad/supervisor/ayuda.h"

#ifdef _WIN32
#include <windows.h>

#include "plataforma/sistema/texto.h"
#endif

namespace {

using testing::Contains;
using testing::Not;

// On Windows the native entry is wide text, reinterpreted as UTF-16 and turned into UTF-8 so
// expectations can be plain strings. On POSIX it is already a std::string.
std::string texto(const sistema::TextoNativo& t) {
#ifdef _WIN32
  return sistema::utf8_de_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(t.data()), t.size()));
#else
  return t;
#endif
}

// Each entry comes out as "NAME=value", built from this process's current environment plus
// `cambios`. That is why tests set variables just before calling it.
std::vector<std::string> construir(const sistema::CambiosEntorno& cambios) {
  std::vector<std::string> salida;
  for (const auto& e : sistema::entorno_con_cambios(cambios)) salida.push_back(texto(e));
  return salida;
}

TEST(LeerVariable, DistingueAusenteDeVacia) {
  prueba::fijar_variable("ZELTO_PRUEBA_VARIABLE", std::nullopt);
  // An absent variable gives no value, while an empty one gives an empty native string. The
  // 1000-character value checks that a long value comes back whole.
  EXPECT_FALSE(sistema::leer_variable("ZELTO_PRUEBA_VARIABLE").has_value());
  prueba::fijar_variable("ZELTO_PRUEBA_VARIABLE", "");
  EXPECT_EQ(sistema::leer_variable("ZELTO_PRUEBA_VARIABLE"), sistema::nativo(""));
  const std::string largo(1000, 'x');
  prueba::fijar_variable("ZELTO_PRUEBA_VARIABLE", largo);
  EXPECT_EQ(sistema::leer_variable("ZELTO_PRUEBA_VARIABLE"), sistema::nativo(largo));
  prueba::fijar_variable("ZELTO_PRUEBA_VARIABLE", std::nullopt);
}

TEST(EntornoConCambios, FijaQuitaYConservaElResto) {
  prueba::fijar_variable("ZELTO_PRUEBA_OTRA", "igual");
  prueba::fijar_variable("ZELTO_PRUEBA_FIJADA", "vieja");
  prueba::fijar_variable("PyThOnPaTh", "x");
  // The name to set is given in lower case for a variable that exists in upper case, and the name
  // to remove in upper case for one set in mixed case. Whether they hit depends on how the
  // platform compares names.
  auto entorno = construir({.fijar = {{"zelto_prueba_fijada", sistema::nativo("nueva")}}, .quitar = {"PYTHONPATH"}});
  // The result is already built, so the variables are removed at once and later tests do not see
  // them.
  for (const char* v : {"ZELTO_PRUEBA_OTRA", "ZELTO_PRUEBA_FIJADA", "PyThOnPaTh"}) prueba::fijar_variable(v, std::nullopt);

  EXPECT_THAT(entorno, Contains("ZELTO_PRUEBA_OTRA=igual"));
  // The set entry keeps the case written in `cambios`, not the case of the variable it replaces.
  EXPECT_THAT(entorno, Contains("zelto_prueba_fijada=nueva"));
#ifdef _WIN32
  // One variable whatever the case of its name.
  EXPECT_THAT(entorno, Not(Contains("ZELTO_PRUEBA_FIJADA=vieja")));
  EXPECT_THAT(entorno, Not(Contains("PyThOnPaTh=x")));
#else
  // On POSIX, names that differ only in case are distinct variables, so the old ones stay beside
  // the new.
  EXPECT_THAT(entorno, Contains("ZELTO_PRUEBA_FIJADA=vieja"));
  EXPECT_THAT(entorno, Contains("PyThOnPaTh=x"));
#endif
}

#ifdef _WIN32
TEST(EntornoConCambios, OrdenaSinMirarMayusculasYConservaLasEntradasDeUnidad) {
  // The per-drive folders live in entries named "=C:"; Wine may not keep one of its own.
  bool unidad = SetEnvironmentVariableW(L"=Z:", L"Z:\\tmp") != 0;
  prueba::fijar_variable("zelto_prueba_b", "2");
  prueba::fijar_variable("ZELTO_PRUEBA_A", "1");
  auto entorno = construir({.fijar = {{"Zelto_Prueba_C", sistema::nativo("3")}}, .quitar = {}});
  prueba::fijar_variable("zelto_prueba_b", std::nullopt);
  prueba::fijar_variable("ZELTO_PRUEBA_A", std::nullopt);
  if (unidad) {
    SetEnvironmentVariableW(L"=Z:", nullptr);
    EXPECT_THAT(entorno, Contains("=Z:=Z:\\tmp"));
  }
  auto nombre = [](const std::string& e) {
    // The search for '=' starts at 1, so the leading '=' of "=Z:=Z:\tmp" stays part of the name
    // "=Z:".
    std::string n = e.substr(0, e.find('=', 1));
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return n;
  };
  // The names are compared in upper case, so A, b, C count as sorted whatever their case.
  EXPECT_TRUE(std::is_sorted(entorno.begin(), entorno.end(),
                             [&](const std::string& a, const std::string& b) { return nombre(a) < nombre(b); }));
  auto a = std::find(entorno.begin(), entorno.end(), "ZELTO_PRUEBA_A=1");
  auto b = std::find(entorno.begin(), entorno.end(), "zelto_prueba_b=2");
  auto c = std::find(entorno.begin(), entorno.end(), "Zelto_Prueba_C=3");
  // Only C is required, since it comes from `cambios`; a and b come from the inherited
  // environment.
  ASSERT_NE(c, entorno.end());
  EXPECT_TRUE(a < b && b < c);
}
#endif

}  // namespace
