// Readiness, the hand-off with its fallback and the failure report, with a window
// that records what the supervisor asks of it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "plataforma/sistema/error.h"
#include "plataforma/sistema/red.h"
#include "src/supervisor/arranque.h"
#include "src/supervisor/entrega.h"
#include "src/supervisor/esperar.h"
#include "src/supervisor/estado.h"
#include "tests/unidad/supervisor/ayuda.h"

namespace {

using namespace std::chrono_literals;

// Records what the supervisor asks of a window. Each script and navigation is stored in call
// order, each URL question is counted, and restaurar and enfocar succeed without doing anything.
class VentanaGrabadora : public shell::ImplVentana {
public:
  const std::string& etiqueta() const override { return etiqueta_; }
  std::expected<void, std::string> evaluar(std::string script) override {
    scripts.push_back(std::move(script));
    return {};
  }
  // Returns a future that is already fulfilled, so a caller waiting on it never blocks.
  // `preguntas` lets a test check that the URL was never asked for.
  std::future<std::expected<std::string, std::string>> url_actual() override {
    ++preguntas;
    std::promise<std::expected<std::string, std::string>> p;
    p.set_value(direccion);
    return p.get_future();
  }
  std::expected<void, std::string> navegar(const url::Url& destino) override {
    navegaciones.push_back(destino.serializacion());
    return {};
  }
  std::expected<void, std::string> restaurar() override { return {}; }
  std::expected<void, std::string> enfocar() override { return {}; }

  // By default this is the app's own page, outside http, which is the case where the fallback
  // navigates.
  std::expected<std::string, std::string> direccion = std::string("zelto://localhost/index.html");
  std::vector<std::string> scripts;
  std::vector<std::string> navegaciones;
  int preguntas = 0;

private:
  std::string etiqueta_ = "principal";
};

// Binds port 0 so the system picks a free port, then closes the listener when `e` is destroyed and
// returns only the number, or 0 on failure. Another program could take the port before the server
// binds it.
std::uint16_t puerto_libre() {
  auto e = sistema::abrir_escucha(0);
  return e ? sistema::puerto_local(*e).value_or(0) : 0;
}

class Entrega : public testing::Test {
protected:
  void SetUp() override {
    // The Estado must be installed before estado() is used.
    app.gestionar(std::make_shared<Estado>());
    // The failure report builds the log path from this variable, so it points into the scratch
    // folder.
    prueba::fijar_variable("ZELTO_DATOS", sistema::texto_ruta(carpeta.ruta() / "datos"));
  }
  void TearDown() override {
    prueba::fijar_variable("ZELTO_DATOS", std::nullopt);
    prueba::fijar_variable("ZELTO_PRUEBA_MODO", std::nullopt);
    // The server is stopped before counting children, or a running one would be counted.
    parar_servidor(app);
    EXPECT_EQ(prueba::hijos_vivos(), 0);
  }

  // Starts the stand-in interpreter in `modo` as the stored server.
  void arrancar(const std::string& modo, std::uint16_t puerto) {
    // The child reads its mode from the environment it inherits at launch, so this must be set
    // before arrancar_servidor.
    prueba::fijar_variable("ZELTO_PRUEBA_MODO", modo);
    auto r = arrancar_servidor(estado(), prueba::preparar_rutas(carpeta.ruta()), puerto);
    ASSERT_TRUE(r.has_value()) << r.error();
  }

  ContextoSupervisor contexto(std::uint16_t puerto) {
    // Wraps the same shared recording window, so the test still sees the calls through `ventana`.
    return ContextoSupervisor{.app = app, .ventana = shell::Ventana(ventana), .puerto = puerto};
  }

  Estado& estado() { return app.estado<Estado>(); }

  prueba::Carpeta carpeta;
  shell::App app;
  std::shared_ptr<VentanaGrabadora> ventana = std::make_shared<VentanaGrabadora>();
};

// Codes below 0x80000000 print in decimal and codes from bit 31 up print in lower-case
// hexadecimal. A signal adds its name only when nombre_senal has one for it.
TEST(TextoEstadoSalida, DecimalOHexadecimalSegunElBitAlto) {
  struct Caso {
    sistema::Salida salida;
    std::string texto;
  };
  const Caso casos[] = {
      {{0, {}}, "exit code: 0"},
      {{1, {}}, "exit code: 1"},
      {{0x7fffffffu, {}}, "exit code: 2147483647"},
      {{0x80000000u, {}}, "exit code: 0x80000000"},
      {{0xC0000005u, {}}, "exit code: 0xc0000005"},
      {{0, 9}, "signal: 9" + (nombre_senal(9).empty() ? std::string() : " (" + nombre_senal(9) + ")")},
  };
  for (const auto& c : casos) EXPECT_EQ(texto_estado_salida(c.salida), c.texto);
}

TEST_F(Entrega, ElServidorQueEscuchaCuentaComoListo) {
  std::uint16_t puerto = puerto_libre();
  arrancar("escuchar", puerto);
  auto r = esperar_servidor(estado(), puerto);
  EXPECT_TRUE(r.has_value()) << r.error();
}

#ifndef _WIN32
// Only our own server listening counts: another program that takes the port first,
// even one of the same user, is not taken for it. (Wine names no listener's owner, so
// under Wine the system layer's own tests are what can tell the two apart.)
TEST_F(Entrega, OtroProgramaQueEscuchaEnElPuertoNoCuentaComoListo) {
  auto otro = sistema::abrir_escucha(0);
  ASSERT_TRUE(otro.has_value());
  // This test process holds the port and the server never listens, so the only listener belongs to
  // the wrong process.
  auto puerto = *sistema::puerto_local(*otro);
  // The stored server runs but never listens.
  arrancar("eof", puerto);
  // The short plazo makes the expected timeout arrive in 1.5 s.
  auto r = esperar_servidor(estado(), puerto, 1500ms);
  ASSERT_FALSE(r.has_value()) << "the other program was taken for the server";
  EXPECT_EQ(r.error(), "El servidor no ha respondido a tiempo.");
}

TEST_F(Entrega, ElServidorCuentaEnCuantoEscuchaElTrasIrseElOtro) {
  auto abierta = sistema::abrir_escucha(0);
  ASSERT_TRUE(abierta.has_value());
  // Kept in a unique_ptr so reset() frees the port at a chosen moment while the wait is running.
  auto otro = std::make_unique<sistema::Escucha>(std::move(*abierta));
  auto puerto = *sistema::puerto_local(*otro);
  arrancar("escuchar-insistente", puerto);
  auto espera = std::async(std::launch::async, [&] { return esperar_servidor(estado(), puerto); });
  // While the port is held by this process, the wait must still be pending after 1.5 s.
  EXPECT_EQ(espera.wait_for(1500ms), std::future_status::timeout) << "ready while another program held the port";
  otro.reset();
  // Once the port is freed, the server must be seen as ready within 20 s.
  ASSERT_EQ(espera.wait_for(20s), std::future_status::ready);
  auto r = espera.get();
  EXPECT_TRUE(r.has_value()) << r.error();
}

TEST_F(Entrega, UnServidorQueNoPuedeEscucharPorqueOtroTieneElPuertoSeNombraPorSuSalida) {
  auto otro = sistema::abrir_escucha(0);
  ASSERT_TRUE(otro.has_value());
  auto puerto = *sistema::puerto_local(*otro);
  arrancar("escuchar", puerto);
  auto r = esperar_servidor(estado(), puerto);
  ASSERT_FALSE(r.has_value()) << "the other program was taken for the server";
  // The server's exit ends the wait, and the error names the exit code rather than a timeout.
  EXPECT_EQ(r.error(), "El servidor se ha cerrado al arrancar (exit code: 3).");
}
#endif

TEST_F(Entrega, UnServidorQueTerminaAntesDeEscucharSeNombraPorSuCodigo) {
  std::uint16_t puerto = puerto_libre();
  arrancar("salir:1", puerto);
  auto r = esperar_servidor(estado(), puerto);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "El servidor se ha cerrado al arrancar (exit code: 1).");
}

#ifdef _WIN32
TEST_F(Entrega, UnaViolacionDeAccesoSeNombraEnHexadecimal) {
  std::uint16_t puerto = puerto_libre();
  // 3221225477 is 0xC0000005, above bit 31, so the report shows it in hexadecimal.
  arrancar("salir:3221225477", puerto);
  auto r = esperar_servidor(estado(), puerto);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "El servidor se ha cerrado al arrancar (exit code: 0xc0000005).");
}
#endif

TEST_F(Entrega, SinRespuestaDentroDelPlazoSeRindeTrasElPlazo) {
  std::uint16_t puerto = puerto_libre();
  // Runs and never listens; ends when its input closes, so the stop is quick.
  arrancar("eof", puerto);
  auto inicio = std::chrono::steady_clock::now();
  auto r = esperar_servidor(estado(), puerto, 1500ms);
  auto duracion = std::chrono::steady_clock::now() - inicio;
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "El servidor no ha respondido a tiempo.");
  // A timeout is reported only once the whole plazo has passed.
  EXPECT_GE(duracion, 1500ms);
}

TEST_F(Entrega, ElTraspasoLlevaLaDireccionDelPanelYElRespaldoSoloActuaFueraDeHttp) {
  struct Caso {
    std::expected<std::string, std::string> direccion;
    bool navega;
  };
  std::uint16_t puerto = puerto_libre();
  arrancar("escuchar", puerto);
  const std::string panel = "http://127.0.0.1:" + std::to_string(puerto) + "/";
  const Caso casos[] = {
      {std::string("zelto://localhost/index.html"), true},
      {std::string("about:blank"), true},
      {panel, false},
      {std::string("http://127.0.0.1:1/otra"), false},
      {std::unexpected(std::string("the window is gone")), false},
      {std::string("no es una direccion"), false},
  };
  for (const auto& c : casos) {
    ventana->scripts.clear();
    ventana->navegaciones.clear();
    ventana->direccion = c.direccion;
    auto ctx = contexto(puerto);
    // 50 ms is the plazo given to the fallback.
    entregar_panel(ctx, estado(), 50ms);
    ASSERT_EQ(ventana->scripts.size(), 1u);
    // Sets the destination and calls entrar only if the page defines it.
    EXPECT_EQ(ventana->scripts[0], "window.__zeltoDestino = \"" + panel + "\"; window.entrar && window.entrar()");
    std::vector<std::string> esperadas;
    if (c.navega) esperadas.push_back(panel);
    // The address or the error is streamed out to name the failing case.
    EXPECT_EQ(ventana->navegaciones, esperadas) << (c.direccion ? *c.direccion : c.direccion.error());
  }
}

TEST_F(Entrega, ElInformeDeFalloNombraElLogYParaElServidor) {
  std::uint16_t puerto = puerto_libre();
  arrancar("salir:1", puerto);
  auto ctx = contexto(puerto);
  entregar_panel(ctx, estado(), 50ms);
  ASSERT_EQ(ventana->scripts.size(), 1u);
  // Each backslash of a Windows path is doubled inside the JSON text.
  std::string log = sistema::texto_ruta(carpeta.ruta() / "datos" / "logs" / "app-servidor.log");
  std::string escapado;
  // The same escaping prueba::json applies, limited to the backslashes a path may hold.
  for (char c : log) escapado += c == '\\' ? std::string("\\\\") : std::string(1, c);
  EXPECT_EQ(ventana->scripts[0],
            "mostrarError(\"El servidor se ha cerrado al arrancar (exit code: 1).\", \"Detalles en " + escapado + "\")");
  EXPECT_TRUE(ventana->navegaciones.empty());
  // A failed start must report without asking the window for its URL.
  EXPECT_EQ(ventana->preguntas, 0);
  // `servidor` is read under `cerrojo`, the lock that guards it.
  std::lock_guard bloqueo(estado().cerrojo);
  EXPECT_FALSE(estado().servidor.has_value());
}

#ifdef _WIN32
// ZELTO_DATOS=C: names the drive's root folder: the log is C:\logs\app-servidor.log,
// in the report and on disk, whatever the current folder of drive C is.
TEST_F(Entrega, UnaUnidadSolaComoDatosGuardaElLogEnSuRaiz) {
  wchar_t antes[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, antes);
  // With C:\windows as the current folder, a "C:" taken as relative would put the log in
  // C:\windows\logs, which the test checks does not happen.
  ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\windows"));
  const std::filesystem::path raiz_logs = L"C:\\logs";
  const std::filesystem::path relativos = L"C:\\windows\\logs";
  // These flags remember what already existed, so the cleanup removes only what the test created.
  const bool habia_logs = std::filesystem::exists(raiz_logs);
  const bool habia_relativos = std::filesystem::exists(relativos);
  prueba::fijar_variable("ZELTO_DATOS", "C:");

  auto ctx = contexto(puerto_libre());
  informar_fallo(ctx, "x");
  ASSERT_EQ(ventana->scripts.size(), 1u);
  EXPECT_EQ(ventana->scripts[0], R"(mostrarError("x", "Detalles en C:\\logs\\app-servidor.log"))");

  Rutas rutas = prueba::preparar_rutas(carpeta.ruta());
  rutas.datos = "C:";
  auto r = arrancar_servidor(estado(), rutas, puerto_libre());
  // The folder is restored before the assertion, so a failure does not leave it changed.
  SetCurrentDirectoryW(antes);
  ASSERT_TRUE(r.has_value()) << r.error();
  parar_servidor(app);
  EXPECT_TRUE(std::filesystem::exists(raiz_logs / "app-servidor.log"));
  EXPECT_FALSE(std::filesystem::exists(relativos / "app-servidor.log"));
  // Wine may still hold the ended child's handle to the log for a moment.
  for (const auto& [logs, habia] : {std::pair{raiz_logs, habia_logs}, std::pair{relativos, habia_relativos}}) {
    if (habia) continue;
    prueba::esperar_hasta(
        [&] {
          std::error_code e;
          std::filesystem::remove(logs / "app-servidor.log", e);
          // remove() on the folder succeeds only once it is empty. The loop retries for up to 5 s
          // and stops when the folder is gone.
          return std::filesystem::remove(logs, e) || !std::filesystem::exists(logs);
        },
        std::chrono::seconds(5));
  }
}
#endif

}  // namespace
