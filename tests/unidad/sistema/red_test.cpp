// Who listens on a port: the system's table of listeners, and the decision whether a
// connection to 127.0.0.1 can reach only a given process's listener.
#include <gtest/gtest.h>

#include "plataforma/sistema/red.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

using sistema::Escuchante;

std::uint32_t mi_pid() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<std::uint32_t>(getpid());
#endif
}

Escuchante v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t puerto,
              std::optional<bool> propio) {
  Escuchante e;
  e.direccion[10] = e.direccion[11] = 0xFF;
  e.direccion[12] = a;
  e.direccion[13] = b;
  e.direccion[14] = c;
  e.direccion[15] = d;
  e.puerto = puerto;
  e.del_proceso = propio;
  return e;
}

Escuchante v6(std::uint8_t ultimo, std::uint16_t puerto, std::optional<bool> propio) {
  Escuchante e;
  e.direccion[15] = ultimo;  // 0: ::, 1: ::1
  e.puerto = puerto;
  e.del_proceso = propio;
  return e;
}

TEST(SoloEscuchaElProceso, CadaListenerQueAlcanzaUnaConexionA127001Cuenta) {
  constexpr std::uint16_t p = 8790;
  const auto propio = v4(127, 0, 0, 1, p, true);
  const auto ajeno = v4(127, 0, 0, 1, p, false);
  struct Caso {
    const char* nombre;
    std::vector<Escuchante> lista;
    bool esperado;
  };
  const Caso casos[] = {
      {"nadie", {}, false},
      {"el propio", {propio}, true},
      {"el propio en todas las direcciones IPv4", {v4(0, 0, 0, 0, p, true)}, true},
      {"otro", {ajeno}, false},
      {"otro en todas las direcciones IPv4 junto al propio", {propio, v4(0, 0, 0, 0, p, false)}, false},
      {"el propio y otro a la vez", {propio, ajeno}, false},
      {"otro en ::1, que no alcanza 127.0.0.1", {propio, v6(1, p, false)}, true},
      {"otro en ::, solo IPv6 si comparte el puerto", {propio, v6(0, p, false)}, true},
      {"solo otro en ::", {v6(0, p, false)}, false},
      {"el propio en otro puerto", {v4(127, 0, 0, 1, p + 1, true)}, false},
      {"otro en otro puerto", {propio, v4(127, 0, 0, 1, p + 1, false)}, true},
      {"otra direccion de bucle", {v4(127, 0, 0, 2, p, true)}, false},
      {"de dueno desconocido", {v4(127, 0, 0, 1, p, std::nullopt)}, true},
      {"desconocido y otro", {v4(127, 0, 0, 1, p, std::nullopt), v4(0, 0, 0, 0, p, false)}, false},
  };
  for (const auto& c : casos) EXPECT_EQ(sistema::solo_escucha_el_proceso(c.lista, p), c.esperado) << c.nombre;
}

TEST(Escuchantes, LaTablaDelSistemaDaElListenerConSuDireccionPuertoYDueno) {
  auto escucha = sistema::abrir_escucha(0);
  ASSERT_TRUE(escucha.has_value()) << escucha.error();
  const std::uint16_t puerto = *sistema::puerto_local(*escucha);

  auto propios = sistema::escuchantes(puerto, mi_pid());
  ASSERT_TRUE(propios.has_value()) << propios.error();
  ASSERT_EQ(propios->size(), 1u);
  const auto& e = (*propios)[0];
  EXPECT_EQ(e.puerto, puerto);
  EXPECT_EQ(e.direccion, v4(127, 0, 0, 1, 0, {}).direccion);
  // Wine names no owner; where the system names one, it is this process.
  EXPECT_TRUE(e.del_proceso.value_or(true));
#ifndef _WIN32
  EXPECT_TRUE(e.del_proceso.has_value());
#endif
  EXPECT_TRUE(sistema::solo_escucha_el_proceso(*propios, puerto));

  // Asked about another process, the same listener is not its own.
  auto ajenos = sistema::escuchantes(puerto, mi_pid() == 1 ? 2 : 1);
#ifndef _WIN32
  // Process 1's descriptors are readable to root only.
  if (geteuid() == 0) {
#endif
    ASSERT_TRUE(ajenos.has_value()) << ajenos.error();
    ASSERT_EQ(ajenos->size(), 1u);
    EXPECT_FALSE((*ajenos)[0].del_proceso.value_or(false));
#ifndef _WIN32
  }
#endif

  // Nobody listens once it is closed: a listening table, not a connection table.
  { auto cerrada = std::move(*escucha); }
  auto despues = sistema::escuchantes(puerto, mi_pid());
  ASSERT_TRUE(despues.has_value());
  EXPECT_TRUE(despues->empty());
  EXPECT_FALSE(sistema::solo_escucha_el_proceso(*despues, puerto));
}

}  // namespace
