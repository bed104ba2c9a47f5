// Stopping the server: a server that ends with its input, one that ignores it, one
// that ended already, repeated calls, and two callers at once.
#include <gtest/gtest.h>

#include <thread>

#include "src/supervisor/arranque.h"
#include "src/supervisor/supervisor.h"
#include "tests/unidad/supervisor/ayuda.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

class Parada : public testing::Test {
protected:
  void SetUp() override {
    app.gestionar(std::make_shared<Estado>());
    rutas = prueba::preparar_rutas(carpeta.ruta());
  }

  void TearDown() override {
    parar_servidor(app);
    if (pid != 0) {
      EXPECT_FALSE(prueba::sigue_vivo(pid));
    }
    EXPECT_EQ(prueba::hijos_vivos(), 0);
  }

  Estado& estado() { return app.estado<Estado>(); }

  bool guardado() {
    std::lock_guard bloqueo(estado().cerrojo);
    return estado().servidor.has_value();
  }

  std::string log() { return prueba::leer(rutas.datos / "logs" / "app-servidor.log"); }

  // Starts the stand-in in `modo` and waits until it is in that mode.
  void arrancar(const char* modo) {
    prueba::fijar_variable("ZELTO_PRUEBA_MODO", modo);
    auto r = arrancar_servidor(estado(), rutas, 8790);
    prueba::fijar_variable("ZELTO_PRUEBA_MODO", std::nullopt);
    ASSERT_TRUE(r.has_value()) << r.error();
    {
      std::lock_guard bloqueo(estado().cerrojo);
      pid = estado().servidor->hijo.pid();
    }
    ASSERT_TRUE(prueba::esperar_hasta([&] { return prueba::lineas(log(), "listo") == 1; }, seconds(30))) << log();
  }

  // The duration of `f`.
  template <class F>
  static steady_clock::duration medir(F f) {
    auto t0 = steady_clock::now();
    f();
    return steady_clock::now() - t0;
  }

  prueba::Carpeta carpeta;
  shell::App app;
  Rutas rutas;
  std::uint32_t pid = 0;
};

TEST_F(Parada, UnServidorQueAcabaConSuEntradaSeVaSinEsperarAlPlazo) {
  arrancar("eof");
  auto t = medir([&] { parar_servidor(app); });
  // Its end is seen at the first look after it, about 100 ms after its input closes
  // (measured: 100 ms natively, 101 ms under Wine). Not a speed check: a bound that a
  // stop going the 10 s way, or one looking only every second, does not fit in.
  EXPECT_LT(t, seconds(1));
  EXPECT_FALSE(prueba::sigue_vivo(pid));
  EXPECT_EQ(prueba::lineas(log(), "fin-de-entrada"), 1u) << "it should have ended by itself";
  EXPECT_FALSE(guardado());

  // Nothing is held now: both kinds of call return at once.
  EXPECT_LT(medir([&] { parar_servidor(app); }), seconds(1));
  EXPECT_LT(medir([&] { parar_servidor(app, ParadaEnCurso::NoEsperar); }), seconds(1));
}

TEST_F(Parada, UnServidorQueIgnoraSuEntradaSeTerminaALosDiezSegundos) {
  arrancar("ignorar");
#ifdef _WIN32
  HANDLE propio = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  ASSERT_NE(propio, nullptr);
#endif
  auto t = medir([&] { parar_servidor(app); });
  EXPECT_GE(t, milliseconds(9500));
  EXPECT_LT(t, seconds(30));
  EXPECT_FALSE(prueba::sigue_vivo(pid));
#ifdef _WIN32
  DWORD codigo = 0;
  EXPECT_TRUE(GetExitCodeProcess(propio, &codigo));
  EXPECT_EQ(codigo, 1u);
  CloseHandle(propio);
#endif
}

TEST_F(Parada, UnServidorYaAcabadoNoSeTermina) {
  arrancar("salir:7");
#ifdef _WIN32
  HANDLE propio = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  ASSERT_NE(propio, nullptr);
  ASSERT_EQ(WaitForSingleObject(propio, 10000), WAIT_OBJECT_0);
#endif
  // Seen as ended at the first question, before any pause.
  EXPECT_LT(medir([&] { parar_servidor(app); }), seconds(1));
  EXPECT_FALSE(prueba::sigue_vivo(pid));
#ifdef _WIN32
  DWORD codigo = 0;
  EXPECT_TRUE(GetExitCodeProcess(propio, &codigo));
  EXPECT_EQ(codigo, 7u) << "a server that had ended must not be terminated";
  CloseHandle(propio);
#endif
}

TEST_F(Parada, DeDosLlamadasALaVezSoloUnaParaYLaDeLaSalidaEsperaAQueTermine) {
  // Ends 1.5 s after its input closes: long enough to see a stop under way.
  arrancar("eof-lento");
  std::thread supervisor([&] { parar_servidor(app, ParadaEnCurso::NoEsperar); });
  ASSERT_TRUE(prueba::esperar_hasta(
      [&] {
        std::lock_guard bloqueo(estado().cerrojo);
        return !estado().servidor && estado().paradas_en_curso == 1;
      },
      seconds(5)));

  // Another supervisor call finds nothing and does not wait.
  EXPECT_LT(medir([&] { parar_servidor(app, ParadaEnCurso::NoEsperar); }), milliseconds(500));
  EXPECT_TRUE(prueba::sigue_vivo(pid));

  // The exit path's call returns only once the server is gone.
  parar_servidor(app);
  EXPECT_FALSE(prueba::sigue_vivo(pid));
  EXPECT_EQ(prueba::lineas(log(), "fin-de-entrada"), 1u);
  supervisor.join();
  std::lock_guard bloqueo(estado().cerrojo);
  EXPECT_EQ(estado().paradas_en_curso, 0);
}

}  // namespace
