// The port choice against what a restart leaves behind: connections of the last run in
// TIME_WAIT do not hold the port, a listener does; and with no listener possible at
// all the choice still gives 8790.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "plataforma/sistema/red.h"
#include "src/main/programa.h"

namespace {

// A listener as the panel server opens its own: with SO_REUSEADDR, which its accepted
// connections inherit, so their TIME_WAIT does not hold its next bind.
int escucha_del_servidor(std::uint16_t puerto) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int si = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
  sockaddr_in d{};
  d.sin_family = AF_INET;
  d.sin_port = htons(puerto);
  d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<sockaddr*>(&d), sizeof d) != 0 || listen(s, 16) != 0) {
    close(s);
    return -1;
  }
  return s;
}

std::uint16_t puerto_de(int s) {
  sockaddr_in d{};
  socklen_t largo = sizeof d;
  getsockname(s, reinterpret_cast<sockaddr*>(&d), &largo);
  return ntohs(d.sin_port);
}

// Serves `conexiones` clients on `s` and closes each first, as a server that ends its
// responses does, then closes the listener: the port keeps only TIME_WAIT entries.
void dejar_en_time_wait(int s, int conexiones) {
  std::uint16_t puerto = puerto_de(s);
  std::vector<int> clientes;
  for (int i = 0; i < conexiones; ++i) {
    int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in d{};
    d.sin_family = AF_INET;
    d.sin_port = htons(puerto);
    d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(c, reinterpret_cast<sockaddr*>(&d), sizeof d), 0);
    int a = accept(s, nullptr, nullptr);
    ASSERT_GE(a, 0);
    close(a);
    clientes.push_back(c);
  }
  for (int c : clientes) close(c);
  close(s);
}

// The states of the TCP entries whose local port is `puerto`, from /proc/net/tcp.
std::vector<std::string> estados(std::uint16_t puerto) {
  std::ifstream f("/proc/net/tcp");
  std::string linea;
  std::getline(f, linea);
  std::vector<std::string> salida;
  char buscado[8];
  std::snprintf(buscado, sizeof buscado, ":%04X", puerto);
  while (std::getline(f, linea)) {
    std::istringstream campos(linea);
    std::string sl, local, remota, estado;
    campos >> sl >> local >> remota >> estado;
    if (local.size() >= 5 && local.substr(local.size() - 5) == buscado) salida.push_back(estado);
  }
  return salida;
}

TEST(PuertoTrasUnReinicio, LasConexionesEnTimeWaitNoOcupanElPuerto) {
  int s = escucha_del_servidor(0);
  ASSERT_GE(s, 0);
  std::uint16_t puerto = puerto_de(s);
  dejar_en_time_wait(s, 3);
  // The fixture is what it says: three TIME_WAIT entries (06) and nothing else.
  ASSERT_EQ(estados(puerto), (std::vector<std::string>{"06", "06", "06"}));

  auto escucha = sistema::abrir_escucha(puerto);
  ASSERT_TRUE(escucha.has_value()) << escucha.error();
  EXPECT_EQ(sistema::puerto_local(*escucha), puerto);
}

TEST(PuertoTrasUnReinicio, ElPreferidoEnTimeWaitSigueSiendoElElegido) {
  int s = escucha_del_servidor(8790);
  ASSERT_GE(s, 0) << "something else holds 8790";
  dejar_en_time_wait(s, 2);
  ASSERT_FALSE(estados(8790).empty());
  EXPECT_EQ(elegir_puerto(), 8790);
  // And a live listener there still counts: a port of the system's instead.
  int vivo = escucha_del_servidor(8790);
  ASSERT_GE(vivo, 0);
  auto otro = elegir_puerto();
  EXPECT_NE(otro, 8790);
  EXPECT_NE(otro, 0);
  close(vivo);
}

TEST(PuertoTrasUnReinicio, UnListenerVivoSigueOcupandoElPuertoAunqueTengaTimeWait) {
  int s = escucha_del_servidor(0);
  ASSERT_GE(s, 0);
  std::uint16_t puerto = puerto_de(s);
  dejar_en_time_wait(s, 2);
  int vivo = escucha_del_servidor(puerto);
  ASSERT_GE(vivo, 0);
  EXPECT_FALSE(sistema::abrir_escucha(puerto).has_value());
  close(vivo);
  // Bound but not listening, without the option: a port someone is about to use.
  int reservado = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in d{};
  d.sin_family = AF_INET;
  d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(reservado, reinterpret_cast<sockaddr*>(&d), sizeof d), 0);
  EXPECT_FALSE(sistema::abrir_escucha(puerto_de(reservado)).has_value());
  close(reservado);
}

TEST(ElegirPuerto, SinNingunListenerPosibleEsEl8790) {
  // In a child whose descriptor limit leaves no room for a socket.
  int tubo[2];
  ASSERT_EQ(pipe(tubo), 0);
  pid_t hijo = fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) {
    close(tubo[0]);
    rlimit limite{3, 3};
    if (setrlimit(RLIMIT_NOFILE, &limite) != 0) _exit(2);
    bool sin_socket = !sistema::abrir_escucha(0).has_value();
    std::uint16_t puerto = elegir_puerto();
    unsigned char datos[3] = {static_cast<unsigned char>(sin_socket), static_cast<unsigned char>(puerto >> 8),
                              static_cast<unsigned char>(puerto & 0xFF)};
    _exit(write(tubo[1], datos, 3) == 3 ? 0 : 3);
  }
  close(tubo[1]);
  unsigned char datos[3] = {};
  ASSERT_EQ(read(tubo[0], datos, 3), 3);
  close(tubo[0]);
  int estado = 0;
  ASSERT_EQ(waitpid(hijo, &estado, 0), hijo);
  ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << estado;
  ASSERT_TRUE(datos[0]) << "the child could still open a socket";
  EXPECT_EQ(datos[1] << 8 | datos[2], 8790);
}

}  // namespace
