// The single-copy guard on Win32: a named mutex decides, a hidden top-level window
// receives the hand-over as WM_COPYDATA.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

#include "plataforma/sistema/guardia.h"
#include "plataforma/sistema/texto.h"

namespace sistema {

struct Guardia::Objetos {
  HANDLE mutex = nullptr;
  HWND ventana = nullptr;  // the running copy's guard window
  HWND destino = nullptr;  // the guard window a handing-over copy found
};

namespace {

// WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT: no size,
// transparent, no taskbar button, never activated.
constexpr DWORD kEstilosExtendidos = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT;
static_assert(kEstilosExtendidos == 0x080800A0);
static_assert(sizeof(WNDCLASSEXW) == 80);

// The window's creation parameter, kept in GWLP_USERDATA until WM_DESTROY.
struct RegistroGuardia {
  Receptor receptor;
};

std::wstring ancho(const std::string& texto) {
  std::u16string u = utf16_de_utf8(texto);
  return std::wstring(u.begin(), u.end());
}

std::u16string_view vista16(const wchar_t* texto, std::size_t largo) {
  return {reinterpret_cast<const char16_t*>(texto), largo};
}

bool utf16_valido(std::u16string_view texto) {
  for (std::size_t i = 0; i < texto.size(); ++i) {
    char16_t c = texto[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= texto.size() || texto[i + 1] < 0xDC00 || texto[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

LRESULT CALLBACK procedimiento_guardia(HWND ventana, UINT mensaje, WPARAM w, LPARAM l) {
  switch (mensaje) {
    case WM_CREATE: {
      auto* creacion = reinterpret_cast<CREATESTRUCTW*>(l);
      SetWindowLongPtrW(ventana, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creacion->lpCreateParams));
      return 0;
    }
    case WM_COPYDATA: {
      auto* copia = reinterpret_cast<const COPYDATASTRUCT*>(l);
      auto* registro = reinterpret_cast<RegistroGuardia*>(GetWindowLongPtrW(ventana, GWLP_USERDATA));
      if (copia != nullptr && registro != nullptr && registro->receptor.al_mensaje) {
        std::string_view datos;
        if (copia->lpData != nullptr) datos = {static_cast<const char*>(copia->lpData), copia->cbData};
        registro->receptor.al_mensaje(copia->dwData, datos);
      }
      return TRUE;
    }
    case WM_DESTROY:
      delete reinterpret_cast<RegistroGuardia*>(SetWindowLongPtrW(ventana, GWLP_USERDATA, 0));
      return 0;
    default:
      return DefWindowProcW(ventana, mensaje, w, l);
  }
}

}  // namespace

Guardia::Guardia() = default;
Guardia::Guardia(Papel papel, std::string detalle, std::unique_ptr<Objetos> objetos)
    : papel_(papel), detalle_(std::move(detalle)), objetos_(std::move(objetos)) {}
Guardia::Guardia(Guardia&&) noexcept = default;
Guardia& Guardia::operator=(Guardia&& otra) noexcept {
  if (this != &otra) {
    soltar();
    papel_ = otra.papel_;
    detalle_ = std::move(otra.detalle_);
    objetos_ = std::move(otra.objetos_);
  }
  return *this;
}
Guardia::~Guardia() { soltar(); }

void Guardia::soltar() {
  if (!objetos_) return;
  if (objetos_->mutex != nullptr) {
    // Only the running copy owns it; for the others this fails and changes nothing.
    ReleaseMutex(objetos_->mutex);
    CloseHandle(objetos_->mutex);
    objetos_->mutex = nullptr;
  }
  if (objetos_->ventana != nullptr) {
    DestroyWindow(objetos_->ventana);
    objetos_->ventana = nullptr;
  }
  objetos_.reset();
}

void Guardia::traspasar(std::string_view texto) {
  if (!objetos_ || objetos_->destino == nullptr) return;
  // Let the running copy take the foreground when it brings its window forward.
  DWORD proceso = 0;
  GetWindowThreadProcessId(objetos_->destino, &proceso);
  if (proceso != 0) AllowSetForegroundWindow(proceso);
  std::string datos(texto);  // its terminating zero byte travels too
  COPYDATASTRUCT copia{};
  copia.dwData = kMarcaTraspaso;
  copia.cbData = static_cast<DWORD>(datos.size() + 1);
  copia.lpData = datos.data();
  SendMessageW(objetos_->destino, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copia));
}

Guardia tomar_guardia(const std::string& identificador, Receptor receptor) {
  std::wstring mutex = ancho(identificador + "-sim");
  std::wstring clase = ancho(identificador + "-sic");
  std::wstring titulo = ancho(identificador + "-siw");
  auto objetos = std::make_unique<Guardia::Objetos>();

  objetos->mutex = CreateMutexW(nullptr, TRUE, mutex.c_str());
  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    HINSTANCE instancia = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = 0;
    wc.lpfnWndProc = procedimiento_guardia;
    wc.hInstance = instancia;
    wc.lpszClassName = clase.c_str();
    // A failure here leaves a running copy without a guard window: it still runs,
    // and later starts become ordinary copies.
    RegisterClassExW(&wc);
    auto registro = std::make_unique<RegistroGuardia>(RegistroGuardia{std::move(receptor)});
    HWND ventana = CreateWindowExW(kEstilosExtendidos, clase.c_str(), titulo.c_str(), 0, 0, 0, 0, 0, nullptr,
                                   nullptr, instancia, registro.get());
    std::string detalle;
    if (ventana != nullptr) {
      registro.release();  // the window owns it now and frees it at WM_DESTROY
      SetWindowLongPtrW(ventana, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE));
      objetos->ventana = ventana;
    } else {
      detalle = "no guard window";
    }
    return Guardia(Papel::EnMarcha, std::move(detalle), std::move(objetos));
  }

  HWND destino = FindWindowW(clase.c_str(), titulo.c_str());
  if (destino == nullptr) {
    // The mutex handle stays open, unowned, until this copy ends.
    return Guardia(Papel::Ordinaria, "the guard is taken but has no window", std::move(objetos));
  }
  objetos->destino = destino;
  return Guardia(Papel::Traspaso, "", std::move(objetos));
}

std::string carpeta_trabajo() {
  DWORD largo = GetCurrentDirectoryW(0, nullptr);
  if (largo == 0) return {};
  std::wstring buffer(largo, L'\0');
  DWORD escrito = GetCurrentDirectoryW(largo, buffer.data());
  if (escrito == 0 || escrito >= largo) return {};
  auto texto = vista16(buffer.data(), escrito);
  if (!utf16_valido(texto)) return {};
  return utf8_de_utf16(texto);
}

std::vector<std::string> argumentos_proceso() {
  int cuantos = 0;
  LPWSTR* lista = CommandLineToArgvW(GetCommandLineW(), &cuantos);
  std::vector<std::string> salida;
  if (lista == nullptr) return salida;
  for (int i = 0; i < cuantos; ++i) salida.push_back(utf8_de_utf16(vista16(lista[i], std::wcslen(lista[i]))));
  LocalFree(lista);
  return salida;
}

std::expected<std::filesystem::path, std::string> carpeta_guardia(const char*, const std::filesystem::path&) {
  return std::unexpected(std::string("the guard keeps no folder on Windows"));
}

}  // namespace sistema
