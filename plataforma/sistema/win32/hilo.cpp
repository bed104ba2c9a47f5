/*
 * Starts, names, joins and detaches Win32 threads. crear_hilo hands a heap Arranque holding the
 * body and the wide name to the new thread, and correr takes it over, names the thread and runs
 * the body. The thread handle is stored as an integer in the EstadoHilo inside Hilo; unir waits on
 * it and soltar does not, and both close it, so each Hilo is ended by exactly one of them.
 */
#include <windows.h>

#include "plataforma/sistema/error.h"
#include "plataforma/sistema/hilo.h"

namespace sistema {
namespace {

struct Arranque {
  std::function<void()> cuerpo;
  std::optional<std::wstring> nombre;
};

using FijarDescripcion = HRESULT(WINAPI*)(HANDLE, PCWSTR);

void nombrar(const std::wstring& nombre) {
  // SetThreadDescription exists from Windows 10 1607 on; look it up so older
  // systems (and Wine builds without it) still run.
  if (HMODULE k = GetModuleHandleW(L"kernel32.dll")) {
    auto fijar = reinterpret_cast<FijarDescripcion>(
        reinterpret_cast<void*>(GetProcAddress(k, "SetThreadDescription")));
    if (fijar) fijar(GetCurrentThread(), nombre.c_str());
  }
}

DWORD WINAPI correr(LPVOID dato) {
  // From here correr owns the Arranque and frees it when the body returns.
  std::unique_ptr<Arranque> arranque(static_cast<Arranque*>(dato));
  if (arranque->nombre) nombrar(*arranque->nombre);
  arranque->cuerpo();
  return 0;
}

std::wstring ancho(const std::string& texto) {
  // The first call measures the UTF-16 length, the second fills it; empty text gives n = 0 and an
  // empty string.
  int n = MultiByteToWideChar(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), nullptr, 0);
  std::wstring salida(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), salida.data(), n);
  return salida;
}

}  // namespace

std::expected<Hilo, std::string> crear_hilo(std::size_t pila, std::optional<std::string> nombre,
                                            std::function<void()> cuerpo) {
  auto* arranque = new Arranque{std::move(cuerpo), std::nullopt};
  if (nombre) arranque->nombre = ancho(*nombre);
  // The size is a reservation of stack address space rather than committed memory; 0 takes the
  // executable's default.
  HANDLE h = CreateThread(nullptr, pila, correr, arranque, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (h == nullptr) {
    // The error text is taken before the delete, which could otherwise disturb the last-error
    // value; the thread never started, so the Arranque is still this function's.
    std::string texto = texto_ultimo_error();
    delete arranque;
    return std::unexpected(texto);
  }
  auto estado = std::make_unique<EstadoHilo>();
  estado->manejador = reinterpret_cast<std::uintptr_t>(h);
  return Hilo(std::move(estado));
}

std::expected<void, std::string> unir(Hilo hilo) {
  auto estado = hilo.soltar_estado();
  if (!estado) return std::unexpected(std::string("no thread to join"));
  HANDLE h = reinterpret_cast<HANDLE>(estado->manejador);
  DWORD r = WaitForSingleObject(h, INFINITE);
  // The text is read before CloseHandle, which could change the last error; the handle is closed
  // on both paths.
  std::string texto = r == WAIT_FAILED ? texto_ultimo_error() : std::string();
  CloseHandle(h);
  if (r == WAIT_FAILED) return std::unexpected(texto);
  return {};
}

void soltar(Hilo hilo) {
  auto estado = hilo.soltar_estado();
  if (estado) CloseHandle(reinterpret_cast<HANDLE>(estado->manejador));
}

}  // namespace sistema
