// The port choice: 8790 when free, a system port when taken, and nothing left listening.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plataforma/sistema/red.h"
#include "src/main/programa.h"

namespace {

TEST(ElegirPuerto, PrefiereElPuerto8790YNoDejaNadaEscuchando) {
  {
    auto libre = sistema::abrir_escucha(8790);
    if (!libre) GTEST_SKIP() << "something else holds 8790: " << libre.error();
  }
  EXPECT_EQ(elegir_puerto(), 8790);
  // Nothing of ours listens once the choice is made: binding it again works.
  EXPECT_TRUE(sistema::abrir_escucha(8790).has_value());
}

TEST(ElegirPuerto, ConEl8790OcupadoUsaUnPuertoDelSistema) {
  // Held by us, or already by somebody else: the same situation either way.
  auto ocupado = sistema::abrir_escucha(8790);
  std::uint16_t puerto = elegir_puerto();
  EXPECT_NE(puerto, 8790);
  EXPECT_NE(puerto, 0);
  auto otra = sistema::abrir_escucha(puerto);
  EXPECT_TRUE(otra.has_value()) << "the chosen port is still held: " << (otra ? "" : otra.error());
}

TEST(AbrirEscucha, UnSegundoListenerEnElMismoPuertoFalla) {
  auto primero = sistema::abrir_escucha(0);
  ASSERT_TRUE(primero.has_value());
  auto puerto = sistema::puerto_local(*primero);
  ASSERT_TRUE(puerto.has_value());
  // No address-reuse option: the port stays exclusively ours.
  auto segundo = sistema::abrir_escucha(*puerto);
  ASSERT_FALSE(segundo.has_value());
  // The system error text carries the code, whether or not the system has a message.
  // ("... (os error N)", or "OS Error N (...)" where the system has no message).
  EXPECT_THAT(segundo.error(), testing::AnyOf(testing::HasSubstr("(os error "), testing::StartsWith("OS Error ")));
}

}  // namespace
