// The build-time context: identity, pages folder, icons, package information.
#include <gtest/gtest.h>

#include "src/context/contexto.h"

namespace {

// Builds the context from the embedded resources and checks it against the packaged values. No
// windows, content policy or capabilities are declared, so each of those stays empty, and the
// grants stay empty too.
TEST(Contexto, ConfiguracionEInformacionDelPaquete) {
  shell::Contexto c = hilo_contexto(recursos_embebidos());
  EXPECT_EQ(c.configuracion.nombre_producto, "Zelto");
  EXPECT_EQ(c.configuracion.version, "1.0.0");
  EXPECT_EQ(c.configuracion.identificador, "com.zelto.escritorio");
  EXPECT_EQ(c.configuracion.carpeta_paginas, "cargando");
  std::vector<std::filesystem::path> iconos = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                               "icons/icon.icns", "icons/icon.ico"};
  EXPECT_EQ(c.configuracion.iconos, iconos);
  EXPECT_TRUE(c.configuracion.ventanas.empty());
  EXPECT_FALSE(c.configuracion.politica_contenido.has_value());
  EXPECT_TRUE(c.configuracion.capacidades.empty());
  EXPECT_TRUE(c.concesiones.vacias());

  EXPECT_EQ(c.paquete.nombre, "Zelto");
  EXPECT_EQ(c.paquete.nombre_paquete, "zelto-escritorio");
  EXPECT_EQ(c.paquete.autores, "");
  // Only the length of the description is pinned, at 79, so a rewording of the same length still
  // passes.
  EXPECT_EQ(c.paquete.descripcion.size(), 79u);
  EXPECT_EQ(c.paquete.version.mayor, 1u);
  EXPECT_EQ(c.paquete.version.menor, 0u);
  EXPECT_EQ(c.paquete.version.parche, 0u);
  EXPECT_EQ(c.paquete.version.previa, "");
  EXPECT_EQ(c.paquete.version.metadatos, "");
}

TEST(AnalizarVersion, FormasValidasEInvalidas) {
  auto v = shell::analizar_version("2.10.3-beta.1+abc");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->mayor, 2u);
  EXPECT_EQ(v->menor, 10u);
  EXPECT_EQ(v->parche, 3u);
  EXPECT_EQ(v->previa, "beta.1");
  EXPECT_EQ(v->metadatos, "abc");
  // The rejected forms are: empty, too few or too many numeric parts, a leading zero, a part that
  // is not a number, an empty prerelease or metadata after its sign, and a leading minus.
  for (const char* mala : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.a.0", "1.0.0-", "1.0.0+", "-1.0.0"})
    EXPECT_FALSE(shell::analizar_version(mala)) << mala;
}

}  // namespace
