// Addresses handed to the system reach Wine's browser hook, which the prefix's
// registry points at a recording script for the duration of the test, or a mail
// program registered with "%1" on its command line, as Windows mail programs are.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plataforma/sistema/abrir.h"

namespace {

constexpr const wchar_t* kNavegador = L"Software\\Wine\\WineBrowser";
constexpr const wchar_t* kCorreo = L"mailto\\shell\\open\\command";

bool bajo_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// Sets one value of a key (nullptr: its default value) and puts the old one back at the end.
class ValorTemporal {
public:
  ValorTemporal(HKEY raiz, const wchar_t* ruta, const wchar_t* nombre, const std::wstring& valor) : nombre_(nombre) {
    RegCreateKeyExW(raiz, ruta, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &clave_, nullptr);
    DWORD tamano = 0;
    if (RegQueryValueExW(clave_, nombre_, nullptr, nullptr, nullptr, &tamano) == ERROR_SUCCESS) {
      std::wstring viejo(tamano / sizeof(wchar_t), L'\0');
      RegQueryValueExW(clave_, nombre_, nullptr, nullptr, reinterpret_cast<BYTE*>(viejo.data()), &tamano);
      viejo_ = viejo.c_str();
    }
    escribir(valor);
  }
  ~ValorTemporal() {
    if (viejo_)
      escribir(*viejo_);
    else
      RegDeleteValueW(clave_, nombre_);
    RegCloseKey(clave_);
  }

private:
  void escribir(const std::wstring& v) {
    RegSetValueExW(clave_, nombre_, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                   static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
  }
  HKEY clave_ = nullptr;
  const wchar_t* nombre_;
  std::optional<std::wstring> viejo_;
};

std::wstring ancho(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The folder of this executable, where argumentos.exe and its record live.
std::filesystem::path carpeta_propia() {
  std::wstring ruta(MAX_PATH, L'\0');
  ruta.resize(GetModuleFileNameW(nullptr, ruta.data(), static_cast<DWORD>(ruta.size())));
  return std::filesystem::path(ruta).parent_path();
}

// The first recorded line that holds `marca`, waiting for it to arrive.
std::optional<std::string> esperar_registro(const std::filesystem::path& archivo, const std::string& marca) {
  const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  do {
    std::ifstream f{archivo};
    for (std::string l; std::getline(f, l);)
      if (l.find(marca) != std::string::npos) return l;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < fin);
  return std::nullopt;
}

// A text found in one recorded line only.
std::string marca_nueva() {
  static int n = 0;
  return "p" + std::to_string(GetCurrentProcessId()) + "t" + std::to_string(GetTickCount64()) + "n" +
         std::to_string(++n) + "z";
}

struct Caso {
  std::string marca;
  std::string dada;
  std::string recibida;  // what the handler must get, as one argument
};

// Addresses, each with a fresh mark, and what must reach the handler. Characters that
// a command line treats specially are percent-encoded; what is valid in a URL is not.
std::vector<Caso> casos() {
  std::vector<Caso> c;
  auto con = [&](const std::string& antes, const std::string& despues, const std::string& esperado_despues) {
    const std::string m = marca_nueva();
    c.push_back({m, antes + m + despues, antes + m + esperado_despues});
  };
  con("http://127.0.0.1:8790/prueba?marca=", "", "");
  con("https://example.com/a/b?marca=", "&x=1#f", "&x=1#f");
  con("mailto:a@b.c?subject=", "", "");
  con("https://example.com/[a]!$'()*+,;=:@~_.-?", "#%7B%7d", "#%7B%7d");
  con("mailto:x", "\" /a \"C:\\secret.txt", "%22%20/a%20%22C:%5Csecret.txt");
  con("mailto:x", "\\", "%5C");
  con("mailto:a", " b<c>d^e|f`g{h}i\tj", "%20b%3Cc%3Ed%5Ee%7Cf%60g%7Bh%7Di%09j");
  con("https://example.com/", "%zz%4%%7B\x7f\xc3\xb1", "%25zz%254%25%7B%7F%C3%B1");
  return c;
}

TEST(Abrir, LasDireccionesLleganAlManejadorDelSistema) {
  if (!bajo_wine()) GTEST_SKIP() << "needs Wine's browser hook";
  ValorTemporal navegadores(HKEY_CURRENT_USER, kNavegador, L"Browsers", ancho(ZELTO_GRABADOR));
  ValorTemporal correo(HKEY_CURRENT_USER, kNavegador, L"Mailers", ancho(ZELTO_GRABADOR));
  const std::filesystem::path registro{ZELTO_ABIERTAS};

  const std::vector<Caso> direcciones = casos();
  for (const auto& d : direcciones) {
    auto r = sistema::abrir_con_sistema(d.dada);
    EXPECT_TRUE(r) << d.dada << ": " << r.error();
  }
  // A thread of its own joins its own COM apartment.
  const std::string marca_hilo = marca_nueva();
  const std::string otra = "https://example.com/hilo?marca=" + marca_hilo;
  std::expected<void, std::string> desde_hilo;
  std::thread([&] { desde_hilo = sistema::abrir_con_sistema(otra); }).join();
  EXPECT_TRUE(desde_hilo) << desde_hilo.error();

  for (const auto& d : direcciones) {
    const auto linea = esperar_registro(registro, d.marca);
    ASSERT_TRUE(linea) << d.dada << " never reached the handler";
    EXPECT_EQ(*linea, "[" + d.recibida + "]") << d.dada;
  }
  EXPECT_EQ(esperar_registro(registro, marca_hilo), "[" + otra + "]");
}

// A mail program registered as `"program.exe" /m "%1"` gets the address as one argument.
TEST(Abrir, UnaDireccionNoAnadeArgumentosAlProgramaDeCorreo) {
  const std::filesystem::path carpeta = carpeta_propia();
  ValorTemporal correo(HKEY_CLASSES_ROOT, kCorreo, nullptr,
                       L"\"" + (carpeta / "argumentos.exe").wstring() + L"\" /m \"%1\"");
  for (const Caso& d : casos()) {
    if (!d.dada.starts_with("mailto:")) continue;
    auto r = sistema::abrir_con_sistema(d.dada);
    ASSERT_TRUE(r) << d.dada << ": " << r.error();
    const auto linea = esperar_registro(carpeta / "argumentos.txt", d.marca);
    ASSERT_TRUE(linea) << d.dada << " never reached the mail program";
    EXPECT_EQ(*linea, "[/m][" + d.recibida + "]") << d.dada;
  }
}

}  // namespace
