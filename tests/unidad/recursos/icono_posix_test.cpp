// The window icon on Linux: the group's 256-pixel PNG, embedded and scaled to
// 48 x 48 RGBA rows from the top.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "src/context/icono.h"

namespace {

std::vector<std::uint8_t> leer(const char* ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST(IconoPosix, ElPngIncrustadoEsElDeLaImagenDe256) {
  auto png = icono_png();
  const auto archivo = leer(ZELTO_FUENTE "/icons/windows/256.png");
  ASSERT_FALSE(archivo.empty());
  EXPECT_EQ(std::vector<std::uint8_t>(png.begin(), png.end()), archivo);
}

TEST(IconoPosix, CuarentaYOchoPixelesRgbaComoLaImagenDe48) {
  auto icono = cargar_icono_ventana();
  ASSERT_TRUE(icono);
  ASSERT_EQ(icono->ancho, 48u);
  ASSERT_EQ(icono->alto, 48u);
  ASSERT_EQ(icono->rgba.size(), 48u * 48u * 4u);

  // The group's own 48-pixel drawing is the reference: a scaled copy stays close to
  // it, while swapped channels or upside-down rows would not.
  GdkPixbuf* referencia = gdk_pixbuf_new_from_file(ZELTO_FUENTE "/icons/windows/48.png", nullptr);
  ASSERT_NE(referencia, nullptr);
  ASSERT_EQ(gdk_pixbuf_get_n_channels(referencia), 4);
  const int paso = gdk_pixbuf_get_rowstride(referencia);
  const guint8* filas = gdk_pixbuf_read_pixels(referencia);
  long diferencia = 0, invertida = 0, volteada = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x)
      for (int c = 0; c < 4; ++c) {
        int ref = filas[y * paso + x * 4 + c];
        int c_invertido = c == 3 ? 3 : 2 - c;
        diferencia += std::abs(icono->rgba[(y * 48 + x) * 4 + c] - ref);
        invertida += std::abs(icono->rgba[(y * 48 + x) * 4 + c_invertido] - ref);
        volteada += std::abs(icono->rgba[((47 - y) * 48 + x) * 4 + c] - ref);
      }
  g_object_unref(referencia);
  const double n = 48.0 * 48.0 * 4.0;
  EXPECT_LT(diferencia / n, 2.0);
  EXPECT_GT(invertida / n, 3 * (diferencia / n));
  EXPECT_GT(volteada / n, 3 * (diferencia / n));

  // Transparent rounded corners, an opaque middle.
  EXPECT_EQ(icono->rgba[3], 0);
  EXPECT_EQ(icono->rgba[(24 * 48 + 24) * 4 + 3], 255);
}

}  // namespace
