// The embedded asset table: the splash page under "/index.html", decompressed anew
// on every request; nothing for any other key or for a stream that does not decode.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "src/context/contexto.h"

namespace {

std::vector<std::uint8_t> leer(const char* ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST(Recursos, DosPeticionesDanDosCopiasDeLaPagina) {
  const auto pagina = leer(ZELTO_FUENTE "/cargando/index.html");
  ASSERT_FALSE(pagina.empty());
  const shell::Recursos recursos = recursos_embebidos();
  auto a = recursos.get("/index.html");
  auto b = recursos.get("/index.html");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), pagina.size());
  EXPECT_EQ(*a, pagina);
  EXPECT_EQ(*b, pagina);
  EXPECT_NE(a->data(), b->data());
  // A copy of the table refers to the same static bytes.
  shell::Recursos copia = recursos;
  EXPECT_EQ(copia.list().data(), recursos.list().data());
  EXPECT_EQ(copia.get("/index.html"), pagina);
}

TEST(Recursos, SoloLaClaveExacta) {
  const shell::Recursos recursos = recursos_embebidos();
  for (const char* clave : {"index.html", "/", "/INDEX.html", "/index.html/", "", "/index.htm", "//index.html",
                            "/index.html?x", "/cargando/index.html"})
    EXPECT_FALSE(recursos.get(clave)) << '"' << clave << '"';
}

TEST(Recursos, UnaEntradaYNingunHash) {
  const shell::Recursos recursos = recursos_embebidos();
  auto entradas = recursos.list();
  ASSERT_EQ(entradas.size(), 1u);
  EXPECT_EQ(entradas[0].clave, "/index.html");
  // Kept compressed: far smaller than the page.
  EXPECT_LT(entradas[0].comprimido.size(), leer(ZELTO_FUENTE "/cargando/index.html").size() / 2);
  EXPECT_TRUE(recursos.hashes("/index.html").empty());
  EXPECT_TRUE(recursos.hashes("/otra.html").empty());
}

TEST(Recursos, UnFlujoQueNoSeDescomprimeNoDaNada) {
  const auto bueno = recursos_embebidos().list()[0].comprimido;
  const std::vector<std::uint8_t> completo(bueno.begin(), bueno.end());
  const std::vector<std::uint8_t> mitad(bueno.begin(), bueno.begin() + bueno.size() / 2);
  const std::vector<std::uint8_t> sin_ultimo(bueno.begin(), bueno.end() - 1);
  std::vector<std::uint8_t> con_cola = completo;
  con_cola.push_back(0);
  // Not Brotli at all: the page itself, uncompressed.
  const auto texto = leer(ZELTO_FUENTE "/cargando/index.html");
  // A reserved window size in the stream header.
  const std::vector<std::uint8_t> cabecera_mala = {0x11, 0x00, 0x00, 0x00};
  const shell::EntradaRecurso entradas[] = {
      {"/bueno", completo},      {"/mitad", mitad},       {"/sin-ultimo", sin_ultimo}, {"/con-cola", con_cola},
      {"/texto", texto},         {"/vacio", {}},          {"/cabecera", cabecera_mala},
  };
  const shell::Recursos recursos(entradas);
  ASSERT_TRUE(recursos.get("/bueno"));
  EXPECT_EQ(*recursos.get("/bueno"), texto);
  for (const char* clave : {"/mitad", "/sin-ultimo", "/con-cola", "/texto", "/vacio", "/cabecera"})
    EXPECT_FALSE(recursos.get(clave)) << clave;
}

TEST(Recursos, UnaTablaVaciaNoDaNada) {
  const shell::Recursos vacia;
  EXPECT_TRUE(vacia.list().empty());
  EXPECT_FALSE(vacia.get("/index.html"));
}

}  // namespace
