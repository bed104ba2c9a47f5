// The steps that turn the system's icon bitmaps into the window icon's RGBA pixels.
#include <gtest/gtest.h>

#include <vector>

#include "src/context/icono_pixeles.h"

namespace {

using Pixeles = std::vector<std::uint8_t>;

TEST(IconoPixeles, SinAlfaSoloCuandoTodoAlfaEsCero) {
  EXPECT_TRUE(sin_alfa(Pixeles{10, 20, 30, 0, 40, 50, 60, 0}));
  EXPECT_FALSE(sin_alfa(Pixeles{10, 20, 30, 0, 40, 50, 60, 1}));
  EXPECT_FALSE(sin_alfa(Pixeles{0, 0, 0, 255, 0, 0, 0, 0}));
  // Colour bytes never count as alpha.
  EXPECT_TRUE(sin_alfa(Pixeles{255, 255, 255, 0}));
}

TEST(IconoPixeles, ElIntercambioSoloTocaRojoYAzul) {
  Pixeles p = {1, 2, 3, 4, 0x10, 0x20, 0x30, 0x80};
  intercambiar_rojo_azul(p);
  EXPECT_EQ(p, (Pixeles{3, 2, 1, 4, 0x30, 0x20, 0x10, 0x80}));
}

TEST(IconoPixeles, AlfaDeLaMascaraOpacoDondeEsCero) {
  // Mask pixels as 32-bit reads of a monochrome bitmap: black (0) or white (255).
  Pixeles p = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
  Pixeles mascara = {0, 0, 0, 0, 255, 255, 255, 0, 1, 0, 0, 0};
  alfa_de_mascara(p, mascara);
  EXPECT_EQ(p, (Pixeles{1, 2, 3, 255, 4, 5, 6, 0, 7, 8, 9, 0}));
}

TEST(IconoPixeles, UnaMascaraMasCortaSoloCubreSusPixeles) {
  Pixeles p = {1, 2, 3, 0, 4, 5, 6, 0};
  alfa_de_mascara(p, Pixeles{0, 0, 0, 0});
  EXPECT_EQ(p, (Pixeles{1, 2, 3, 255, 4, 5, 6, 0}));

  Pixeles q = {1, 2, 3, 0};
  alfa_de_mascara(q, Pixeles{0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(q, (Pixeles{1, 2, 3, 255}));
}

}  // namespace
