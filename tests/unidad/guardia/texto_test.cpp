// The hand-over text as the running copy reads it, whatever carried it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plataforma/shell/guardia.h"
#include "plataforma/sistema/guardia.h"

namespace {

using namespace std::string_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct Caso {
  const char* nombre;
  std::string datos;
  std::string carpeta;
  std::vector<std::string> argumentos;
};

TEST(LeerTraspaso, TablaDeTextos) {
  const Caso casos[] = {
      {"tal como llega", "C:\\Work|prog.exe|a|b\0"s, "C:\\Work", {"prog.exe", "a", "b"}},
      {"sin barra: todo es la carpeta", "C:\\Work\0"s, "C:\\Work", {}},
      {"un argumento vacio es una pieza vacia", "C:\\W|p||b\0"s, "C:\\W", {"p", "", "b"}},
      {"barra final", "C:\\W|p|\0"s, "C:\\W", {"p", ""}},
      {"solo la barra", "|\0"s, "", {""}},
      {"sin nada", ""s, "", {}},
      {"sin byte cero", "C:\\W|p"s, "C:\\W", {"p"}},
      {"lo que sigue al primer cero no cuenta", "C:\\W|p\0|otro\0"s, "C:\\W", {"p"}},
      {"UTF-8 invalido se repara", "C:\\\xff|p\xc3|\xed\xa0\x80\0"s, "C:\\\uFFFD", {"p\uFFFD", "\uFFFD\uFFFD\uFFFD"}},
      {"UTF-8 valido pasa tal cual", "/home/\xc3\xb1|\xe2\x82\xac\0"s, "/home/\xc3\xb1", {"\xe2\x82\xac"}},
  };
  for (const auto& c : casos) {
    auto t = shell::leer_traspaso(sistema::kMarcaTraspaso, c.datos);
    ASSERT_TRUE(t.has_value()) << c.nombre;
    EXPECT_EQ(t->carpeta, c.carpeta) << c.nombre;
    EXPECT_EQ(t->argumentos, c.argumentos) << c.nombre;
  }
}

TEST(LeerTraspaso, UnArgumentoConBarraLlegaPartidoEnDos) {
  std::string texto = shell::componer_traspaso("C:\\Work", {"prog.exe", "a|b"});
  EXPECT_EQ(texto, "C:\\Work|prog.exe|a|b");
  auto t = shell::leer_traspaso(sistema::kMarcaTraspaso, texto + '\0');
  ASSERT_TRUE(t.has_value());
  EXPECT_THAT(t->argumentos, ElementsAre("prog.exe", "a", "b"));
}

TEST(LeerTraspaso, OtraMarcaODemasiadoGrandeNoCambiaNada) {
  EXPECT_FALSE(shell::leer_traspaso(0, "C:\\Work|prog.exe\0"s).has_value());
  EXPECT_FALSE(shell::leer_traspaso(1541, "C:\\Work|prog.exe\0"s).has_value());
  EXPECT_FALSE(shell::leer_traspaso(1542 + (std::uint64_t(1) << 32), "C:\\Work|prog.exe\0"s).has_value());
  std::string justo(sistema::kLimiteTraspaso, 'a');
  justo[1] = '|';
  auto t = shell::leer_traspaso(sistema::kMarcaTraspaso, justo);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->carpeta, "a");
  EXPECT_FALSE(shell::leer_traspaso(sistema::kMarcaTraspaso, justo + 'a').has_value());
}

TEST(ComponerTraspaso, CarpetaBarraYArgumentosSinEscapar) {
  EXPECT_EQ(shell::componer_traspaso("C:\\Work", {"prog.exe", "a", "b"}), "C:\\Work|prog.exe|a|b");
  EXPECT_EQ(shell::componer_traspaso("", {"prog.exe"}), "|prog.exe");
  EXPECT_EQ(shell::componer_traspaso("/x", {"p", "", "\"q\\"}), "/x|p||\"q\\");
  auto t = shell::leer_traspaso(sistema::kMarcaTraspaso, shell::componer_traspaso("/x", {"p", ""}));
  ASSERT_TRUE(t.has_value());
  EXPECT_THAT(t->argumentos, ElementsAre("p", ""));
  EXPECT_THAT(shell::leer_traspaso(sistema::kMarcaTraspaso, "/x")->argumentos, IsEmpty());
}

}  // namespace
