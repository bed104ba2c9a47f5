#pragma once
// The Win32 backend's own records, shared by its files.
#include <windows.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "plataforma/shell/interno.h"
#include "plataforma/shell/win32/com.h"
#include "plataforma/shell/win32/webview2_abi.h"

namespace shell {

class VentanaWin32;

struct BackendWin32 {
  AlEvento al_evento;
  int codigo_salida = 0;
  DWORD hilo_ui = 0;
  // Turn events start with the ready event, as in the other backends.
  bool turnos = false;
  // The WebView2 environment all windows share, once the runtime has made it.
  com::Ptr<ICoreWebView2Environment> entorno;
  bool entorno_pedido = false;
  std::vector<std::weak_ptr<VentanaWin32>> esperando_entorno;
};

BackendWin32& backend_win32(const App& app);

class VentanaWin32 : public ImplVentana, public std::enable_shared_from_this<VentanaWin32> {
public:
  VentanaWin32(const App& app, AjustesVentana ajustes);

  const std::string& etiqueta() const override { return ajustes.etiqueta; }
  std::expected<void, std::string> evaluar(std::string script) override;
  std::future<std::expected<std::string, std::string>> url_actual() override;
  std::expected<void, std::string> navegar(const url::Url& destino) override;
  std::expected<void, std::string> restaurar() override;
  std::expected<void, std::string> enfocar() override;

  App app;
  AjustesVentana ajustes;
  // Touched only on the UI thread; null once the window is destroyed.
  HWND hwnd = nullptr;
  // Null until the runtime has made them, and again once the window is gone.
  com::Ptr<ICoreWebView2Controller> controlador;
  com::Ptr<ICoreWebView2> vista;
  ScriptsPendientes scripts;
  // Navigations asked for before the webview existed.
  std::vector<std::string> navegaciones_pendientes;
  // Navigations this shell cancelled: their completion is not a load.
  std::set<UINT64> canceladas;
  bool minimizada = false;
  // A size below the minimum was asked for from outside; see imponer_minimo.
  bool por_debajo_del_minimo = false;
  // The window's background colour, where the webview has not painted.
  HBRUSH pincel = nullptr;

  // Runs `script` in the page now (UI thread).
  void ejecutar_script(const std::string& script);
  // The webview fills the client area, hidden while the window is minimised.
  void ajustar_vista();
  // The runtime made the controller for this window (UI thread).
  void al_crear_controlador(ICoreWebView2Controller* c);
  // The first navigation, once every handler and the pages' script are in place.
  void empezar();
  bool empezada = false;
  // Closes the webview and lets go of the runtime's objects.
  void cerrar_vista();
};

// Runs `f` on the UI thread: now when called there, otherwise posted.
void en_hilo_ui(const App& app, std::function<void()> f);
// Always posted, even from the UI thread; dropped once the loop is gone.
void publicar(std::function<void()> f);

// Asks the runtime for the environment if nobody has yet. A failure here (no
// runtime, a DLL that does not load) is the window build's; the missing runtime is
// first shown to the user.
std::expected<void, Error> pedir_entorno(const App& app);
// The controller for `v`, now or once the environment exists.
void pedir_controlador(VentanaWin32& v);

// The shell's own dialog for a missing WebView2 runtime; returns once dismissed.
void mostrar_falta_de_runtime();

// The window's webview handlers, each wired in its own file.
void conectar_navegacion(VentanaWin32& v);
void conectar_esquema(VentanaWin32& v);
void conectar_descargas(VentanaWin32& v);
void conectar_llamadas(VentanaWin32& v);

// The shell's own page scheme: zelto://localhost/<key>.
inline constexpr const char* kEsquema = "zelto";
std::string direccion_pagina(const std::string& pagina);

std::wstring ancho(std::string_view utf8);
std::string estrecho(std::wstring_view texto);

}  // namespace shell
