/*
 * These helpers drive the app executable end to end. Each Corrida copies the executable, an
 * interpreter and a runtime DLL into a fresh temp layout. iniciar then launches the executable
 * with a controlled environment and its stderr appended to a file. The wait helpers re-read the
 * log files on every poll through esperar, so the test reads the logs as they grow. The destructor
 * ends whatever still runs from the layout and removes the folder. NavegadorGrabado points Wine's
 * browser and mailer registry values at a recorder for its lifetime and restores them afterwards.
 */
#include "corrida.h"

#include <knownfolders.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

namespace prueba {

bool esperar(const std::function<bool()>& listo, double segundos) {
  // A timeout of 0.5 gives a 500 ms deadline, so about ten polls happen 50 ms apart.
  const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(segundos * 1000));
  while (std::chrono::steady_clock::now() < fin) {
    if (listo()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last check after the deadline, so a condition that becomes true right at the end still
  // counts. With 0 seconds, this is the only check.
  return listo();
}

std::string leer(const fs::path& ruta) {
  // Read as binary so nothing is translated. A file that cannot be opened yields an empty string.
  std::ifstream f(ruta, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> lineas(const fs::path& ruta) {
  std::vector<std::string> salida;
  std::istringstream s(leer(ruta));
  for (std::string l; std::getline(s, l);) {
    // Lines written with CRLF then compare equal to plain expected text.
    if (!l.empty() && l.back() == '\r') l.pop_back();
    salida.push_back(l);
  }
  return salida;
}

std::wstring ancho(const std::string& s) {
  // An empty input returns early, because a zero length makes the conversion report failure.
  if (s.empty()) return {};
  // Two passes: the first call measures the length in wide characters, and the second fills a
  // buffer of exactly that size.
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string estrecho(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

bool contiene(const std::vector<std::string>& ls, const std::string& linea) { return indice(ls, linea) >= 0; }

long indice(const std::vector<std::string>& ls, const std::string& linea, bool prefijo) {
  for (std::size_t i = 0; i < ls.size(); ++i)
    if (prefijo ? ls[i].rfind(linea, 0) == 0 : ls[i] == linea) return static_cast<long>(i);
  return -1;
}

namespace {

fs::path conocida(REFKNOWNFOLDERID id) {
  PWSTR r = nullptr;
  fs::path salida;
  // Gives an empty path when the lookup fails. The buffer is freed either way, and freeing null is
  // harmless.
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &r))) salida = r;
  CoTaskMemFree(r);
  return salida;
}

void copiar(const fs::path& de, const fs::path& a) {
  fs::create_directories(a.parent_path());
  // Overwriting keeps a leftover file from making the copy throw.
  fs::copy_file(de, a, fs::copy_options::overwrite_existing);
}

}  // namespace

fs::path datos_locales() { return conocida(FOLDERID_LocalAppData); }
fs::path descargas() { return conocida(FOLDERID_Downloads); }

Corrida::Corrida(Opciones opciones) : opciones_(std::move(opciones)) {
  // The counter gives each Corrida in a process its own folder. For example, the second one in
  // process 1234 uses `zelto-webview-1234-2`.
  static int n = 0;
  raiz = fs::temp_directory_path() /
         (L"zelto-webview-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++n));
  std::error_code e;
  // Clears what an earlier run with the same process id left behind.
  fs::remove_all(raiz, e);
  app = raiz / L"app";
  runtime = raiz / L"runtime";
  datos = raiz / L"datos";
  carpeta_runtime = raiz / L"rt";
  copiar(ZELTO_EXE, app / L"zelto.exe");
  copiar(INTERPRETE, app / L"python" / L"python.exe");
  fs::create_directories(app / L"codigo");
  // The DLL goes under `EBWebView\x64` inside `runtime`, the folder iniciar hands to
  // WEBVIEW2_BROWSER_EXECUTABLE_FOLDER.
  copiar(RUNTIME_DLL, runtime / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll");
  fs::create_directories(carpeta_runtime);
  fs::create_directories(datos);
}

Corrida::~Corrida() {
  for (auto& p : procesos_) {
    // Processes still running are ended with code 1 and given 5 seconds to go. Those already
    // finished are only closed.
    if (WaitForSingleObject(p.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(p.hProcess, 1);
      WaitForSingleObject(p.hProcess, 5000);
    }
    CloseHandle(p.hProcess);
    CloseHandle(p.hThread);
  }
  // Whatever still runs from this layout (an interpreter whose program ended while
  // it was being started, an Explorer a reveal opened) goes too.
  const std::wstring prefijo = raiz.wstring();
  HANDLE foto = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (foto != INVALID_HANDLE_VALUE) {
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    for (BOOL hay = Process32FirstW(foto, &e); hay; hay = Process32NextW(foto, &e)) {
      HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                             e.th32ProcessID);
      if (h == nullptr) continue;
      wchar_t ruta[MAX_PATH * 2] = {};
      DWORD tam = MAX_PATH * 2;
      // Any process whose image path starts with the layout folder, compared case-insensitively,
      // is ended as well.
      if (QueryFullProcessImageNameW(h, 0, ruta, &tam) && _wcsnicmp(ruta, prefijo.c_str(), prefijo.size()) == 0) {
        TerminateProcess(h, 1);
        WaitForSingleObject(h, 5000);
      }
      CloseHandle(h);
    }
    CloseHandle(foto);
  }
  // Setting this variable to any value, even an empty one, keeps the layout for inspection. The
  // size query returns 0 only when it is unset.
  if (GetEnvironmentVariableW(L"ZELTO_E2E_CONSERVAR", nullptr, 0) == 0) {
    std::error_code e;
    fs::remove_all(raiz, e);
  }
}

PROCESS_INFORMATION Corrida::iniciar(const std::vector<std::wstring>& argumentos) {
  std::map<std::wstring, std::wstring> entorno;
  if (wchar_t* bloque = GetEnvironmentStringsW()) {
    for (const wchar_t* p = bloque; *p != L'\0'; p += std::wstring_view(p).size() + 1) {
      std::wstring v(p);
      // The search starts at 1 because entries such as `=C:=C:\` begin with `=`. Those entries
      // keep the name `=C:`.
      auto igual = v.find(L'=', 1);
      if (igual == std::wstring::npos) continue;
      std::wstring nombre = v.substr(0, igual);
      // Inherited WEBVIEW2_ and ZELTO_ variables are dropped, so only values set below reach the
      // child.
      if (nombre.rfind(L"WEBVIEW2_", 0) == 0 || nombre.rfind(L"ZELTO_", 0) == 0) continue;
      entorno[nombre] = v.substr(igual + 1);
    }
    FreeEnvironmentStringsW(bloque);
  }
  entorno[L"SHELL_TRAZA"] = L"1";
  entorno[L"ZELTO_DATOS"] = datos.wstring();
  entorno[L"ZELTO_RUNTIME_CARPETA"] = carpeta_runtime.wstring();
  entorno[L"ZELTO_INTERPRETE_REGISTRO"] = (raiz / L"interprete.txt").wstring();
  if (!opciones_.modo_interprete.empty()) entorno[L"ZELTO_INTERPRETE_MODO"] = ancho(opciones_.modo_interprete);
  if (opciones_.con_runtime) entorno[L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = runtime.wstring();
  // Caller-supplied variables come last and override everything set above.
  for (const auto& [k, v] : opciones_.entorno) entorno[k] = v;
  std::wstring bloque;
  // std::map keeps the names sorted, and the block ends with an extra NUL after the last entry.
  for (const auto& [k, v] : entorno) bloque += k + L"=" + v + L'\0';
  bloque += L'\0';

  std::wstring linea = L"\"" + (app / L"zelto.exe").wstring() + L"\"";
  for (const auto& a : argumentos) linea += L" \"" + a + L"\"";

  // The handles must be inheritable, and bInheritHandles must be TRUE, for the child to receive
  // them. stderr is opened for append, so a second launch adds to the same file traza reads.
  SECURITY_ATTRIBUTES heredable{sizeof heredable, nullptr, TRUE};
  HANDLE err = CreateFileW((raiz / L"stderr.txt").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &heredable, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE nulo = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &heredable,
                            OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nulo;
  si.hStdOutput = nulo;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  BOOL ok = CreateProcessW(nullptr, linea.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, bloque.data(),
                           raiz.c_str(), &si, &pi);
  // The child holds its own copies now, so closing ours leaves its streams open.
  CloseHandle(err);
  CloseHandle(nulo);
  if (ok) {
    procesos_.push_back(pi);
    // Only successful launches are recorded, and the first becomes primera_. A failed launch
    // returns a zeroed structure.
    if (primera_.hProcess == nullptr) primera_ = pi;
  }
  return pi;
}

std::optional<DWORD> Corrida::esperar_fin(const PROCESS_INFORMATION& p, double segundos) {
  if (p.hProcess == nullptr) return std::nullopt;
  // Returns nullopt for a null handle or a timeout. For example, 30 seconds becomes a 30000 ms
  // wait.
  if (WaitForSingleObject(p.hProcess, static_cast<DWORD>(segundos * 1000)) != WAIT_OBJECT_0) return std::nullopt;
  DWORD codigo = 0;
  GetExitCodeProcess(p.hProcess, &codigo);
  return codigo;
}

std::vector<HWND> Corrida::ventanas_de(DWORD proceso, const wchar_t* titulo) {
  struct Busqueda {
    DWORD proceso;
    const wchar_t* titulo;
    std::vector<HWND> halladas;
  } b{proceso, titulo, {}};
  // The capture-less lambda converts to the callback pointer, and the search state travels through
  // LPARAM.
  EnumWindows(
      [](HWND h, LPARAM l) -> BOOL {
        auto* b = reinterpret_cast<Busqueda*>(l);
        DWORD p = 0;
        GetWindowThreadProcessId(h, &p);
        wchar_t t[256] = {};
        GetWindowTextW(h, t, 256);
        // The title must match exactly. Titles longer than 255 characters are cut off and never
        // match.
        if (p == b->proceso && std::wstring(t) == b->titulo) b->halladas.push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&b));
  return b.halladas;
}

HWND Corrida::ventana(double segundos) {
  HWND h = nullptr;
  esperar(
      [&] {
        for (HWND w : ventanas_de(primera_.dwProcessId, L"Zelto"))
          if (IsWindowVisible(w)) h = w;
        return h != nullptr;
      },
      segundos);
  return h;
}

bool Corrida::esperar_runtime(const std::string& linea, double segundos) const {
  return esperar([&] { return contiene(registro_runtime(), linea); }, segundos);
}

std::string Corrida::linea_runtime(const std::string& inicio) const {
  auto ls = registro_runtime();
  long i = indice(ls, inicio, true);
  return i < 0 ? "" : ls[static_cast<std::size_t>(i)];
}

void Corrida::ordenar(const std::string& orden) const {
  // Opened in append mode and closed on each call, so every order is flushed as its own line.
  std::ofstream f(carpeta_runtime / "ordenes.txt", std::ios::app | std::ios::binary);
  f << orden << "\n";
}

bool Corrida::esperar_interprete(const std::string& linea, double segundos) const {
  return esperar([&] { return contiene(registro_interprete(), linea); }, segundos);
}

bool Corrida::esperar_traza(const std::string& texto, double segundos) const {
  return esperar([&] { return traza().find(texto) != std::string::npos; }, segundos);
}

int Corrida::puerto() const {
  long i = indice(registro_interprete(), "escuchando ", true);
  if (i < 0) return 0;
  // Skips the 11 characters of `escuchando ` before parsing the port.
  return std::atoi(registro_interprete()[static_cast<std::size_t>(i)].c_str() + 11);
}

NavegadorGrabado::NavegadorGrabado() {
  RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\WineBrowser", 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                  &clave_, nullptr);
  // For each value, the old content or its absence is remembered, then the value is pointed at the
  // recorder.
  for (const wchar_t* n : {L"Browsers", L"Mailers"}) {
    DWORD tam = 0;
    if (RegQueryValueExW(clave_, n, nullptr, nullptr, nullptr, &tam) == ERROR_SUCCESS) {
      std::wstring v(tam / sizeof(wchar_t), L'\0');
      RegQueryValueExW(clave_, n, nullptr, nullptr, reinterpret_cast<BYTE*>(v.data()), &tam);
      // Re-wrapping through c_str drops the stored terminating NUL.
      viejos_.emplace_back(n, std::wstring(v.c_str()));
    } else {
      viejos_.emplace_back(n, std::nullopt);
    }
    std::wstring g = ancho(ZELTO_GRABADOR);
    RegSetValueExW(clave_, n, 0, REG_SZ, reinterpret_cast<const BYTE*>(g.c_str()),
                   static_cast<DWORD>((g.size() + 1) * sizeof(wchar_t)));
  }
}

NavegadorGrabado::~NavegadorGrabado() {
  for (const auto& [n, v] : viejos_) {
    // Restores each remembered value, or deletes it if it did not exist before.
    if (v)
      RegSetValueExW(clave_, n, 0, REG_SZ, reinterpret_cast<const BYTE*>(v->c_str()),
                     static_cast<DWORD>((v->size() + 1) * sizeof(wchar_t)));
    else
      RegDeleteValueW(clave_, n);
  }
  RegCloseKey(clave_);
}

long NavegadorGrabado::veces(const std::string& direccion) {
  auto ls = lineas(fs::path(ZELTO_ABIERTAS));
  // Counts the lines exactly equal to the address. A missing file gives 0.
  return static_cast<long>(std::count(ls.begin(), ls.end(), direccion));
}

}  // namespace prueba
