// Addresses handed to the system reach Wine's browser hook, which the prefix's
// registry points at a recording script for the duration of the test.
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

constexpr const wchar_t* kClave = L"Software\\Wine\\WineBrowser";

bool bajo_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// Sets one value of the key and puts the old one back at the end.
class ValorTemporal {
public:
  ValorTemporal(const wchar_t* nombre, const std::wstring& valor) : nombre_(nombre) {
    RegCreateKeyExW(HKEY_CURRENT_USER, kClave, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &clave_, nullptr);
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

bool registrada(const std::string& linea) {
  std::ifstream f{std::filesystem::path(ZELTO_ABIERTAS)};
  for (std::string l; std::getline(f, l);)
    if (l == linea) return true;
  return false;
}

bool esperar_registro(const std::string& linea) {
  const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < fin) {
    if (registrada(linea)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return registrada(linea);
}

TEST(Abrir, LasDireccionesLleganAlManejadorDelSistema) {
  if (!bajo_wine()) GTEST_SKIP() << "needs Wine's browser hook";
  ValorTemporal navegadores(L"Browsers", ancho(ZELTO_GRABADOR));
  ValorTemporal correo(L"Mailers", ancho(ZELTO_GRABADOR));
  const std::string marca = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64());

  const std::vector<std::string> direcciones = {
      "http://127.0.0.1:8790/prueba?marca=" + marca,
      "https://example.com/a/b?marca=" + marca + "&x=1#f",
      "mailto:a@b.c?subject=" + marca,
  };
  for (const auto& d : direcciones) {
    auto r = sistema::abrir_con_sistema(d);
    EXPECT_TRUE(r) << d << ": " << r.error();
  }
  // A thread of its own joins its own COM apartment.
  const std::string otra = "https://example.com/hilo?marca=" + marca;
  std::expected<void, std::string> desde_hilo;
  std::thread([&] { desde_hilo = sistema::abrir_con_sistema(otra); }).join();
  EXPECT_TRUE(desde_hilo) << desde_hilo.error();

  for (const auto& d : direcciones) EXPECT_TRUE(esperar_registro(d)) << d << " never reached the handler";
  EXPECT_TRUE(esperar_registro(otra)) << otra << " never reached the handler";
}

}  // namespace
