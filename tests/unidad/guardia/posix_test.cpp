// The POSIX guard with real lock files, real sockets and the GLib default loop:
// the three roles, the exact bytes handed over, the release at exit, a copy that
// crashed, hostile local clients and the folder's checks.
#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "plataforma/shell/guardia.h"
#include "plataforma/shell/interno.h"
#include "plataforma/sistema/guardia.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using sistema::Papel;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kId = "com.zelto.prueba";

struct Mensaje {
  std::uint64_t marca;
  std::string datos;
};

// Turns the default loop until `listo` holds or `ms` pass.
bool girar_hasta(const std::function<bool()>& listo, int ms = 5000) {
  auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!listo()) {
    if (std::chrono::steady_clock::now() > fin) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void girar_durante(int ms) {
  girar_hasta([] { return false; }, ms);
}

class GuardiaPosix : public ::testing::Test {
protected:
  void SetUp() override {
    char plantilla[] = "/tmp/zelto-guardia-XXXXXX";
    ASSERT_NE(mkdtemp(plantilla), nullptr);
    carpeta = plantilla;
    const char* antes = std::getenv("XDG_RUNTIME_DIR");
    xdg_antes = antes ? std::optional<std::string>(antes) : std::nullopt;
    setenv("XDG_RUNTIME_DIR", carpeta.c_str(), 1);
    receptor.al_mensaje = [this](std::uint64_t marca, std::string_view datos) {
      recibidos.push_back({marca, std::string(datos)});
    };
    receptor.al_descartar = [this](const std::string& motivo) { descartes.push_back(motivo); };
  }

  void TearDown() override {
    if (xdg_antes)
      setenv("XDG_RUNTIME_DIR", xdg_antes->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    girar_durante(0);
    std::error_code e;
    fs::permissions(carpeta, fs::perms::owner_all, e);
    fs::remove_all(carpeta, e);
  }

  fs::path ruta_socket() const { return carpeta / (std::string(kId) + "-si.sock"); }
  fs::path ruta_cerrojo() const { return carpeta / (std::string(kId) + "-si.lock"); }

  // A new copy on another thread, so that this one can turn the loop the running
  // copy listens on.
  Papel traspasar_desde_otro_hilo(const std::string& texto) {
    Papel papel = Papel::EnMarcha;
    std::atomic<bool> hecho = false;
    std::thread hilo([&] {
      auto g = sistema::tomar_guardia(kId, {});
      papel = g.papel();
      if (papel == Papel::Traspaso) g.traspasar(texto);
      hecho = true;
    });
    girar_hasta([&] { return hecho.load(); });
    hilo.join();
    return papel;
  }

  // A raw client of the socket, as any local program of the user's could be.
  int cliente() const {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un d{};
    d.sun_family = AF_UNIX;
    std::strcpy(d.sun_path, ruta_socket().c_str());
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&d), sizeof d), 0) << std::strerror(errno);
    return fd;
  }

  static std::string cabecera(std::uint32_t marca, std::uint32_t largo) {
    std::string s;
    for (std::uint32_t v : {marca, largo})
      for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  }

  fs::path carpeta;
  std::optional<std::string> xdg_antes;
  sistema::Receptor receptor;
  std::vector<Mensaje> recibidos;
  std::vector<std::string> descartes;
};

// A lock on the whole lock file of the kind the guard takes: one per open file, so a
// descriptor of this test conflicts with the guard's own in this same process.
int bloquear(int fd, short tipo) {
  struct flock f {};
  f.l_type = tipo;
  f.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &f) == 0 ? 0 : errno;
}

mode_t modo(const fs::path& ruta) {
  struct stat st {};
  EXPECT_EQ(lstat(ruta.c_str(), &st), 0) << ruta;
  return st.st_mode;
}

TEST_F(GuardiaPosix, LaPrimeraCorreLaSegundaTraspasaElTextoExactoConSuCero) {
  auto primera = sistema::tomar_guardia(kId, receptor);
  ASSERT_EQ(primera.papel(), Papel::EnMarcha) << primera.detalle();
  EXPECT_EQ(primera.detalle(), "");
  // Owner only, both of them.
  EXPECT_TRUE(S_ISREG(modo(ruta_cerrojo())));
  EXPECT_EQ(modo(ruta_cerrojo()) & 0777, 0600u);
  EXPECT_TRUE(S_ISSOCK(modo(ruta_socket())));
  EXPECT_EQ(modo(ruta_socket()) & 0777, 0600u);

  EXPECT_EQ(traspasar_desde_otro_hilo("C:\\Work|prog.exe|a|b"), Papel::Traspaso);
  ASSERT_EQ(recibidos.size(), 1u);
  EXPECT_EQ(recibidos[0].marca, 1542u);
  EXPECT_EQ(recibidos[0].datos, "C:\\Work|prog.exe|a|b\0"s);
  EXPECT_THAT(descartes, IsEmpty());

  // Each start hands over once; the running copy goes on receiving.
  EXPECT_EQ(traspasar_desde_otro_hilo("/otra|zelto"), Papel::Traspaso);
  ASSERT_EQ(recibidos.size(), 2u);
  EXPECT_EQ(recibidos[1].datos, "/otra|zelto\0"s);
}

TEST_F(GuardiaPosix, TrasSoltarLaSiguienteCopiaCorreElla) {
  auto primera = sistema::tomar_guardia(kId, receptor);
  ASSERT_EQ(primera.papel(), Papel::EnMarcha);
  primera.soltar();
  EXPECT_FALSE(fs::exists(fs::symlink_status(ruta_socket())));
  primera.soltar();  // a second time changes nothing

  sistema::Receptor otro;
  int llegados = 0;
  otro.al_mensaje = [&](std::uint64_t, std::string_view) { ++llegados; };
  auto segunda = sistema::tomar_guardia(kId, otro);
  EXPECT_EQ(segunda.papel(), Papel::EnMarcha) << segunda.detalle();
  EXPECT_EQ(traspasar_desde_otro_hilo("/x|p"), Papel::Traspaso);
  EXPECT_EQ(llegados, 1);
  EXPECT_THAT(recibidos, IsEmpty());
}

TEST_F(GuardiaPosix, ConElCerrojoTomadoYSinSocketAlcanzableEsOrdinaria) {
  // The guard is held, as a running copy holds it, but whatever stands at the socket's
  // name does not answer.
  int cerrojo = open(ruta_cerrojo().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(cerrojo, 0);
  ASSERT_EQ(bloquear(cerrojo, F_RDLCK), 0);

  auto g = sistema::tomar_guardia(kId, receptor);
  EXPECT_EQ(g.papel(), Papel::Ordinaria);
  EXPECT_THAT(g.detalle(), HasSubstr("no socket"));

  {  // a socket nobody listens on
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un d{};
    d.sun_family = AF_UNIX;
    std::strcpy(d.sun_path, ruta_socket().c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&d), sizeof d), 0);
    close(fd);
    auto h = sistema::tomar_guardia(kId, receptor);
    EXPECT_EQ(h.papel(), Papel::Ordinaria);
    EXPECT_THAT(h.detalle(), HasSubstr("cannot connect"));
    fs::remove(ruta_socket());
  }
  {  // a symbolic link to a socket elsewhere is not trusted
    auto otra = carpeta / "otra";
    fs::create_directory(otra);
    fs::permissions(otra, fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", otra.c_str(), 1);
    auto ajena = sistema::tomar_guardia(kId, receptor);
    ASSERT_EQ(ajena.papel(), Papel::EnMarcha);
    setenv("XDG_RUNTIME_DIR", carpeta.c_str(), 1);
    fs::create_symlink(otra / (std::string(kId) + "-si.sock"), ruta_socket());
    auto h = sistema::tomar_guardia(kId, receptor);
    EXPECT_EQ(h.papel(), Papel::Ordinaria);
    EXPECT_THAT(h.detalle(), HasSubstr("is not a socket"));
  }
  close(cerrojo);
  EXPECT_THAT(recibidos, IsEmpty());
}

TEST_F(GuardiaPosix, UnaCopiaOrdinariaMantieneLaGuardiaTomadaHastaQueTermina) {
  auto primera = sistema::tomar_guardia(kId, receptor);
  ASSERT_EQ(primera.papel(), Papel::EnMarcha) << primera.detalle();
  // Its socket is gone (as when it could not listen): the next copy cannot reach it.
  fs::remove(ruta_socket());
  auto ordinaria = sistema::tomar_guardia(kId, {});
  ASSERT_EQ(ordinaria.papel(), Papel::Ordinaria);

  // The running copy lets go at its exit; the ordinary one still runs, so a later start
  // is an ordinary copy too, as the mutex it keeps open makes it on Windows.
  primera.soltar();
  auto tercera = sistema::tomar_guardia(kId, {});
  EXPECT_EQ(tercera.papel(), Papel::Ordinaria) << tercera.detalle();
  EXPECT_FALSE(fs::exists(fs::symlink_status(ruta_socket())));

  // Once every copy has ended, the next start runs.
  ordinaria = sistema::Guardia();
  tercera = sistema::Guardia();
  auto cuarta = sistema::tomar_guardia(kId, receptor);
  EXPECT_EQ(cuarta.papel(), Papel::EnMarcha) << cuarta.detalle();
  EXPECT_EQ(traspasar_desde_otro_hilo("/x|zelto"), Papel::Traspaso);
  EXPECT_EQ(recibidos.size(), 1u);
}

TEST_F(GuardiaPosix, UnSocketViejoDeUnaCopiaCaidaNoBloqueaANadie) {
  pid_t hijo = fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) {
    auto g = sistema::tomar_guardia(kId, {});
    // Dies without letting go, as a crash would.
    _exit(g.papel() == Papel::EnMarcha ? 0 : 1);
  }
  int estado = 0;
  ASSERT_EQ(waitpid(hijo, &estado, 0), hijo);
  ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
  ASSERT_TRUE(S_ISSOCK(modo(ruta_socket())));  // left behind

  auto g = sistema::tomar_guardia(kId, receptor);
  ASSERT_EQ(g.papel(), Papel::EnMarcha) << g.detalle();
  EXPECT_EQ(g.detalle(), "");
  EXPECT_EQ(traspasar_desde_otro_hilo("/x|zelto"), Papel::Traspaso);
  ASSERT_EQ(recibidos.size(), 1u);
  EXPECT_EQ(recibidos[0].datos, "/x|zelto\0"s);
}

TEST_F(GuardiaPosix, ClientesHostilesNoBloqueanNiConfundenALaCopiaEnMarcha) {
  auto g = sistema::tomar_guardia(kId, receptor);
  ASSERT_EQ(g.papel(), Papel::EnMarcha);

  // Silent: connects and says nothing until the running copy gives up on it.
  int callado = cliente();
  // Garbage: its first bytes read as a huge length.
  int basura = cliente();
  ASSERT_GT(write(basura, "GET / HTTP/1.1\r\n\r\n", 18), 0);
  // Megabytes: the length is refused before any of them is read.
  int enorme = cliente();
  std::string mucho = cabecera(1542, 8 * 1024 * 1024) + std::string(64 * 1024, 'x');
  ASSERT_GT(send(enorme, mucho.data(), mucho.size(), MSG_NOSIGNAL), 0);
  // Cut short: promises 100 bytes, sends 3 and closes.
  int corto = cliente();
  std::string trozo = cabecera(1542, 100) + "abc";
  ASSERT_GT(write(corto, trozo.data(), trozo.size()), 0);
  close(corto);
  // Another kind of message, whole: answered like any other.
  int otra_marca = cliente();
  std::string otro = cabecera(7, 4) + "hola";
  ASSERT_GT(write(otra_marca, otro.data(), otro.size()), 0);

  girar_hasta([&] { return descartes.size() >= 3 && recibidos.size() >= 1; });
  // Meanwhile a real hand-over goes through at once.
  EXPECT_EQ(traspasar_desde_otro_hilo("/x|prog|a"), Papel::Traspaso);
  ASSERT_EQ(recibidos.size(), 2u);
  EXPECT_EQ(recibidos[0].marca, 7u);
  EXPECT_EQ(recibidos[0].datos, "hola");
  EXPECT_EQ(recibidos[1].marca, 1542u);
  EXPECT_EQ(recibidos[1].datos, "/x|prog|a\0"s);
  char respuesta = 0;
  EXPECT_EQ(read(otra_marca, &respuesta, 1), 1);
  EXPECT_EQ(respuesta, 1);
  EXPECT_THAT(descartes, testing::UnorderedElementsAre(HasSubstr("too large"), HasSubstr("too large"),
                                                       HasSubstr("cut short")));

  // The silent one is let go after its time.
  ASSERT_TRUE(girar_hasta([&] { return descartes.size() == 4; }, 5000));
  EXPECT_THAT(descartes.back(), HasSubstr("too long"));
  EXPECT_EQ(read(callado, &respuesta, 1), 0);  // closed without an answer
  EXPECT_EQ(recibidos.size(), 2u);
  for (int fd : {callado, basura, enorme, otra_marca}) close(fd);

  // And it still answers afterwards.
  EXPECT_EQ(traspasar_desde_otro_hilo("/y|prog"), Papel::Traspaso);
  ASSERT_EQ(recibidos.size(), 3u);
  EXPECT_EQ(recibidos[2].datos, "/y|prog\0"s);
}

TEST_F(GuardiaPosix, UnMensajeAlLimiteSeEntregaUnoMasGrandeNo) {
  auto g = sistema::tomar_guardia(kId, receptor);
  ASSERT_EQ(g.papel(), Papel::EnMarcha);
  // The text plus its zero byte at the limit exactly, then one byte over it.
  std::string justo(sistema::kLimiteTraspaso - 1, 'a');
  EXPECT_EQ(traspasar_desde_otro_hilo(justo), Papel::Traspaso);
  ASSERT_EQ(recibidos.size(), 1u);
  EXPECT_EQ(recibidos[0].datos.size(), sistema::kLimiteTraspaso);
  EXPECT_EQ(traspasar_desde_otro_hilo(justo + 'a'), Papel::Traspaso);
  EXPECT_EQ(recibidos.size(), 1u);
  ASSERT_EQ(descartes.size(), 1u);
  EXPECT_THAT(descartes[0], HasSubstr("too large"));
}

TEST_F(GuardiaPosix, SinLaCopiaEnMarchaAtendiendoElTraspasoNoEsperaParaSiempre) {
  // The running copy's loop has not started yet: the new copy gives up on the answer
  // and the message is still handled once the loop turns.
  auto g = sistema::tomar_guardia(kId, receptor);
  ASSERT_EQ(g.papel(), Papel::EnMarcha);
  std::thread hilo([] {
    auto nueva = sistema::tomar_guardia(kId, {});
    nueva.traspasar("/tarde|prog");
  });
  hilo.join();
  EXPECT_THAT(recibidos, IsEmpty());
  ASSERT_TRUE(girar_hasta([&] { return !recibidos.empty(); }));
  EXPECT_EQ(recibidos[0].datos, "/tarde|prog\0"s);
}

TEST_F(GuardiaPosix, LaCarpetaDebeSerDelUsuarioYCerradaAlResto) {
  // XDG_RUNTIME_DIR, when set and absolute.
  EXPECT_EQ(sistema::carpeta_guardia(carpeta.c_str(), "/no/existe").value(), carpeta);
  fs::permissions(carpeta, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  auto abierta = sistema::carpeta_guardia(carpeta.c_str(), "/no/existe");
  EXPECT_FALSE(abierta.has_value());
  auto g = sistema::tomar_guardia(kId, receptor);
  EXPECT_EQ(g.papel(), Papel::Ordinaria);
  EXPECT_THAT(g.detalle(), HasSubstr("not a private folder"));
  fs::permissions(carpeta, fs::perms::owner_all);

  // Otherwise base/zelto-<uid>, made private.
  auto base = carpeta / "base";
  fs::create_directory(base);
  auto propia = base / ("zelto-" + std::to_string(geteuid()));
  for (const char* xdg : {static_cast<const char*>(nullptr), "", "relativa"}) {
    auto r = sistema::carpeta_guardia(xdg, base);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(*r, propia);
    EXPECT_EQ(modo(propia) & 0777, 0700u);
  }
  // A base that is not there yet is made, the user's alone.
  auto nueva = sistema::carpeta_guardia(nullptr, base / "no" / "existe");
  ASSERT_TRUE(nueva.has_value()) << nueva.error();
  EXPECT_EQ(modo(base / "no") & 0777, 0700u);
  EXPECT_EQ(modo(*nueva) & 0777, 0700u);
  fs::permissions(propia, fs::perms::owner_all | fs::perms::others_exec);
  EXPECT_FALSE(sistema::carpeta_guardia(nullptr, base).has_value());
  fs::remove(propia);
  fs::create_directory(base / "ajena");
  fs::create_directory_symlink(base / "ajena", propia);
  EXPECT_FALSE(sistema::carpeta_guardia(nullptr, base).has_value());
  fs::remove(propia);
  std::ofstream(propia) << "x";
  EXPECT_FALSE(sistema::carpeta_guardia(nullptr, base).has_value());

  EXPECT_EQ(sistema::tomar_guardia("", receptor).papel(), Papel::Ordinaria);
  EXPECT_EQ(sistema::tomar_guardia("a/b", receptor).papel(), Papel::Ordinaria);
}

// Needs root, to play another user.
TEST_F(GuardiaPosix, NadaDeOtroUsuarioCuenta) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  constexpr uid_t kOtro = 65534;
  auto g = sistema::tomar_guardia(kId, receptor);
  ASSERT_EQ(g.papel(), Papel::EnMarcha);

  // A client of another user that got through the permissions is still refused.
  fs::permissions(carpeta, fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(ruta_socket(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read |
                                     fs::perms::others_write);
  pid_t hijo = fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) {
    if (setgid(kOtro) != 0 || setuid(kOtro) != 0) _exit(2);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un d{};
    d.sun_family = AF_UNIX;
    std::strcpy(d.sun_path, ruta_socket().c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&d), sizeof d) != 0) _exit(3);
    std::string m = cabecera(1542, 4) + "/x|\0"s;
    (void)!write(fd, m.data(), m.size());
    char c;
    _exit(read(fd, &c, 1) <= 0 ? 0 : 4);  // closed, unanswered
  }
  ASSERT_TRUE(girar_hasta([&] { return !descartes.empty(); }));
  int estado = 0;
  ASSERT_EQ(waitpid(hijo, &estado, 0), hijo);
  EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << estado;
  EXPECT_THAT(descartes, ElementsAre(HasSubstr("not the user's")));
  EXPECT_THAT(recibidos, IsEmpty());

  // A socket owned by someone else is not one to hand over to.
  fs::permissions(carpeta, fs::perms::owner_all);
  ASSERT_EQ(lchown(ruta_socket().c_str(), kOtro, kOtro), 0);
  auto nueva = sistema::tomar_guardia(kId, {});
  EXPECT_EQ(nueva.papel(), Papel::Ordinaria);
  EXPECT_THAT(nueva.detalle(), HasSubstr("is not the user's"));
  // Nor a lock file.
  g.soltar();
  ASSERT_EQ(chown(ruta_cerrojo().c_str(), kOtro, kOtro), 0);
  auto otra = sistema::tomar_guardia(kId, {});
  EXPECT_EQ(otra.papel(), Papel::Ordinaria);
  EXPECT_THAT(otra.detalle(), HasSubstr("not a file of the user's"));
}

// The plugin on top: decides in iniciar, hands the folder and arguments of the real
// process over, lets go at the exit event.
TEST_F(GuardiaPosix, ElPluginEntregaCarpetaYArgumentosYSueltaEnLaSalida) {
  shell::App app;
  app.interno().contexto.emplace();
  app.interno().contexto->configuracion.identificador = kId;
  std::vector<std::pair<std::vector<std::string>, std::string>> llegadas;
  auto primera = shell::guardia_instancia([&](const shell::App&, std::vector<std::string> a, std::string c) {
    llegadas.emplace_back(std::move(a), std::move(c));
  });
  ASSERT_EQ(primera->iniciar(app), shell::Plugin::Decision::Seguir);

  shell::Plugin::Decision decision = shell::Plugin::Decision::Seguir;
  std::atomic<bool> hecho = false;
  std::thread hilo([&] {
    shell::App otra;
    otra.interno().contexto.emplace();
    otra.interno().contexto->configuracion.identificador = kId;
    decision = shell::guardia_instancia(nullptr)->iniciar(otra);
    hecho = true;
  });
  girar_hasta([&] { return hecho.load(); });
  hilo.join();
  EXPECT_EQ(decision, shell::Plugin::Decision::TerminarProceso);
  ASSERT_EQ(llegadas.size(), 1u);
  EXPECT_EQ(llegadas[0].second, fs::current_path().string());
  EXPECT_EQ(llegadas[0].first, sistema::argumentos_proceso());
  ASSERT_FALSE(llegadas[0].first.empty());
  EXPECT_EQ(fs::path(llegadas[0].first[0]).filename(), "guardia_posix_test");

  // Only the exit event lets go.
  primera->al_evento(app, shell::Listo{});
  EXPECT_TRUE(fs::exists(fs::symlink_status(ruta_socket())));
  primera->al_evento(app, shell::Salida{});
  EXPECT_FALSE(fs::exists(fs::symlink_status(ruta_socket())));
  shell::App tercera;
  tercera.interno().contexto.emplace();
  tercera.interno().contexto->configuracion.identificador = kId;
  auto ultima = shell::guardia_instancia(nullptr);
  EXPECT_EQ(ultima->iniciar(tercera), shell::Plugin::Decision::Seguir);
  EXPECT_TRUE(S_ISSOCK(modo(ruta_socket())));
}

// Runs `cuerpo` in a child process as the user `uid` (group the same number, no other
// groups); its exit code, or -1 when it did not end normally.
int como_usuario(uid_t uid, const std::function<int()>& cuerpo) {
  pid_t hijo = fork();
  if (hijo < 0) return -1;
  if (hijo == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(100);
    _exit(cuerpo());
  }
  int estado = 0;
  if (waitpid(hijo, &estado, 0) != hijo || !WIFEXITED(estado)) return -1;
  return WEXITSTATUS(estado);
}

// Needs root, to play two users: without XDG_RUNTIME_DIR the guard's folder is the
// user's own, so what another user leaves in the shared /tmp under the name that folder
// once had changes nothing.
TEST(GuardiaSinCarpetaDeSesion, LoQueOtroUsuarioDejeEnTmpNoLaCambia) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two other users";
  constexpr uid_t kUsuario = 65533;
  constexpr uid_t kOtro = 65534;
  const fs::path compartida = "/tmp/zelto-" + std::to_string(kUsuario);
  char plantilla[] = "/tmp/zelto-casa-XXXXXX";
  ASSERT_NE(mkdtemp(plantilla), nullptr);
  const fs::path casa = plantilla;
  ASSERT_EQ(chown(casa.c_str(), kUsuario, kUsuario), 0);

  struct Trampa {
    const char* nombre;
    std::function<int()> poner;  // run as the other user
  };
  const Trampa trampas[] = {
      {"una carpeta", [&] { return mkdir(compartida.c_str(), 0777) == 0 && chmod(compartida.c_str(), 0777) == 0 ? 0 : 1; }},
      {"un archivo", [&] { return std::ofstream(compartida) << "x" ? 0 : 1; }},
      {"un enlace", [&] { return symlink("/tmp", compartida.c_str()) == 0 ? 0 : 1; }},
  };
  for (const auto& trampa : trampas) {
    SCOPED_TRACE(trampa.nombre);
    fs::remove_all(compartida);
    ASSERT_EQ(como_usuario(kOtro, trampa.poner), 0);
    int r = como_usuario(kUsuario, [&] {
      unsetenv("XDG_RUNTIME_DIR");
      unsetenv("XDG_CACHE_HOME");
      setenv("HOME", casa.c_str(), 1);
      auto primera = sistema::tomar_guardia(kId, {});
      if (primera.papel() != Papel::EnMarcha) return 1;
      // A second start finds the first one to hand over to.
      auto segunda = sistema::tomar_guardia(kId, {});
      return segunda.papel() == Papel::Traspaso ? 0 : 2;
    });
    EXPECT_EQ(r, 0) << "1: the first start did not run; 2: the second did not find it";
  }
  fs::remove_all(compartida);
  fs::remove_all(casa);
}

TEST(CarpetaTrabajo, EsLaCarpetaActualOVaciaSiNoEsUnicode) {
  auto antes = fs::current_path();
  char plantilla[] = "/tmp/zelto-cwd-XXXXXX";
  ASSERT_NE(mkdtemp(plantilla), nullptr);
  fs::path raiz = plantilla;
  fs::current_path(raiz);
  EXPECT_EQ(sistema::carpeta_trabajo(), raiz.string());
  fs::path rara = raiz / "a\xff";
  fs::create_directory(rara);
  fs::current_path(rara);
  EXPECT_EQ(sistema::carpeta_trabajo(), "");
  fs::current_path(antes);
  fs::remove_all(raiz);
}

}  // namespace
