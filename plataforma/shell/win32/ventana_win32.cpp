// Top-level windows: class, size in logical pixels, minimum, centring, colour, icon,
// focus and close.
#include <algorithm>
#include <cmath>

#include "plataforma/shell/win32/win32_interno.h"

namespace shell {
namespace {

constexpr const wchar_t* kClaseVentana = L"zelto-shell-ventana";
constexpr DWORD kEstilo = WS_OVERLAPPEDWINDOW;
constexpr DWORD kEstiloExtendido = 0;

// User data holds a heap shared_ptr stored in WM_NCCREATE and cleared in WM_NCDESTROY; outside
// that span this returns null and the handlers skip their own work.
VentanaWin32* registro(HWND hwnd) {
  auto* p = reinterpret_cast<std::shared_ptr<VentanaWin32>*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  return p != nullptr ? p->get() : nullptr;
}

void evento_ventana(VentanaWin32& v, TipoEventoVentana tipo) {
  entregar(v.app, backend_win32(v.app).al_evento, EventoVentana{v.ajustes.etiqueta, tipo});
}

// Pixels per logical pixel: 1 at 96 dpi (always, for a program that does not declare
// itself DPI-aware).
double escala() {
  HDC dc = GetDC(nullptr);
  // At 144 dpi this gives 1.5; if no screen DC can be had, 96 is assumed, giving 1.
  int ppp = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
  if (dc != nullptr) ReleaseDC(nullptr, dc);
  return ppp > 0 ? ppp / 96.0 : 1.0;
}

// The outer size of a window whose client area is `ancho` x `alto` logical pixels.
SIZE exterior(double ancho, double alto) {
  // With 800 x 600 at scale 1.25, the client rectangle is 1000 x 750, which AdjustWindowRectEx
  // grows by the caption and borders of kEstilo; FALSE because the window has no menu.
  const double e = escala();
  RECT r{0, 0, static_cast<LONG>(std::lround(ancho * e)), static_cast<LONG>(std::lround(alto * e))};
  AdjustWindowRectEx(&r, kEstilo, FALSE, kEstiloExtendido);
  return {r.right - r.left, r.bottom - r.top};
}

// A size set from outside the window's own sizing (another X client under Wine)
// arrives already cut to the minimum on our side, while the outside still shows
// the smaller size: the window is sized once more so that both agree again.
void imponer_minimo(VentanaWin32& v) {
  // Set in WM_WINDOWPOSCHANGING and cleared here on a restored WM_SIZE, so each size change that
  // goes below the minimum gets one correction.
  if (!v.por_debajo_del_minimo) return;
  v.por_debajo_del_minimo = false;
  // Posted rather than run inside WM_SIZE, since it resizes the window itself; the captured
  // shared_ptr keeps the record alive until it runs, and minimised or maximised windows are left
  // alone.
  publicar([propia = v.shared_from_this()] {
    if (propia->hwnd == nullptr || IsIconic(propia->hwnd) || IsZoomed(propia->hwnd)) return;
    RECT r{};
    GetWindowRect(propia->hwnd, &r);
    const int ancho = r.right - r.left, alto = r.bottom - r.top;
    constexpr UINT kBanderas = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
    // One pixel wider and then back, so the size really changes twice and both sides end at the
    // same width.
    SetWindowPos(propia->hwnd, nullptr, 0, 0, ancho + 1, alto, kBanderas);
    SetWindowPos(propia->hwnd, nullptr, 0, 0, ancho, alto, kBanderas);
  });
}

void destruida(HWND hwnd) {
  auto* v = registro(hwnd);
  if (v == nullptr) return;
  auto propia = v->shared_from_this();
  // The webview is closed and hwnd cleared first, so callbacks that still hold the record see no
  // window to act on.
  propia->cerrar_vista();
  propia->hwnd = nullptr;
  App app = propia->app;
  bool ninguna;
  {
    // The window table is shared with other threads, so it is changed and checked under its lock;
    // events are sent only after the lock is released.
    std::lock_guard bloqueo(app.interno().cerrojo_ventanas);
    app.interno().ventanas.erase(propia->ajustes.etiqueta);
    ninguna = app.interno().ventanas.empty();
  }
  evento_ventana(*propia, TipoEventoVentana::Destruida);
  if (!ninguna) return;
  // The last window gone asks to exit; a handler that sets the shared impedida flag keeps the
  // program running with no windows, otherwise the message loop ends with code 0.
  SalidaPedida pedida{std::nullopt};
  auto impedida = pedida.impedida;
  entregar(app, backend_win32(app).al_evento, std::move(pedida));
  if (!*impedida) {
    backend_win32(app).codigo_salida = 0;
    PostQuitMessage(0);
  }
}

LRESULT CALLBACK al_mensaje(HWND hwnd, UINT mensaje, WPARAM w, LPARAM l) {
  switch (mensaje) {
    case WM_NCCREATE: {
      auto* crear = reinterpret_cast<CREATESTRUCTW*>(l);
      // The shared_ptr passed as the creation parameter in backend_construir_ventana is stored
      // before any later message reads it through registro.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(crear->lpCreateParams));
      break;
    }
    case WM_ERASEBKGND:
      // With a background colour, the whole client area is filled with it and 1 tells the system
      // the background is erased; otherwise the class brush is used.
      if (auto* v = registro(hwnd); v != nullptr && v->pincel != nullptr) {
        RECT r{};
        GetClientRect(hwnd, &r);
        FillRect(reinterpret_cast<HDC>(w), &r, v->pincel);
        return 1;
      }
      break;
    case WM_WINDOWPOSCHANGING:
      if (auto* v = registro(hwnd); v != nullptr && v->ajustes.tamano_minimo) {
        const auto* pos = reinterpret_cast<WINDOWPOS*>(l);
        SIZE minimo = exterior(v->ajustes.tamano_minimo->first, v->ajustes.tamano_minimo->second);
        // Only records that a size below the minimum was asked for; the position data is not
        // changed here.
        if ((pos->flags & SWP_NOSIZE) == 0 && (pos->cx < minimo.cx || pos->cy < minimo.cy))
          v->por_debajo_del_minimo = true;
      }
      break;
    case WM_GETMINMAXINFO:
      if (auto* v = registro(hwnd); v != nullptr && v->ajustes.tamano_minimo) {
        // The minimum is given in logical client pixels and converted to an outer size, the same
        // conversion the initial size uses.
        SIZE minimo = exterior(v->ajustes.tamano_minimo->first, v->ajustes.tamano_minimo->second);
        auto* info = reinterpret_cast<MINMAXINFO*>(l);
        info->ptMinTrackSize = {minimo.cx, minimo.cy};
        return 0;
      }
      break;
    case WM_SIZE:
      if (auto* v = registro(hwnd)) {
        // A minimised window hides the webview instead of giving it an empty rectangle; any other
        // size shows it again at the new client size.
        v->minimizada = w == SIZE_MINIMIZED;
        v->ajustar_vista();
        if (w == SIZE_RESTORED) imponer_minimo(*v);
        evento_ventana(*v, TipoEventoVentana::Redimensionada);
      }
      return 0;
    case WM_MOVE:
      if (auto* v = registro(hwnd)) {
        // The controller is told the parent moved, as it is not told by any other means here.
        if (v->controlador) v->controlador->NotifyParentWindowPositionChanged();
        evento_ventana(*v, TipoEventoVentana::Movida);
      }
      return 0;
    case WM_ACTIVATE:
      if (auto* v = registro(hwnd))
        evento_ventana(*v, LOWORD(w) == WA_INACTIVE ? TipoEventoVentana::Desenfocada : TipoEventoVentana::Enfocada);
      break;
    case WM_SETFOCUS:
      // The keyboard belongs to the page.
      if (auto* v = registro(hwnd); v != nullptr && v->controlador)
        v->controlador->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    case WM_CLOSE:
      if (auto* v = registro(hwnd)) {
        // CierrePedido is only reported; handlers cannot stop what follows.
        evento_ventana(*v, TipoEventoVentana::CierrePedido);
        // The webview goes while its parent still stands.
        v->cerrar_vista();
      }
      DestroyWindow(hwnd);  // the close is never refused
      return 0;
    case WM_DESTROY:
      destruida(hwnd);
      return 0;
    case WM_NCDESTROY: {
      // The last message this window gets: user data is cleared first so later lookups find
      // nothing, then the brush, both icons and the stored shared_ptr are freed.
      auto* p = reinterpret_cast<std::shared_ptr<VentanaWin32>*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      if (p != nullptr && (*p)->pincel != nullptr) DeleteObject(std::exchange((*p)->pincel, nullptr));
      if (HICON i = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0))) DestroyIcon(i);
      if (HICON i = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0))) DestroyIcon(i);
      delete p;
      break;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, mensaje, w, l);
}

// An icon from RGBA pixels, or null.
HICON crear_icono(const Imagen& imagen) {
  // Refuses an empty image or one whose byte count is not width × height × 4; a 16 x 16 image
  // needs exactly 1024 bytes.
  if (imagen.ancho == 0 || imagen.alto == 0 || imagen.rgba.size() != std::size_t(imagen.ancho) * imagen.alto * 4)
    return nullptr;
  BITMAPV5HEADER cabecera{};
  cabecera.bV5Size = sizeof cabecera;
  cabecera.bV5Width = static_cast<LONG>(imagen.ancho);
  cabecera.bV5Height = -static_cast<LONG>(imagen.alto);  // rows from the top
  cabecera.bV5Planes = 1;
  cabecera.bV5BitCount = 32;
  cabecera.bV5Compression = BI_BITFIELDS;
  cabecera.bV5RedMask = 0x00FF0000;
  cabecera.bV5GreenMask = 0x0000FF00;
  cabecera.bV5BlueMask = 0x000000FF;
  cabecera.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC dc = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&cabecera), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, dc);
  if (color == nullptr || bits == nullptr) return nullptr;
  auto* destino = static_cast<std::uint8_t*>(bits);
  // RGBA in, BGRA out: red and blue swap places to match the masks in the header.
  for (std::size_t i = 0; i < imagen.rgba.size(); i += 4) {
    destino[i] = imagen.rgba[i + 2];
    destino[i + 1] = imagen.rgba[i + 1];
    destino[i + 2] = imagen.rgba[i];
    destino[i + 3] = imagen.rgba[i + 3];
  }
  HBITMAP mascara = CreateBitmap(static_cast<int>(imagen.ancho), static_cast<int>(imagen.alto), 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color;
  info.hbmMask = mascara;
  // The colour bitmap is deleted right after the icon is made, so the icon does not depend on it.
  HICON icono = CreateIconIndirect(&info);
  DeleteObject(color);
  if (mascara != nullptr) DeleteObject(mascara);
  return icono;
}

void registrar_clase() {
  // The class is registered once per process and every later window reuses it.
  static bool hecho = false;
  if (hecho) return;
  hecho = true;
  WNDCLASSEXW clase{};
  clase.cbSize = sizeof clase;
  clase.style = CS_HREDRAW | CS_VREDRAW;
  clase.lpfnWndProc = al_mensaje;
  clase.hInstance = GetModuleHandleW(nullptr);
  clase.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  clase.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  clase.lpszClassName = kClaseVentana;
  RegisterClassExW(&clase);
}

}  // namespace

VentanaWin32::VentanaWin32(const App& a, AjustesVentana aj) : app(a), ajustes(std::move(aj)) {}

void VentanaWin32::ajustar_vista() {
  if (!controlador || hwnd == nullptr) return;
  if (minimizada) {
    controlador->put_IsVisible(FALSE);
    return;
  }
  RECT r{};
  GetClientRect(hwnd, &r);
  controlador->put_Bounds(r);
  controlador->put_IsVisible(TRUE);
}

std::expected<void, std::string> VentanaWin32::restaurar() {
  // Queued to the UI thread, so it reports success before the window is restored, and does nothing
  // if the window is gone by then.
  en_hilo_ui(app, [propia = shared_from_this()] {
    if (propia->hwnd != nullptr && IsIconic(propia->hwnd)) ShowWindow(propia->hwnd, SW_RESTORE);
  });
  return {};
}

std::expected<void, std::string> VentanaWin32::enfocar() {
  // Also queued, with the same early success; hwnd is checked only when it runs.
  en_hilo_ui(app, [propia = shared_from_this()] {
    if (propia->hwnd == nullptr) return;
    SetForegroundWindow(propia->hwnd);
    SetActiveWindow(propia->hwnd);
    SetFocus(propia->hwnd);
  });
  return {};
}

std::expected<Ventana, Error> backend_construir_ventana(const App& app, AjustesVentana ajustes) {
  auto& b = backend_win32(app);
  // Windows and their messages belong to the UI thread; a call from any other thread is refused.
  if (GetCurrentThreadId() != b.hilo_ui) return std::unexpected(Error{"Window", "windows are built on the UI thread"});
  {
    std::lock_guard bloqueo(app.interno().cerrojo_ventanas);
    // Labels are unique: a repeated label is refused before anything is created.
    if (app.interno().ventanas.contains(ajustes.etiqueta))
      return std::unexpected(Error{"Window", "a window labelled \"" + ajustes.etiqueta + "\" already exists"});
  }
  // No window at all when there is no webview runtime to put in it.
  if (auto r = pedir_entorno(app); !r) return std::unexpected(r.error());

  registrar_clase();
  auto v = std::make_shared<VentanaWin32>(app, std::move(ajustes));
  const AjustesVentana& a = v->ajustes;

  // Without a requested inner size, CW_USEDEFAULT lets the system choose one.
  SIZE tamano{CW_USEDEFAULT, CW_USEDEFAULT};
  if (a.tamano_interior) tamano = exterior(a.tamano_interior->first, a.tamano_interior->second);
  if (a.fondo) v->pincel = CreateSolidBrush(RGB(a.fondo->r, a.fondo->g, a.fondo->b));
  // The heap shared_ptr passed as the creation parameter belongs to the window from then on and is
  // deleted in WM_NCDESTROY.
  HWND hwnd = CreateWindowExW(kEstiloExtendido, kClaseVentana, ancho(a.titulo).c_str(), kEstilo, CW_USEDEFAULT,
                              CW_USEDEFAULT, tamano.cx, tamano.cy, nullptr, nullptr, GetModuleHandleW(nullptr),
                              new std::shared_ptr<VentanaWin32>(v));
  if (hwnd == nullptr)
    return std::unexpected(
        Error{"Window", "the window cannot be created (os error " + std::to_string(GetLastError()) + ")"});
  v->hwnd = hwnd;
  if (a.centrada) {
    // Centred at the size the system gave it, which a small screen may have cut.
    RECT r{};
    GetWindowRect(hwnd, &r);
    // A 1000-pixel-wide window on a 1920-pixel screen gets x = 460.
    SetWindowPos(hwnd, nullptr, (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Two icons from the same image, one per slot, since WM_NCDESTROY destroys each slot's icon on
  // its own.
  if (const auto& icono = app.interno().contexto->icono) {
    if (HICON grande = crear_icono(*icono)) SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(grande));
    if (HICON pequeno = crear_icono(*icono))
      SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(pequeno));
  }
  ShowWindow(hwnd, SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  SetForegroundWindow(hwnd);
  // The controller is requested only after the window is shown; the window is returned at once and
  // its webview comes later.
  pedir_controlador(*v);
  return Ventana(v);
}

}  // namespace shell
