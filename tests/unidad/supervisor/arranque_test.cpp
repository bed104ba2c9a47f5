// The server's launch against our stand-in interpreter: what the child receives, the
// log, and every failure text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "plataforma/sistema/error.h"
#include "src/supervisor/arranque.h"
#include "src/supervisor/supervisor.h"
#include "tests/unidad/supervisor/ayuda.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>
#endif

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

#ifdef _WIN32
std::string minusculas(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}
#endif

// Entries whose name is `nombre`, compared as the system compares them.
std::vector<std::string> entradas(const std::string& informe, const std::string& nombre) {
  std::vector<std::string> salida;
  for (const auto& e : prueba::valores(informe, "entorno")) {
    std::string n = e.substr(0, e.find('=', 1));
#ifdef _WIN32
    if (minusculas(n) == minusculas(nombre)) salida.push_back(e);
#else
    if (n == nombre) salida.push_back(e);
#endif
  }
  return salida;
}

class Arranque : public testing::Test {
protected:
  void SetUp() override {
    app.gestionar(std::make_shared<Estado>());
    rutas = prueba::preparar_rutas(carpeta.ruta());
    prueba::fijar_variable("ZELTO_PRUEBA_MODO", std::nullopt);
  }

  void TearDown() override {
    parar_servidor(app);
    for (auto pid : pids) EXPECT_FALSE(prueba::sigue_vivo(pid)) << "server " << pid << " left running";
    EXPECT_EQ(prueba::hijos_vivos(), 0);
  }

  Estado& estado() { return app.estado<Estado>(); }

  // The pid of the stored server, remembered for the final check.
  std::uint32_t guardado() {
    std::lock_guard bloqueo(estado().cerrojo);
    if (!estado().servidor) return 0;
    pids.push_back(estado().servidor->hijo.pid());
    return pids.back();
  }

  std::filesystem::path log() const { return rutas.datos / "logs" / "app-servidor.log"; }

  // The log once the stand-in has written its whole report `veces` times.
  std::string informe(std::size_t veces = 1) {
    std::string texto;
    bool listo = prueba::esperar_hasta(
        [&] {
          texto = prueba::leer(log());
          return prueba::lineas(texto, "listo") >= veces;
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(listo) << "the stand-in never finished its report; log:\n" << texto;
    return texto;
  }

  prueba::Carpeta carpeta;
  shell::App app;
  Rutas rutas;
  std::vector<std::uint32_t> pids;
};

TEST_F(Arranque, ElHijoRecibeSuLineaCarpetaEntornoYManejadores) {
  prueba::fijar_variable("ZELTO_DATOS", "viejo");
  prueba::fijar_variable("PYTHONUNBUFFERED", "0");
  prueba::fijar_variable("PyThOnPaTh", "/en/ninguna/parte");
  prueba::fijar_variable("PYTHONHOME", "/en/ninguna/parte");
  std::filesystem::create_directories(rutas.datos / "logs");
  prueba::escribir(log(), "previo\n");
#ifdef _WIN32
  // An inheritable handle of ours that the child must not receive.
  SECURITY_ATTRIBUTES heredable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const auto ajeno = carpeta.ruta() / "ajeno.txt";
  HANDLE h = CreateFileW(ajeno.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &heredable, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  prueba::fijar_variable("ZELTO_PRUEBA_AJENO", std::to_string(reinterpret_cast<std::intptr_t>(h)));
#else
  // A descriptor of ours without close-on-exec, as other libraries may leave.
  int ajeno = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(ajeno, 3);
#endif

  auto r = arrancar_servidor(estado(), rutas, 8790);
  for (const char* v : {"ZELTO_DATOS", "PYTHONUNBUFFERED", "PyThOnPaTh", "PYTHONHOME", "ZELTO_PRUEBA_AJENO"})
    prueba::fijar_variable(v, std::nullopt);
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_NE(guardado(), 0u);
  std::string texto = informe();

  // Output and error append after what was there.
  EXPECT_THAT(texto, StartsWith("previo\n"));
  EXPECT_THAT(texto, HasSubstr("por-error"));
#ifdef _WIN32
  EXPECT_THAT(prueba::valores(texto, "linea"),
              ElementsAre("\"" + sistema::texto_ruta(rutas.python) + "\" -m zelto.web.servidor --puerto 8790 --con-app"));
  CloseHandle(h);
  EXPECT_EQ(prueba::leer(ajeno), "") << "the child inherited a handle that is not one of its three";
#else
  EXPECT_THAT(prueba::valores(texto, "arg"),
              ElementsAre(rutas.python.string(), "-m", "zelto.web.servidor", "--puerto", "8790", "--con-app"));
  // Exactly the three standard descriptors, whatever this process holds open.
  EXPECT_THAT(prueba::valores(texto, "descriptores"), ElementsAre("0,1,2"));
  ::close(ajeno);
#endif
  auto carpeta_hijo = prueba::valores(texto, "carpeta");
  ASSERT_EQ(carpeta_hijo.size(), 1u);
  EXPECT_TRUE(std::filesystem::equivalent(carpeta_hijo[0], rutas.codigo)) << carpeta_hijo[0];

  EXPECT_THAT(entradas(texto, "ZELTO_DATOS"), ElementsAre("ZELTO_DATOS=" + sistema::texto_ruta(rutas.datos)));
  EXPECT_THAT(entradas(texto, "PYTHONUNBUFFERED"), ElementsAre("PYTHONUNBUFFERED=1"));
  EXPECT_THAT(entradas(texto, "PYTHONDONTWRITEBYTECODE"), ElementsAre("PYTHONDONTWRITEBYTECODE=1"));
  EXPECT_THAT(entradas(texto, "PYTHONHOME"), testing::IsEmpty());
  EXPECT_THAT(entradas(texto, "PYTHONPATH"), testing::IsEmpty());
#ifndef _WIN32
  // POSIX names are exact: only the upper-case one is the interpreter's.
  EXPECT_THAT(entradas(texto, "PyThOnPaTh"), ElementsAre("PyThOnPaTh=/en/ninguna/parte"));
#endif

  EXPECT_THAT(prueba::valores(texto, "entrada"), ElementsAre("tuberia"));
  EXPECT_THAT(prueba::valores(texto, "salida"), ElementsAre("archivo"));
  EXPECT_THAT(prueba::valores(texto, "error"), ElementsAre("archivo"));
}

TEST_F(Arranque, CreaLosDatosYUnSegundoArranqueAnadeAlMismoLog) {
  rutas.datos = carpeta.ruta() / "no" / "existe";
  ASSERT_TRUE(arrancar_servidor(estado(), rutas, 8790).has_value());
  guardado();
  std::string primero = informe(1);
  parar_servidor(app);
  EXPECT_TRUE(prueba::esperar_hasta([&] { return prueba::lineas(prueba::leer(log()), "fin-de-entrada") == 1; },
                                    std::chrono::seconds(5)));
  primero = prueba::leer(log());

  ASSERT_TRUE(arrancar_servidor(estado(), rutas, 8790).has_value());
  guardado();
  std::string texto = informe(2);
  EXPECT_THAT(texto, StartsWith(primero));
  EXPECT_EQ(prueba::lineas(texto, "inicio"), 2u);
}

TEST_F(Arranque, UnLogAbiertoPorOtroQueCompartaLaEscrituraNoImpideElArranque) {
  std::filesystem::create_directories(rutas.datos / "logs");
#ifdef _WIN32
  HANDLE otro = CreateFileW(log().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(otro, INVALID_HANDLE_VALUE);
#else
  std::ofstream otro(log(), std::ios::app);
  ASSERT_TRUE(otro.is_open());
#endif
  auto r = arrancar_servidor(estado(), rutas, 8790);
  EXPECT_TRUE(r.has_value()) << r.error();
  guardado();
  informe();
#ifdef _WIN32
  CloseHandle(otro);
#endif
}

#ifndef _WIN32
mode_t modo(const std::filesystem::path& ruta) {
  struct stat st {};
  EXPECT_EQ(::stat(ruta.c_str(), &st), 0) << ruta;
  return st.st_mode & 07777;
}

TEST_F(Arranque, ElLogYLasCarpetasQueSeCreanSonSoloDelUsuario) {
  // The usual umask would leave them readable by everyone.
  mode_t antes = ::umask(022);
  std::filesystem::create_directories(carpeta.ruta() / "ya");
  ::chmod((carpeta.ruta() / "ya").c_str(), 0755);
  rutas.datos = carpeta.ruta() / "ya" / "nuevos" / "datos";
  auto r = arrancar_servidor(estado(), rutas, 8790);
  ::umask(antes);
  ASSERT_TRUE(r.has_value()) << r.error();
  guardado();
  informe();
  EXPECT_EQ(modo(log()), 0600u);
  for (const auto& creada : {rutas.datos / "logs", rutas.datos, rutas.datos.parent_path()})
    EXPECT_EQ(modo(creada), 0700u) << creada;
  // A folder that was there keeps its own.
  EXPECT_EQ(modo(carpeta.ruta() / "ya"), 0755u);
}

// Whatever is not a regular file at the log's path: the start neither blocks nor
// writes there, and fails with the system's own text for ENXIO, the answer open gives
// for a FIFO nobody reads.
TEST_F(Arranque, UnLogQueNoEsUnArchivoNormalFallaSinBloquear) {
  const std::string esperado = prueba::del_sistema(ENXIO);
  struct Caso {
    const char* nombre;
    std::function<int(const std::filesystem::path&)> preparar;  // a descriptor to close at the end, or -1
  };
  const std::vector<Caso> casos = {
      {"una fifo sin lector", [](const std::filesystem::path& p) { return ::mkfifo(p.c_str(), 0600) == 0 ? -1 : -2; }},
      {"una fifo con lector",
       [](const std::filesystem::path& p) {
         if (::mkfifo(p.c_str(), 0600) != 0) return -2;
         return ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
       }},
      {"un enlace a /dev/null",
       [](const std::filesystem::path& p) {
         std::filesystem::create_symlink("/dev/null", p);
         return -1;
       }},
      {"un socket",
       [](const std::filesystem::path& p) {
         int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         sockaddr_un d{};
         d.sun_family = AF_UNIX;
         std::strncpy(d.sun_path, p.c_str(), sizeof d.sun_path - 1);
         return ::bind(s, reinterpret_cast<sockaddr*>(&d), sizeof d) == 0 ? s : -2;
       }},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    prueba::Carpeta otra;
    Rutas r = prueba::preparar_rutas(otra.ruta());
    const auto ruta_log = r.datos / "logs" / "app-servidor.log";
    std::filesystem::create_directories(ruta_log.parent_path());
    int abierto = caso.preparar(ruta_log);
    ASSERT_NE(abierto, -2) << std::strerror(errno);
    auto resultado = std::async(std::launch::async, [&] { return arrancar_servidor(estado(), r, 8790); });
    if (resultado.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Blocked in open: a reader lets it go on, so the test can end.
      int lector = ::open(ruta_log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      resultado.wait();
      ::close(lector);
      ADD_FAILURE() << "the start blocked on the log";
    }
    auto fin = resultado.get();
    if (abierto >= 0) ::close(abierto);
    EXPECT_EQ(guardado(), 0u);
    parar_servidor(app);
    EXPECT_FALSE(fin.has_value()) << "started with that as its log";
    if (!fin) {
      EXPECT_EQ(fin.error(), esperado);
    }
    EXPECT_EQ(prueba::hijos_vivos(), 0);
  }
}
#endif

#ifndef _WIN32
// Makes `enlace` a symbolic link to the file `destino`.
bool enlazar(const std::filesystem::path& destino, const std::filesystem::path& enlace) {
  std::error_code e;
  std::filesystem::create_symlink(destino, enlace, e);
  return !e;
}

// The bundled runtime is a virtual environment on POSIX, whose interpreter is a link;
// the Windows one ships python.exe itself.
TEST_F(Arranque, ElInterpreteSeBuscaSiguiendoEnlaces) {
  // A virtual environment's interpreter is a link to the system's.
  std::filesystem::remove(rutas.python);
  ASSERT_TRUE(enlazar(prueba::python_falso(), rutas.python));
  auto r = arrancar_servidor(estado(), rutas, 8790);
  ASSERT_TRUE(r.has_value()) << r.error();
  guardado();
  informe();
  parar_servidor(app);

  // A link to nothing is no interpreter.
  std::filesystem::remove(rutas.python);
  ASSERT_TRUE(enlazar(carpeta.ruta() / "no-existe", rutas.python));
  EXPECT_EQ(arrancar_servidor(estado(), rutas, 8790).error(),
            "No encuentro el Python de la app en " + sistema::texto_ruta(rutas.python));
}
#endif

// Each case changes the layout, then the start must fail with exactly this text,
// store nothing and leave no process.
struct Fallo {
  const char* nombre;
  std::function<void(Rutas&)> preparar;
  std::function<std::string(const Rutas&, const std::string& obtenido)> texto;
  bool sin_logs;
};

#ifdef _WIN32
constexpr std::uint32_t kCarpetaInvalida = 267;  // ERROR_DIRECTORY
constexpr std::uint32_t kYaExiste = 183;         // ERROR_ALREADY_EXISTS
#else
constexpr std::uint32_t kCarpetaInvalida = ENOENT;
constexpr std::uint32_t kYaExiste = EEXIST;
constexpr std::uint32_t kNoEjecutable = EACCES;
#endif

TEST_F(Arranque, CadaFalloDaSuTextoYNoDejaNada) {
  const std::vector<Fallo> casos = {
      {"sin interprete", [](Rutas& r) { std::filesystem::remove(r.python); },
       [](const Rutas& r, const std::string&) {
         return "No encuentro el Python de la app en " + sistema::texto_ruta(r.python);
       },
       true},
      {"una carpeta en lugar del interprete",
       [](Rutas& r) {
         std::filesystem::remove(r.python);
         std::filesystem::create_directory(r.python);
       },
       [](const Rutas&, [[maybe_unused]] const std::string& obtenido) {
#ifdef _WIN32
         // Windows says "access denied", Wine "invalid handle": the text is the
         // system's own for whatever code it gave.
         auto codigo = prueba::codigo_de(obtenido);
         return "No se pudo lanzar Python: " + (codigo ? prueba::del_sistema(*codigo) : std::string("(no code)"));
#else
         return "No se pudo lanzar Python: " + prueba::del_sistema(kNoEjecutable);
#endif
       },
       false},
      {"sin codigo", [](Rutas& r) { std::filesystem::remove(r.codigo); },
       [](const Rutas&, const std::string&) { return "No se pudo lanzar Python: " + prueba::del_sistema(kCarpetaInvalida); },
       false},
      {"un archivo llamado logs",
       [](Rutas& r) {
         std::filesystem::create_directories(r.datos);
         prueba::escribir(r.datos / "logs", "");
       },
       [](const Rutas& r, const std::string&) {
         return "No puedo crear " + sistema::texto_ruta(r.datos / "logs") + ": " + prueba::del_sistema(kYaExiste);
       },
       false},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    prueba::Carpeta otra;
    Rutas r = prueba::preparar_rutas(otra.ruta());
    caso.preparar(r);
    auto resultado = arrancar_servidor(estado(), r, 8790);
    ASSERT_FALSE(resultado.has_value());
    EXPECT_EQ(resultado.error(), caso.texto(r, resultado.error()));
    EXPECT_EQ(guardado(), 0u);
    if (caso.sin_logs) {
      EXPECT_FALSE(std::filesystem::exists(r.datos / "logs"));
    }
    EXPECT_EQ(prueba::hijos_vivos(), 0);
  }
}

}  // namespace
