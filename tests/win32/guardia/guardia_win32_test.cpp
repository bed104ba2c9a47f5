// The guard between real processes: copies of guardia_copia.exe play the running
// copy, the handing-over copy and the ordinary copy with the real Win32 objects.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plataforma/sistema/texto.h"

namespace {

using namespace std::string_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::wstring ancho(const std::string& s) {
  std::u16string u = sistema::utf16_de_utf8(s);
  return std::wstring(u.begin(), u.end());
}

std::wstring junto_a_la_prueba(const wchar_t* nombre) {
  wchar_t ruta[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, ruta, MAX_PATH);
  std::wstring s(ruta, n);
  return s.substr(0, s.find_last_of(L"\\/") + 1) + nombre;
}

std::string leer(const std::wstring& ruta) {
  std::ifstream f(std::filesystem::path(ruta), std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

template <class F>
bool esperar(F&& listo, int ms = 10000) {
  auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!listo()) {
    if (std::chrono::steady_clock::now() > fin) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A hand-over as guardia_copia.exe wrote it down: the folder, then the arguments.
using Anotado = std::vector<std::string>;

std::vector<Anotado> anotados(const std::wstring& registro) {
  std::vector<Anotado> salida;
  std::istringstream lineas(leer(registro));
  std::string linea;
  while (std::getline(lineas, linea)) {
    std::istringstream piezas(linea);
    std::string pieza;
    piezas >> pieza;
    if (pieza != "T") continue;
    Anotado a;
    while (piezas >> pieza) {
      std::string bytes;
      for (std::size_t i = 1; i + 1 < pieza.size(); i += 2) bytes += static_cast<char>(std::stoi(pieza.substr(i, 2), nullptr, 16));
      a.push_back(bytes);
    }
    salida.push_back(a);
  }
  return salida;
}

class GuardiaWin32 : public ::testing::Test {
protected:
  struct Copia {
    PROCESS_INFORMATION proceso{};
    std::wstring traza;
    std::wstring evento;
    HANDLE salida = nullptr;
    HANDLE fin = nullptr;

    // Standard error is in text mode there: lines end in CR LF.
    std::string texto_traza() const {
      std::string t = leer(traza);
      std::erase(t, '\r');
      return t;
    }
    bool esperar_traza(const std::string& texto) const {
      return esperar([&] { return texto_traza().find(texto) != std::string::npos; });
    }
    std::optional<DWORD> esperar_fin(DWORD ms = 10000) const {
      if (WaitForSingleObject(proceso.hProcess, ms) != WAIT_OBJECT_0) return std::nullopt;
      DWORD codigo = 0;
      GetExitCodeProcess(proceso.hProcess, &codigo);
      return codigo;
    }
  };

  void SetUp() override {
    wchar_t temporal[MAX_PATH];
    GetTempPathW(MAX_PATH, temporal);
    carpeta = std::wstring(temporal) + L"zelto-guardia-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              ancho(::testing::UnitTest::GetInstance()->current_test_info()->name());
    CreateDirectoryW(carpeta.c_str(), nullptr);
    registro = carpeta + L"\\registro.txt";
    DeleteFileW(registro.c_str());
  }

  void TearDown() override {
    for (auto& c : copias) {
      if (WaitForSingleObject(c.proceso.hProcess, 0) == WAIT_TIMEOUT) {
        SetEvent(c.fin);
        if (WaitForSingleObject(c.proceso.hProcess, 5000) != WAIT_OBJECT_0) TerminateProcess(c.proceso.hProcess, 9);
      }
      CloseHandle(c.proceso.hProcess);
      CloseHandle(c.proceso.hThread);
      CloseHandle(c.salida);
      CloseHandle(c.fin);
    }
  }

  // Starts guardia_copia.exe with `linea` as its command line in `carpeta_trabajo`.
  Copia& lanzar(const std::string& id, std::wstring linea = L"guardia_copia.exe",
                const wchar_t* carpeta_trabajo = nullptr) {
    Copia c;
    int n = static_cast<int>(copias.size());
    c.traza = carpeta + L"\\traza-" + std::to_wstring(n) + L".txt";
    c.evento = L"zelto-prueba-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(n);
    c.salida = CreateEventW(nullptr, TRUE, FALSE, (c.evento + L"-salida").c_str());
    c.fin = CreateEventW(nullptr, TRUE, FALSE, (c.evento + L"-fin").c_str());
    SetEnvironmentVariableW(L"ZELTO_GUARDIA_ID", ancho(id).c_str());
    SetEnvironmentVariableW(L"ZELTO_GUARDIA_REGISTRO", registro.c_str());
    SetEnvironmentVariableW(L"ZELTO_GUARDIA_EVENTO", c.evento.c_str());
    SetEnvironmentVariableW(L"SHELL_TRAZA", L"1");

    SECURITY_ATTRIBUTES heredable{sizeof heredable, nullptr, TRUE};
    HANDLE archivo = CreateFileW(c.traza.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &heredable,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(archivo, INVALID_HANDLE_VALUE);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = archivo;
    si.hStdError = archivo;
    std::wstring exe = junto_a_la_prueba(L"guardia_copia.exe");
    BOOL ok = CreateProcessW(exe.c_str(), linea.data(), nullptr, nullptr, TRUE, 0, nullptr, carpeta_trabajo, &si,
                             &c.proceso);
    EXPECT_TRUE(ok) << GetLastError();
    CloseHandle(archivo);
    copias.push_back(c);
    return copias.back();
  }

  std::wstring carpeta;
  std::wstring registro;
  std::deque<Copia> copias;  // references to its elements stay valid
};

struct Ventana {
  HWND hwnd = nullptr;
  DWORD proceso = 0;
};

Ventana ventana_guardia(const std::string& id) {
  Ventana v;
  v.hwnd = FindWindowW(ancho(id + "-sic").c_str(), ancho(id + "-siw").c_str());
  if (v.hwnd != nullptr) GetWindowThreadProcessId(v.hwnd, &v.proceso);
  return v;
}

bool existe_mutex(const std::string& id) {
  HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, ancho(id + "-sim").c_str());
  if (h == nullptr) return false;
  CloseHandle(h);
  return true;
}

LRESULT enviar(HWND destino, ULONG_PTR marca, const std::string& datos) {
  COPYDATASTRUCT copia{};
  copia.dwData = marca;
  copia.cbData = static_cast<DWORD>(datos.size());
  copia.lpData = const_cast<char*>(datos.data());
  return SendMessageW(destino, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copia));
}

TEST_F(GuardiaWin32, LaSegundaCopiaTraspasaCarpetaYArgumentosYTerminaConCero) {
  const std::string id = "com.zelto.escritorio";
  auto& primera = lanzar(id);
  ASSERT_TRUE(primera.esperar_traza("guardia: copia en marcha\n")) << primera.texto_traza();

  // The named objects and the guard window, as a later copy finds them.
  EXPECT_TRUE(existe_mutex(id));
  Ventana v = ventana_guardia(id);
  ASSERT_NE(v.hwnd, nullptr);
  EXPECT_EQ(v.proceso, primera.proceso.dwProcessId);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(v.hwnd, GWL_EXSTYLE)), 0x080800A0u);
  // WS_POPUP | WS_VISIBLE; the system adds WS_CLIPSIBLINGS to every top-level window.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(v.hwnd, GWL_STYLE)) & ~DWORD(WS_CLIPSIBLINGS), 0x90000000u);
  // Asked for at (0, 0) with no size; created with style 0 (overlapped), it is grown
  // to the system's minimum size for such a window, and still draws nothing.
  RECT r{};
  GetWindowRect(v.hwnd, &r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(GetParent(v.hwnd), nullptr);

  CreateDirectoryW(L"C:\\Work", nullptr);
  auto& segunda = lanzar(id, L"prog.exe a b", L"C:\\Work");
  EXPECT_EQ(segunda.esperar_fin(), 0u) << segunda.texto_traza();
  // By the time it ended its SendMessageW had returned, so the hand-over is in.
  auto llegados = anotados(registro);
  ASSERT_EQ(llegados.size(), 1u);
  EXPECT_THAT(llegados[0], ElementsAre("C:\\Work", "prog.exe", "a", "b"));
  std::string texto = llegados[0][0];
  for (std::size_t i = 1; i < llegados[0].size(); ++i) texto += "|" + llegados[0][i];
  EXPECT_EQ(texto, "C:\\Work|prog.exe|a|b");
  EXPECT_THAT(segunda.texto_traza(), HasSubstr("guardia: traspaso a la copia en marcha, 3 argumentos\n"
                                               "[shell] guardia: traspaso enviado\n"));
  EXPECT_THAT(primera.texto_traza(), HasSubstr("guardia: traspaso recibido, 3 argumentos\n"));
  EXPECT_EQ(ventana_guardia(id).hwnd, v.hwnd);

  // An argument that is not valid Unicode (an unpaired surrogate) goes as U+FFFD.
  auto& tercera = lanzar(id, L"prog.exe a\xD800" L"b \xDC00", L"C:\\Work");
  EXPECT_EQ(tercera.esperar_fin(), 0u) << tercera.texto_traza();
  llegados = anotados(registro);
  ASSERT_EQ(llegados.size(), 2u);
  EXPECT_THAT(llegados[1], ElementsAre("C:\\Work", "prog.exe", "a\uFFFDb", "\uFFFD"));
}

TEST_F(GuardiaWin32, LaVentanaDeGuardiaContestaTodoYSoloLeeLosTraspasos) {
  const std::string id = "com.zelto.prueba-mensajes";
  auto& primera = lanzar(id);
  ASSERT_TRUE(primera.esperar_traza("guardia: copia en marcha\n")) << primera.texto_traza();
  HWND destino = ventana_guardia(id).hwnd;
  ASSERT_NE(destino, nullptr);

  struct Caso {
    ULONG_PTR marca;
    std::string datos;
  };
  const Caso casos[] = {
      {1542, "C:\\Work\0"s},                 // no "|": all folder, no argument
      {1542, "C:\\W|p|a|b\0"s},              // what was one argument "a|b" arrives as two
      {1542, "C:\\W|p||\0"s},                // empty arguments are kept
      {1542, "C:\\\xff|p\xc3\0"s},           // invalid UTF-8 is repaired
      {1542, "C:\\W|p\0|resto"s},            // the text ends at the first zero byte
      {1542, "C:\\W|p"s},                    // or at the end of the data
      {1541, "C:\\Otra|no\0"s},              // another mark: answered, not read
      {0, ""s},
  };
  for (const auto& c : casos) EXPECT_EQ(enviar(destino, c.marca, c.datos), TRUE);
  // Nothing at all in a hand-over.
  COPYDATASTRUCT vacio{1542, 0, nullptr};
  EXPECT_EQ(SendMessageW(destino, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&vacio)), TRUE);

  EXPECT_THAT(anotados(registro), ElementsAre(ElementsAre("C:\\Work"), ElementsAre("C:\\W", "p", "a", "b"),
                                              ElementsAre("C:\\W", "p", "", ""),
                                              ElementsAre("C:\\\uFFFD", "p\uFFFD"), ElementsAre("C:\\W", "p"),
                                              ElementsAre("C:\\W", "p"), ElementsAre("")));
  EXPECT_THAT(primera.texto_traza(), HasSubstr("guardia: mensaje ignorado, marca 1541"));
  // Other messages go to the default procedure, and the window is still there.
  EXPECT_EQ(SendMessageW(destino, WM_NULL, 0, 0), 0);
  EXPECT_EQ(ventana_guardia(id).hwnd, destino);
}

TEST_F(GuardiaWin32, TrasElEventoDeSalidaUnaNuevaCopiaCorreAunqueLaViejaSigaViva) {
  const std::string id = "com.zelto.prueba-salida";
  auto& primera = lanzar(id);
  ASSERT_TRUE(primera.esperar_traza("guardia: copia en marcha\n")) << primera.texto_traza();
  SetEvent(primera.salida);
  ASSERT_TRUE(primera.esperar_traza("guardia: soltada\n")) << primera.texto_traza();
  EXPECT_EQ(ventana_guardia(id).hwnd, nullptr);
  EXPECT_FALSE(existe_mutex(id));

  // The old copy is still stopping its server; the new one runs by itself.
  auto& segunda = lanzar(id);
  ASSERT_TRUE(segunda.esperar_traza("guardia: copia en marcha\n")) << segunda.texto_traza();
  EXPECT_EQ(WaitForSingleObject(primera.proceso.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(ventana_guardia(id).proceso, segunda.proceso.dwProcessId);
  auto& tercera = lanzar(id, L"prog.exe x");
  EXPECT_EQ(tercera.esperar_fin(), 0u);
  EXPECT_THAT(anotados(registro), ElementsAre(ElementsAre(::testing::_, "prog.exe", "x")));
  EXPECT_THAT(segunda.texto_traza(), HasSubstr("traspaso recibido, 2 argumentos"));
  EXPECT_THAT(primera.texto_traza(), ::testing::Not(HasSubstr("traspaso recibido")));

  SetEvent(primera.fin);
  EXPECT_EQ(primera.esperar_fin(), 0u);
}

TEST_F(GuardiaWin32, ConElMutexPresenteYSinVentanaLaCopiaEsOrdinaria) {
  const std::string id = "com.zelto.prueba-ordinaria";
  // The guard taken by something that has no guard window.
  HANDLE ajeno = CreateMutexW(nullptr, FALSE, ancho(id + "-sim").c_str());
  ASSERT_NE(ajeno, nullptr);
  auto& primera = lanzar(id);
  ASSERT_TRUE(primera.esperar_traza("guardia: copia ordinaria")) << primera.texto_traza();
  EXPECT_EQ(ventana_guardia(id).hwnd, nullptr);
  EXPECT_EQ(WaitForSingleObject(primera.proceso.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  // It keeps its handle open, so the mutex outlives the one who made it.
  CloseHandle(ajeno);
  EXPECT_TRUE(existe_mutex(id));
  auto& segunda = lanzar(id);
  ASSERT_TRUE(segunda.esperar_traza("guardia: copia ordinaria")) << segunda.texto_traza();
  // Its exit event changes nothing for the others.
  SetEvent(primera.salida);
  SetEvent(primera.fin);
  EXPECT_EQ(primera.esperar_fin(), 0u);
  EXPECT_TRUE(existe_mutex(id));
  EXPECT_THAT(primera.texto_traza(), ::testing::Not(HasSubstr("soltada")));
  EXPECT_THAT(anotados(registro), IsEmpty());
}

}  // namespace
