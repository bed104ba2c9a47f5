/*
 * Provides the helpers for the supervisor tests. Each Carpeta is a fresh temporary folder that is
 * deleted when it goes out of scope, and preparar_rutas fills one with a copy of the python_falso
 * executable and an empty code folder. The other helpers change this process's environment, probe
 * and reap processes, and read and write files. They also pick out the "clave=valor" lines the
 * child writes to its log, which arrive asynchronously, so tests poll for them with esperar_hasta.
 */
#include "tests/unidad/supervisor/ayuda.h"

#include <atomic>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "plataforma/sistema/carpetas.h"
#include "plataforma/sistema/entorno.h"

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>

#include <cwchar>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

namespace prueba {
namespace {

std::uint32_t mi_pid() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<std::uint32_t>(getpid());
#endif
}

}  // namespace

Carpeta::Carpeta() {
  // The counter is shared by every Carpeta in the process and is atomic, so folders made from
  // different threads still get distinct names. The pid keeps parallel test processes apart: the
  // second folder of pid 4242 is zelto-supervisor-4242-1.
  static std::atomic<int> cuenta{0};
  ruta_ = std::filesystem::temp_directory_path() /
          ("zelto-supervisor-" + std::to_string(mi_pid()) + "-" + std::to_string(cuenta++));
  // Clears anything left at this name by an earlier process that had the same pid.
  std::filesystem::remove_all(ruta_);
  std::filesystem::create_directories(ruta_);
}

Carpeta::~Carpeta() {
  // Uses the error_code overload so the destructor never throws. A folder that cannot be removed
  // is silently left behind.
  std::error_code e;
  std::filesystem::remove_all(ruta_, e);
}

std::filesystem::path python_falso() {
#ifdef _WIN32
  // Expected next to the running test binary, so it must be built into the same folder.
  return sistema::ruta_ejecutable()->parent_path() / "python_falso.exe";
#else
  return sistema::ruta_ejecutable()->parent_path() / "python_falso";
#endif
}

Rutas preparar_rutas(const std::filesystem::path& raiz) {
  // "datos" is named but not created, so tests can check that the start creates it.
  Rutas rutas{.python = ruta_interprete(raiz), .codigo = raiz / "codigo", .datos = raiz / "datos"};
  std::filesystem::create_directories(rutas.python.parent_path());
  // Copied rather than linked, so a test may delete or replace rutas.python without touching the
  // built one. overwrite_existing lets the same raiz be prepared again, as each Entrega::arrancar
  // call does.
  std::filesystem::copy_file(python_falso(), rutas.python, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::create_directories(rutas.codigo);
  return rutas;
}

void fijar_variable(const std::string& nombre, const std::optional<std::string>& valor) {
#ifdef _WIN32
  // Windows takes wide names, and passing nullptr as the value removes the variable.
  auto n = sistema::nativo(nombre);
  if (valor)
    SetEnvironmentVariableW(n.c_str(), sistema::nativo(*valor).c_str());
  else
    SetEnvironmentVariableW(n.c_str(), nullptr);
#else
  if (valor)
    setenv(nombre.c_str(), valor->c_str(), 1);
  else
    unsetenv(nombre.c_str());
#endif
}

bool sigue_vivo(std::uint32_t pid) {
#ifdef _WIN32
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (h == nullptr) return false;
  bool vivo = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return vivo;
#else
  // Signal 0 only checks that the process exists. EPERM means it exists but belongs to another
  // user, so it still counts as alive.
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

int hijos_vivos() {
#ifdef _WIN32
  // A failed snapshot returns -1, which never matches the 0 the tests expect.
  HANDLE foto = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (foto == INVALID_HANDLE_VALUE) return -1;
  int n = 0;
  PROCESSENTRY32W p{};
  p.dwSize = sizeof p;
  for (BOOL ok = Process32FirstW(foto, &p); ok; ok = Process32NextW(foto, &p)) {
    if (p.th32ParentProcessID == GetCurrentProcessId() && sigue_vivo(p.th32ProcessID)) ++n;
  }
  CloseHandle(foto);
  return n;
#else
  // Reaps what it finds, so a leftover is counted once.
  int n = 0;
  int estado = 0;
  for (;;) {
    // With WNOHANG, a positive result is an ended child that is now reaped. 0 means children
    // remain but none has ended, and -1 means there are none. Two ended children and one running
    // gives 3; several running still add only 1.
    pid_t r = waitpid(-1, &estado, WNOHANG);
    if (r > 0) {
      ++n;
      continue;
    }
    if (r == 0) return n + 1;  // at least one still running
    return n;                  // ECHILD: none left
  }
#endif
}

std::string leer(const std::filesystem::path& ruta) {
  // A file that cannot be opened reads as an empty string, so polling before the log exists simply
  // sees nothing yet.
  std::ifstream f(ruta, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void escribir(const std::filesystem::path& ruta, const std::string& texto) {
  std::ofstream f(ruta, std::ios::binary);
  f << texto;
}

std::vector<std::string> valores(const std::string& texto, const std::string& clave) {
  std::vector<std::string> salida;
  std::istringstream s(texto);
  for (std::string l; std::getline(s, l);) {
    // Drops a trailing '\r' so CRLF lines compare the same as LF lines.
    if (!l.empty() && l.back() == '\r') l.pop_back();
    // Prefix test that includes the '=': key "arg" turns "arg=-m" into "-m" but does not match
    // "args=x".
    if (l.rfind(clave + "=", 0) == 0) salida.push_back(l.substr(clave.size() + 1));
  }
  return salida;
}

std::size_t lineas(const std::string& texto, const std::string& linea) {
  std::size_t n = 0;
  std::istringstream s(texto);
  for (std::string l; std::getline(s, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l == linea) ++n;
  }
  return n;
}

bool esperar_hasta(const std::function<bool()>& condicion, std::chrono::milliseconds plazo) {
  // The condition runs before the deadline check, so it is tried at least once and once more after
  // time runs out. With a 50 ms plazo it is checked near 0, 20, 40 and 60 ms before false is
  // returned.
  auto limite = std::chrono::steady_clock::now() + plazo;
  for (;;) {
    if (condicion()) return true;
    if (std::chrono::steady_clock::now() >= limite) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::optional<std::uint32_t> codigo_de(const std::string& texto) {
  std::smatch m;
  // Anchored at the end of the text: "... (os error 5)" gives 5.
  if (!std::regex_search(texto, m, std::regex(R"(\(os error ([0-9]+)\)$)"))) return std::nullopt;
  return static_cast<std::uint32_t>(std::stoul(m[1].str()));
}

std::string json(const std::string& texto) {
  std::string salida = "\"";
  for (char c : texto) {
    // Only quotes and backslashes are escaped: C:\logs becomes "C:\\logs".
    if (c == '"' || c == '\\') salida += '\\';
    salida += c;
  }
  return salida + "\"";
}

}  // namespace prueba
