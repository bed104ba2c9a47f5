#pragma once
// The WebKitGTK backend's own records, shared by its files.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plataforma/shell/interno.h"

namespace shell {

struct BackendGtk {
  WebKitWebContext* contexto_web = nullptr;
  AlEvento al_evento;
  int codigo_salida = 0;
  std::thread::id hilo_ui;
};

BackendGtk& backend_gtk(const App& app);

class VentanaGtk : public ImplVentana, public std::enable_shared_from_this<VentanaGtk> {
public:
  VentanaGtk(const App& app, AjustesVentana ajustes);

  const std::string& etiqueta() const override { return ajustes.etiqueta; }
  std::expected<void, std::string> evaluar(std::string script) override;
  std::future<std::expected<std::string, std::string>> url_actual() override;
  std::expected<void, std::string> navegar(const url::Url& destino) override;
  std::expected<void, std::string> restaurar() override;
  std::expected<void, std::string> enfocar() override;

  App app;
  AjustesVentana ajustes;
  // Null once the window is destroyed; touched only on the UI thread.
  GtkWidget* ventana = nullptr;
  WebKitWebView* vista = nullptr;
  WebKitUserContentManager* contenido = nullptr;
  ScriptsPendientes scripts;
  // The address of the document the window last committed: its frames may show
  // only that origin, so a navigation within it may be a frame's.
  std::optional<url::Url> confirmada;

  // Runs `script` in the page now (UI thread).
  void ejecutar_script(const std::string& script);
};

// The X ids of our top-level windows, so that errors about them once another
// client destroyed them do not end the process.
void recordar_ventana_x(unsigned long id);
bool es_ventana_propia(unsigned long id);
// Set once another client destroyed one of our windows.
void marcar_ventana_perdida();
bool ventana_perdida();

// The VentanaGtk that owns a webview, or null.
VentanaGtk* ventana_de_vista(WebKitWebView* vista);

// Runs `f` on the UI thread: now when called there, otherwise posted.
void en_hilo_ui(const App& app, std::function<void()> f);
// Always posted, even from the UI thread.
void publicar(std::function<void()> f);

// What every document of a webview may hold as a frame (iframe, object, embed):
// its own origin only. WebKit enforces it before any navigation of a frame
// reaches the window's policy.
extern const char* const kPoliticaMarcos;

// The window's handlers, each wired in its own file.
void conectar_navegacion(VentanaGtk& v);
void conectar_llamadas(VentanaGtk& v);
void conectar_descargas(const App& app, WebKitWebContext* contexto);
void registrar_esquema(const App& app, WebKitWebContext* contexto);

// The shell's own page scheme: zelto://localhost/<key>.
inline constexpr const char* kEsquema = "zelto";
std::string direccion_pagina(const std::string& pagina);

}  // namespace shell
