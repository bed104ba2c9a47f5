#pragma once
// One run of the real zelto.exe under Wine, in a scratch layout of its own: the
// executable with the stand-in interpreter beside it, the stand-in runtime in a
// fixed-version folder, a data folder, and the files the stand-ins write.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace prueba {

namespace fs = std::filesystem;

// Polls `listo` until it holds or `segundos` pass.
bool esperar(const std::function<bool()>& listo, double segundos = 30);

std::string leer(const fs::path& ruta);
std::vector<std::string> lineas(const fs::path& ruta);
std::wstring ancho(const std::string& s);
std::string estrecho(const std::wstring& s);

struct Opciones {
  bool con_runtime = true;           // WEBVIEW2_BROWSER_EXECUTABLE_FOLDER at the stand-in
  std::string modo_interprete;       // ZELTO_INTERPRETE_MODO
  std::map<std::wstring, std::wstring> entorno;  // more variables
};

class Corrida {
public:
  explicit Corrida(Opciones opciones = {});
  ~Corrida();

  // Starts zelto.exe (again, for a second copy) with these arguments.
  PROCESS_INFORMATION iniciar(const std::vector<std::wstring>& argumentos = {});
  // Exit code, or nothing when it did not end in time.
  std::optional<DWORD> esperar_fin(const PROCESS_INFORMATION& p, double segundos = 30);
  std::optional<DWORD> esperar_fin(double segundos = 30) { return esperar_fin(primera_, segundos); }

  // The window titled "Zelto" of the first copy, once it shows.
  HWND ventana(double segundos = 30);
  // Top-level windows of a process with this title (any class).
  static std::vector<HWND> ventanas_de(DWORD proceso, const wchar_t* titulo);

  // What the stand-in runtime wrote, and an order for it.
  std::vector<std::string> registro_runtime() const { return lineas(carpeta_runtime / "registro.txt"); }
  bool esperar_runtime(const std::string& linea, double segundos = 30) const;
  // The first line of the runtime's log starting with `inicio`, or "".
  std::string linea_runtime(const std::string& inicio) const;
  void ordenar(const std::string& orden) const;

  std::vector<std::string> registro_interprete() const { return lineas(raiz / "interprete.txt"); }
  bool esperar_interprete(const std::string& linea, double segundos = 30) const;
  std::string traza() const { return leer(raiz / "stderr.txt"); }
  bool esperar_traza(const std::string& texto, double segundos = 30) const;

  // The port the interpreter was started on.
  int puerto() const;

  fs::path raiz, app, runtime, datos, carpeta_runtime;
  PROCESS_INFORMATION primera_{};

private:
  Opciones opciones_;
  std::vector<PROCESS_INFORMATION> procesos_;
};

bool contiene(const std::vector<std::string>& lineas, const std::string& linea);
// The index of the first line equal to `linea` (or starting with it, when
// `prefijo`), or -1.
long indice(const std::vector<std::string>& lineas, const std::string& linea, bool prefijo = false);

// Points Wine's browser hook at a recording script while it lives.
class NavegadorGrabado {
public:
  NavegadorGrabado();
  ~NavegadorGrabado();
  // How many times the address reached the browser.
  static long veces(const std::string& direccion);

private:
  HKEY clave_ = nullptr;
  std::vector<std::pair<const wchar_t*, std::optional<std::wstring>>> viejos_;
};

// The user's local application-data folder (for the webview's profile).
fs::path datos_locales();
fs::path descargas();

}  // namespace prueba
