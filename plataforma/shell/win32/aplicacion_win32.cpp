// Start-up, run loop and exit of the Win32 backend.
//
// The UI thread is the first thread, in a single-threaded COM apartment (WebView2
// needs one), running a Win32 message loop. Other threads hand it work through a
// message-only window.
#include <fcntl.h>
#include <io.h>
#include <objbase.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "plataforma/shell/win32/win32_interno.h"
#include "plataforma/sistema/fatal.h"
#include "plataforma/sistema/texto.h"

namespace shell {
namespace {

constexpr UINT kMensajeTrabajo = WM_APP + 1;
constexpr const wchar_t* kClaseMensajes = L"zelto-shell-mensajes";

std::atomic<HWND> ventana_mensajes{nullptr};

LRESULT CALLBACK al_mensaje(HWND hwnd, UINT mensaje, WPARAM w, LPARAM l) {
  if (mensaje == kMensajeTrabajo) {
    std::unique_ptr<std::function<void()>> f(reinterpret_cast<std::function<void()>*>(l));
    (*f)();
    return 0;
  }
  return DefWindowProcW(hwnd, mensaje, w, l);
}

}  // namespace

BackendWin32& backend_win32(const App& app) { return *static_cast<BackendWin32*>(app.interno().backend.get()); }

std::wstring ancho(std::string_view utf8) {
  std::u16string u = sistema::utf16_de_utf8(utf8);
  return std::wstring(u.begin(), u.end());
}

std::string estrecho(std::wstring_view texto) {
  return sistema::utf8_de_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(texto.data()), texto.size()));
}

std::expected<void, Error> backend_construir(const App& app) {
  // Diagnostics lines end in "\n" alone, as on the other systems.
  _setmode(_fileno(stderr), _O_BINARY);
  HRESULT r = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(r)) return std::unexpected(Error{"EventLoop", "CoInitializeEx failed (HRESULT " + std::to_string(r) + ")"});
  WNDCLASSEXW clase{};
  clase.cbSize = sizeof clase;
  clase.lpfnWndProc = al_mensaje;
  clase.hInstance = GetModuleHandleW(nullptr);
  clase.lpszClassName = kClaseMensajes;
  RegisterClassExW(&clase);
  HWND hwnd = CreateWindowExW(0, kClaseMensajes, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, clase.hInstance, nullptr);
  if (hwnd == nullptr)
    return std::unexpected(
        Error{"EventLoop", "the message window cannot be created (os error " + std::to_string(GetLastError()) + ")"});
  ventana_mensajes = hwnd;
  auto backend = std::make_shared<BackendWin32>();
  backend->hilo_ui = GetCurrentThreadId();
  app.interno().backend = backend;
  return {};
}

void publicar(std::function<void()> f) {
  auto* trabajo = new std::function<void()>(std::move(f));
  HWND hwnd = ventana_mensajes.load();
  if (hwnd == nullptr || !PostMessageW(hwnd, kMensajeTrabajo, 0, reinterpret_cast<LPARAM>(trabajo))) delete trabajo;
}

void en_hilo_ui(const App& app, std::function<void()> f) {
  if (GetCurrentThreadId() == backend_win32(app).hilo_ui) {
    f();
    return;
  }
  publicar(std::move(f));
}

void backend_ejecutar(const App& app, AlEvento al_evento) {
  BackendWin32& b = backend_win32(app);
  b.al_evento = std::move(al_evento);
  // The setup step runs once, first thing in the loop; then the loop is ready.
  publicar([app] {
    if (auto& paso = app.interno().al_preparar) {
      if (auto r = paso(app); !r) sistema::fatal("Failed to setup app: " + r.error().descripcion());
    }
    BackendWin32& b = backend_win32(app);
    b.turnos = true;
    entregar(app, b.al_evento, Listo{});
  });
  MSG msg;
  for (;;) {
    if (b.turnos) entregar(app, b.al_evento, EventosPrincipalesVaciados{});
    MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (b.turnos) entregar(app, b.al_evento, Reanudado{});
    bool fin = false;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        fin = true;
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (fin) break;
  }
  entregar(app, b.al_evento, Salida{});
  backend_terminar(app, b.codigo_salida);
}

void backend_terminar(const App& app, int codigo) {
  // The runtime's objects go first, so that it sees them all released.
  if (auto b = std::static_pointer_cast<BackendWin32>(app.interno().backend)) b->entorno.soltar();
  std::fflush(nullptr);
  _exit(codigo);
}

}  // namespace shell
