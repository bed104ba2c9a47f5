// The supervisor thread's first half against the layout beside this executable
// (python/ holds our stand-in, codigo/ is empty), with the data folder from ZELTO_DATOS.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plataforma/sistema/error.h"
#include "plataforma/sistema/red.h"
#include "src/supervisor/estado.h"
#include "src/supervisor/supervisor.h"
#include "tests/unidad/supervisor/ayuda.h"

#ifndef _WIN32
#include <cerrno>
#endif

namespace {

// Keeps the scripts it is asked to evaluate; has no address to give.
class VentanaFalsa : public shell::ImplVentana {
public:
  const std::string& etiqueta() const override { return etiqueta_; }
  // Every script is recorded and always reported as a success, so a test can check exactly what
  // the page was told.
  std::expected<void, std::string> evaluar(std::string script) override {
    scripts.push_back(std::move(script));
    return {};
  }
  // The future is already ready and holds an error, so a caller waiting on it never blocks.
  std::future<std::expected<std::string, std::string>> url_actual() override {
    std::promise<std::expected<std::string, std::string>> p;
    p.set_value(std::unexpected(std::string("no window")));
    return p.get_future();
  }
  std::expected<void, std::string> navegar(const url::Url&) override { return {}; }
  std::expected<void, std::string> restaurar() override { return {}; }
  std::expected<void, std::string> enfocar() override { return {}; }

  std::vector<std::string> scripts;

private:
  std::string etiqueta_ = "principal";
};

class Supervisar : public testing::Test {
protected:
  // The data folder goes to the temporary folder. Because the mode is "escuchar", the started
  // child listens on its --puerto and exits with code 3 if it cannot.
  void SetUp() override {
    app.gestionar(std::make_shared<Estado>());
    prueba::fijar_variable("ZELTO_DATOS", sistema::texto_ruta(carpeta.ruta()));
    prueba::fijar_variable("ZELTO_PRUEBA_MODO", "escuchar");
  }
  // The variables are cleared and any server left is stopped. Then no child process may remain.
  void TearDown() override {
    prueba::fijar_variable("ZELTO_DATOS", std::nullopt);
    prueba::fijar_variable("ZELTO_PRUEBA_MODO", std::nullopt);
    parar_servidor(app);
    EXPECT_EQ(prueba::hijos_vivos(), 0);
  }

  ContextoSupervisor contexto(std::uint16_t puerto) {
    // The test later reads `ventana->scripts`, so this context must reach that same object.
    return ContextoSupervisor{.app = app, .ventana = shell::Ventana(ventana), .puerto = puerto};
  }

  bool guardado() {
    std::lock_guard bloqueo(app.estado<Estado>().cerrojo);
    return app.estado<Estado>().servidor.has_value();
  }

  prueba::Carpeta carpeta;
  shell::App app;
  std::shared_ptr<VentanaFalsa> ventana = std::make_shared<VentanaFalsa>();
};

TEST_F(Supervisar, ArrancaElServidorDeJuntoAlEjecutableConSuLogEnLosDatos) {
  std::uint16_t puerto = 0;
  {
    // Listening on port 0 lets the system choose a free port. The listener closes at the end of
    // the block, so the child can bind that port.
    auto escucha = sistema::abrir_escucha(0);
    ASSERT_TRUE(escucha.has_value());
    puerto = sistema::puerto_local(*escucha).value_or(0);
  }
  // The server is stored on return, but the child writes its log on its own time, so the log is
  // polled for up to 30 s.
  supervisar_servidor(contexto(puerto));
  ASSERT_TRUE(guardado());
  const auto log = carpeta.ruta() / "logs" / "app-servidor.log";
  std::string texto;
  ASSERT_TRUE(prueba::esperar_hasta(
      [&] {
        texto = prueba::leer(log);
        return prueba::lineas(texto, "listo") == 1;
      },
      std::chrono::seconds(30)))
      << texto;
  EXPECT_EQ(prueba::lineas(texto, "escuchando"), 1u);
  // The port number appears in the log, showing that it reached the child as its argument.
  EXPECT_THAT(texto, testing::HasSubstr(std::to_string(puerto)));
}

TEST_F(Supervisar, UnFalloDelArranqueSeMuestraEnLaPaginaYNoDejaServidor) {
  // A file named "logs" takes the place of the log folder, so creating the folder fails with
  // already-exists.
  prueba::escribir(carpeta.ruta() / "logs", "");
  supervisar_servidor(contexto(8790));
  EXPECT_FALSE(guardado());
#ifdef _WIN32
  constexpr std::uint32_t kYaExiste = 183;  // ERROR_ALREADY_EXISTS
#else
  constexpr std::uint32_t kYaExiste = EEXIST;
#endif
  const auto logs = carpeta.ruta() / "logs";
  // The expected text and detail are each JSON-encoded as the arguments of exactly one
  // `mostrarError` call.
  const std::string texto = "No puedo crear " + sistema::texto_ruta(logs) + ": " + prueba::del_sistema(kYaExiste);
  const std::string detalle = "Detalles en " + sistema::texto_ruta(logs / "app-servidor.log");
  EXPECT_THAT(ventana->scripts, testing::ElementsAre("mostrarError(" + prueba::json(texto) + ", " +
                                                     prueba::json(detalle) + ")"));
}

}  // namespace
