/*
 * Launches child processes with a chosen program, arguments, environment, working folder and three
 * standard handles, then waits for, queries or ends them. lanzar builds the command line with
 * citar and the environment block from entorno_con_cambios, restricts inheritance to the three
 * standard handles through an attribute list, and keeps the new process and thread handles in a
 * Proceso. consultar_salida and esperar store the exit in the Proceso's fin, so later calls answer
 * from it; liberar closes both handles and clears everything.
 */
#include <windows.h>

#include "plataforma/sistema/error.h"
#include "plataforma/sistema/proceso.h"
#include "plataforma/sistema/texto.h"

namespace sistema {
namespace {

// Handles travel as intptr_t values, with -1 meaning none in Proceso.
HANDLE h(std::intptr_t valor) { return reinterpret_cast<HANDLE>(valor); }

std::wstring ancho(std::string_view texto) {
  std::u16string u = utf16_de_utf8(texto);
  return std::wstring(u.begin(), u.end());
}

// An argument as the C runtime's parser reads it back: quoted only when empty or
// holding a blank or a tab; backslashes doubled only where they precede a quote.
std::wstring citar(const std::wstring& argumento) {
  bool comillas = argumento.empty() || argumento.find_first_of(L" \t") != std::wstring::npos;
  std::wstring salida;
  if (comillas) salida += L'"';
  std::size_t barras = 0;
  for (wchar_t c : argumento) {
    if (c == L'\\') {
      ++barras;
      continue;
    }
    if (c == L'"') {
      // A quote after n backslashes gets 2n+1 of them, so the parser yields n backslashes and a
      // literal quote: a"b becomes a\"b, and \" becomes \\\".
      salida.append(barras * 2 + 1, L'\\');
    } else {
      salida.append(barras, L'\\');
    }
    salida += c;
    barras = 0;
  }
  salida.append(comillas ? barras * 2 : barras, L'\\');
  if (comillas) salida += L'"';
  return salida;
}

std::expected<Salida, std::string> codigo_de_salida(HANDLE proceso) {
  DWORD codigo = 0;
  if (!GetExitCodeProcess(proceso, &codigo)) return std::unexpected(texto_ultimo_error());
  return Salida{.codigo = codigo, .senal = std::nullopt};
}

}  // namespace

void Proceso::liberar() {
  if (proceso_ != -1) CloseHandle(h(proceso_));
  if (hilo_ != -1) CloseHandle(h(hilo_));
  proceso_ = -1;
  hilo_ = -1;
  // These values mark a Proceso that holds nothing, so a second call closes nothing again.
  pid_ = 0;
  fin_.reset();
}

std::expected<Tuberia, std::string> crear_tuberia() {
  HANDLE lectura = nullptr;
  HANDLE escritura = nullptr;
  if (!CreatePipe(&lectura, &escritura, nullptr, 0)) return std::unexpected(texto_ultimo_error());
  return Tuberia{.lectura = Manejador(reinterpret_cast<std::intptr_t>(lectura)),
                 .escritura = Manejador(reinterpret_cast<std::intptr_t>(escritura))};
}

std::expected<Proceso, std::string> lanzar(Orden orden) {
  // The program is quoted whole rather than through citar so a path with blanks stays one token;
  // CreateProcessW also receives it separately as the module name.
  std::wstring linea = L"\"" + orden.programa.native() + L"\"";
  for (const auto& a : orden.argumentos) linea += L" " + citar(ancho(a));

  std::wstring bloque;
  for (const auto& e : entorno_con_cambios(orden.entorno)) {
    bloque += e;
    bloque += L'\0';
  }
  // The block ends with a double null; with no entries it still needs two nulls, hence the extra
  // one before the final terminator.
  if (bloque.empty()) bloque += L'\0';
  bloque += L'\0';

  // The three handles become inheritable only now, and the attribute list hands
  // exactly these to the child, whatever else in this process is inheritable. They
  // are closed when `orden` goes, right after the start.
  HANDLE estandar[3] = {h(orden.entrada.valor()), h(orden.salida.valor()), h(orden.error.valor())};
  for (HANDLE e : estandar)
    if (!SetHandleInformation(e, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
      return std::unexpected(texto_ultimo_error());

  SIZE_T tamano = 0;
  // This first call only reports the size needed for one attribute and fails by design, so its
  // result is not checked.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &tamano);
  std::vector<unsigned char> memoria(tamano);
  auto* lista = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(memoria.data());
  if (!InitializeProcThreadAttributeList(lista, 1, 0, &tamano)) return std::unexpected(texto_ultimo_error());
  if (!UpdateProcThreadAttribute(lista, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, estandar, sizeof estandar, nullptr,
                                 nullptr)) {
    std::string texto = texto_ultimo_error();
    DeleteProcThreadAttributeList(lista);
    return std::unexpected(texto);
  }

  STARTUPINFOEXW inicio{};
  inicio.StartupInfo.cb = sizeof inicio;
  inicio.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  inicio.StartupInfo.hStdInput = estandar[0];
  inicio.StartupInfo.hStdOutput = estandar[1];
  inicio.StartupInfo.hStdError = estandar[2];
  inicio.lpAttributeList = lista;

  PROCESS_INFORMATION info{};
  // bInheritHandles must be TRUE for the handle list to take effect; CREATE_UNICODE_ENVIRONMENT
  // matches the wide block built above.
  BOOL ok = CreateProcessW(orden.programa.c_str(), linea.data(), nullptr, nullptr, TRUE,
                           CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                           bloque.data(), orden.carpeta.c_str(), &inicio.StartupInfo, &info);
  // The error is saved before DeleteProcThreadAttributeList can overwrite it.
  DWORD fallo = ok ? ERROR_SUCCESS : GetLastError();
  DeleteProcThreadAttributeList(lista);
  if (!ok) return std::unexpected(texto_error(fallo));
  return Proceso(reinterpret_cast<std::intptr_t>(info.hProcess), reinterpret_cast<std::intptr_t>(info.hThread),
                 info.dwProcessId);
}

std::expected<std::optional<Salida>, std::string> consultar_salida(Proceso& proceso) {
  if (proceso.fin()) return proceso.fin();
  DWORD r = WaitForSingleObject(h(proceso.proceso()), 0);
  // A zero-length wait that times out means still running: an empty optional, not an error.
  if (r == WAIT_TIMEOUT) return std::optional<Salida>();
  if (r != WAIT_OBJECT_0) return std::unexpected(texto_ultimo_error());
  auto salida = codigo_de_salida(h(proceso.proceso()));
  if (!salida) return std::unexpected(salida.error());
  proceso.fin() = *salida;
  return proceso.fin();
}

std::expected<void, std::string> terminar(Proceso& proceso) {
  // The process is ended with code 1; fin is not set here, so a later consultar_salida or esperar
  // reads the code from the handle.
  if (!TerminateProcess(h(proceso.proceso()), 1)) return std::unexpected(texto_ultimo_error());
  return {};
}

std::expected<Salida, std::string> esperar(Proceso& proceso) {
  if (proceso.fin()) return *proceso.fin();
  if (WaitForSingleObject(h(proceso.proceso()), INFINITE) != WAIT_OBJECT_0)
    return std::unexpected(texto_ultimo_error());
  auto salida = codigo_de_salida(h(proceso.proceso()));
  // Only a code read successfully is stored; after a failed read fin stays empty and the next call
  // tries again.
  if (salida) proceso.fin() = *salida;
  return salida;
}

}  // namespace sistema
