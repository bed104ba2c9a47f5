// Threads: the stack each one gets, the name debuggers see, joining, letting go, and a
// thread that cannot be made.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "plataforma/sistema/hilo.h"
#include "tests/unidad/sistema/del_sistema.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace {

using namespace std::chrono_literals;

constexpr std::size_t MiB = 1024 * 1024;

// The stack the running thread has, as its system reports it.
std::size_t pila_propia() {
#ifdef _WIN32
  ULONG_PTR bajo = 0, alto = 0;
  GetCurrentThreadStackLimits(&bajo, &alto);
  return alto - bajo;
#else
  pthread_attr_t atributos;
  pthread_getattr_np(pthread_self(), &atributos);
  void* base = nullptr;
  std::size_t tamano = 0;
  pthread_attr_getstack(&atributos, &base, &tamano);
  pthread_attr_destroy(&atributos);
  return tamano;
#endif
}

// The running thread's name as debuggers see it.
std::string nombre_propio() {
#ifdef _WIN32
  using Leer = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  auto leer = reinterpret_cast<Leer>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (leer == nullptr) return "(GetThreadDescription missing)";
  PWSTR texto = nullptr;
  if (FAILED(leer(GetCurrentThread(), &texto))) return "(GetThreadDescription failed)";
  std::string salida;
  for (PWSTR p = texto; *p != L'\0'; ++p) salida += static_cast<char>(*p);  // ASCII names only here
  LocalFree(texto);
  return salida;
#else
  char nombre[64] = {};
  pthread_getname_np(pthread_self(), nombre, sizeof nombre);
  return nombre;
#endif
}

// Runs `cuerpo` on a thread made with `pila` and `nombre`, and joins it.
void en_un_hilo(std::size_t pila, std::optional<std::string> nombre, std::function<void()> cuerpo) {
  auto hilo = sistema::crear_hilo(pila, std::move(nombre), std::move(cuerpo));
  ASSERT_TRUE(hilo.has_value()) << hilo.error();
  auto unido = sistema::unir(std::move(*hilo));
  ASSERT_TRUE(unido.has_value()) << unido.error();
}

TEST(CrearHilo, LaPilaEsAlMenosLaPedida) {
  // Two of the program's own and one above every system's default, which a size left
  // unset would not reach.
  for (std::size_t pila : {2 * MiB, 8 * MiB, 24 * MiB}) {
    std::size_t vista = 0;
    en_un_hilo(pila, std::nullopt, [&] { vista = pila_propia(); });
    EXPECT_GE(vista, pila) << pila;
#ifdef _WIN32
    // Reserved as asked, in the system's 64 KiB steps.
    EXPECT_LT(vista, pila + 64 * 1024) << pila;
#endif
  }
}

TEST(CrearHilo, ElNombreEsElQueVenLosDepuradores) {
  std::string visto;
  en_un_hilo(2 * MiB, "zelto-contexto", [&] { visto = nombre_propio(); });
  EXPECT_EQ(visto, "zelto-contexto");
  en_un_hilo(2 * MiB, "un-nombre-de-hilo-largo", [&] { visto = nombre_propio(); });
#ifdef _WIN32
  EXPECT_EQ(visto, "un-nombre-de-hilo-largo");
#else
  EXPECT_EQ(visto, "un-nombre-de-hi");  // Linux keeps 15 characters
#endif
  // Without one, the thread keeps what the system gives it.
  const std::string de_quien_crea = nombre_propio();
  en_un_hilo(2 * MiB, std::nullopt, [&] { visto = nombre_propio(); });
#ifdef _WIN32
  EXPECT_EQ(visto, "");
#else
  EXPECT_EQ(visto, de_quien_crea);
#endif
}

TEST(Unir, VuelveCuandoElHiloHaAcabado) {
  std::atomic<bool> acabado = false;
  auto hilo = sistema::crear_hilo(2 * MiB, std::nullopt, [&] {
    std::this_thread::sleep_for(200ms);
    acabado = true;
  });
  ASSERT_TRUE(hilo.has_value()) << hilo.error();
  ASSERT_TRUE(sistema::unir(std::move(*hilo)).has_value());
  EXPECT_TRUE(acabado);
  EXPECT_FALSE(sistema::unir(sistema::Hilo()).has_value());
}

// Whether the thread was let go: on POSIX the thread itself knows it is detached; on
// Windows the handle it had is closed.
struct Soltura {
  std::promise<void> soltado;
  std::promise<bool> desligado;
};

sistema::Hilo hilo_que_espera(Soltura& s, std::uintptr_t& manejador) {
  auto hilo = sistema::crear_hilo(2 * MiB, std::nullopt, [&s] {
    s.soltado.get_future().wait();
#ifdef _WIN32
    s.desligado.set_value(true);
#else
    pthread_attr_t atributos;
    pthread_getattr_np(pthread_self(), &atributos);
    int estado = 0;
    pthread_attr_getdetachstate(&atributos, &estado);
    pthread_attr_destroy(&atributos);
    s.desligado.set_value(estado == PTHREAD_CREATE_DETACHED);
#endif
  });
  EXPECT_TRUE(hilo.has_value());
  manejador = hilo->estado()->manejador;
  return std::move(*hilo);
}

void comprobar_suelto(Soltura& s, [[maybe_unused]] std::uintptr_t manejador) {
#ifdef _WIN32
  DWORD banderas = 0;
  EXPECT_FALSE(GetHandleInformation(reinterpret_cast<HANDLE>(manejador), &banderas)) << "its handle is still open";
#endif
  auto desligado = s.desligado.get_future();
  s.soltado.set_value();
  // It still runs to its end by itself.
  ASSERT_EQ(desligado.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(desligado.get()) << "the thread is still joinable";
}

TEST(Soltar, ElHiloSigueSoloYNadieLoEspera) {
  Soltura s;
  std::uintptr_t manejador = 0;
  sistema::soltar(hilo_que_espera(s, manejador));
  comprobar_suelto(s, manejador);
}

TEST(Soltar, UnHiloQueNadieUneNiSueltaSeSueltaAlDestruirse) {
  Soltura s;
  std::uintptr_t manejador = 0;
  { auto olvidado = hilo_que_espera(s, manejador); }
  comprobar_suelto(s, manejador);
}

TEST(CrearHilo, SinMemoriaParaLaPilaFallaConElTextoDelSistemaYNoCorre) {
  constexpr std::size_t kEnorme = std::size_t{1} << 46;
  // What the system itself answers to that request.
#ifdef _WIN32
  HANDLE h = CreateThread(nullptr, kEnorme, [](LPVOID) -> DWORD { return 0; }, nullptr,
                          STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  ASSERT_EQ(h, nullptr);
  const std::uint32_t codigo = GetLastError();
#else
  pthread_attr_t atributos;
  pthread_attr_init(&atributos);
  pthread_attr_setstacksize(&atributos, kEnorme);
  pthread_t id{};
  const int codigo = pthread_create(&id, &atributos, [](void*) -> void* { return nullptr; }, nullptr);
  pthread_attr_destroy(&atributos);
  ASSERT_NE(codigo, 0);
#endif
  auto prenda = std::make_shared<int>(0);
  std::atomic<bool> corrio = false;
  auto hilo = sistema::crear_hilo(kEnorme, "zelto-enorme", [&corrio, prenda] { corrio = true; });
  ASSERT_FALSE(hilo.has_value());
  EXPECT_EQ(hilo.error(), prueba::del_sistema(static_cast<std::uint32_t>(codigo)));
  EXPECT_FALSE(corrio);
  EXPECT_EQ(prenda.use_count(), 1) << "the body was kept after the failure";
}

}  // namespace
