// Windows and their webviews on GTK 3 and WebKitGTK 4.1.
#include <cmath>
#include <cstdlib>
#include <gdk/gdkx.h>

#include "plataforma/shell/webkitgtk/gtk_interno.h"

namespace shell {
namespace {

// Key under which each webview stores a raw, non-owning pointer to its VentanaGtk record;
// ventana_de_vista reads it back.
constexpr const char* kClaveVentana = "zelto-ventana";

// Colour channels stay 0–255 integers while alpha is scaled to 0–1, so {255, 0, 0, 128} gives
// "rgba(255,0,0,0.501961)", since std::to_string prints six decimals.
std::string texto_color(const Color& c) {
  return "rgba(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
         std::to_string(c.a / 255.0) + ")";
}

// Every window event carries the window's label, so listeners tell windows apart by label rather
// than by pointer.
void evento_ventana(VentanaGtk* v, TipoEventoVentana tipo) {
  entregar(v->app, backend_gtk(v->app).al_evento, EventoVentana{v->ajustes.etiqueta, tipo});
}

// GTK emits delete-event before destroy, so listeners see CierrePedido ahead of the Destruida sent
// from al_destruir.
gboolean al_borrar(GtkWidget*, GdkEvent*, gpointer dato) {
  evento_ventana(static_cast<VentanaGtk*>(dato), TipoEventoVentana::CierrePedido);
  return FALSE;  // the close goes ahead
}

// Runs when GTK destroys the window. It drops the label from the app's registry and reports
// Destruida. If that was the last window, it offers a SalidaPedida, and unless a listener sets its
// impedida flag it quits the GTK main loop with exit code 0.
void al_destruir(GtkWidget*, gpointer dato) {
  auto* v = static_cast<VentanaGtk*>(dato);
  // Keep the record alive until this handler is done.
  auto propia = v->shared_from_this();
  // Clearing both pointers first turns later work on this record into a no-op. This covers queued
  // evaluar, navegar, restaurar and enfocar calls, and makes url_actual answer "the window is
  // gone".
  v->ventana = nullptr;
  v->vista = nullptr;
  App app = v->app;
  bool ninguna;
  {
    // Only the registry update holds the lock; it is released before any event is delivered.
    std::lock_guard bloqueo(app.interno().cerrojo_ventanas);
    app.interno().ventanas.erase(v->ajustes.etiqueta);
    ninguna = app.interno().ventanas.empty();
  }
  evento_ventana(v, TipoEventoVentana::Destruida);
  if (!ninguna) return;
  // The impedida handle is copied before pedida is moved into entregar, so whatever a listener
  // sets through it can still be read afterwards.
  SalidaPedida pedida{std::nullopt};
  auto impedida = pedida.impedida;
  entregar(app, backend_gtk(app).al_evento, std::move(pedida));
  // A listener that blocks the exit leaves the main loop running with no windows open.
  if (!*impedida) {
    backend_gtk(app).codigo_salida = 0;
    gtk_main_quit();
  }
}

gboolean al_destruir_x(GtkWidget*, GdkEvent*, gpointer) {
  marcar_ventana_perdida();
  return FALSE;  // GTK then destroys the widget, as for a normal close
}

gboolean al_enfocar(GtkWidget*, GdkEvent*, gpointer dato) {
  evento_ventana(static_cast<VentanaGtk*>(dato), TipoEventoVentana::Enfocada);
  return FALSE;
}

gboolean al_desenfocar(GtkWidget*, GdkEvent*, gpointer dato) {
  evento_ventana(static_cast<VentanaGtk*>(dato), TipoEventoVentana::Desenfocada);
  return FALSE;
}

// Last seen position and size of a window. The starting values cannot match a real
// configure-event, so the first one reports both Redimensionada and Movida.
struct Geometria {
  int x = INT32_MIN, y = INT32_MIN, ancho = -1, alto = -1;
};

// Each configure-event is compared with the stored geometry, and an event is sent only for the
// part that changed; a pure move sends Movida alone. The new values are then stored.
gboolean al_configurar(GtkWidget* w, GdkEventConfigure* e, gpointer dato) {
  auto* v = static_cast<VentanaGtk*>(dato);
  auto* g = static_cast<Geometria*>(g_object_get_data(G_OBJECT(w), "zelto-geometria"));
  if (g == nullptr) return FALSE;
  if (e->width != g->ancho || e->height != g->alto) evento_ventana(v, TipoEventoVentana::Redimensionada);
  if (e->x != g->x || e->y != g->y) evento_ventana(v, TipoEventoVentana::Movida);
  *g = {e->x, e->y, e->width, e->height};
  return FALSE;
}

void al_cambiar_carga(WebKitWebView* vista, WebKitLoadEvent evento, gpointer dato) {
  auto* v = static_cast<VentanaGtk*>(dato);
  if (traza_activa()) {
    // Any event other than the three named ones is traced as "redirigida", the fourth
    // WebKitLoadEvent.
    const char* nombre = evento == WEBKIT_LOAD_STARTED     ? "empezada"
                         : evento == WEBKIT_LOAD_COMMITTED ? "confirmada"
                         : evento == WEBKIT_LOAD_FINISHED  ? "terminada"
                                                           : "redirigida";
    const char* uri = webkit_web_view_get_uri(vista);
    trazar(std::string("carga ") + nombre + " " + v->ajustes.etiqueta + " " + (uri != nullptr ? uri : ""));
  }
  // A first load that fails still ends in FINISHED: the scripts then run in whatever
  // the view shows rather than wait forever.
  if (evento == WEBKIT_LOAD_COMMITTED || evento == WEBKIT_LOAD_FINISHED)
    for (const auto& script : v->scripts.confirmar()) v->ejecutar_script(script);
}

void poner_icono(GtkWindow* ventana, const Imagen& icono) {
  // Pixels must be tightly packed RGBA8, so a 16×16 icon needs exactly 1024 bytes. A zero size or
  // any other length skips the icon silently.
  if (icono.ancho == 0 || icono.alto == 0 || icono.rgba.size() != std::size_t(icono.ancho) * icono.alto * 4) return;
  // g_bytes_new copies the pixels and the pixbuf keeps its own reference to the GBytes.
  // gtk_window_set_icon also takes its own reference to the pixbuf, so both local references can
  // be dropped.
  GBytes* bytes = g_bytes_new(icono.rgba.data(), icono.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icono.ancho),
                                                static_cast<int>(icono.alto), static_cast<int>(icono.ancho * 4));
  g_bytes_unref(bytes);
  gtk_window_set_icon(ventana, pixbuf);
  g_object_unref(pixbuf);
}

}  // namespace

VentanaGtk* ventana_de_vista(WebKitWebView* vista) {
  // Returns null for any view without the key.
  return static_cast<VentanaGtk*>(g_object_get_data(G_OBJECT(vista), kClaveVentana));
}

std::string direccion_pagina(const std::string& pagina) {
  // One leading slash is dropped, so "/index.html" and "index.html" both give kEsquema followed by
  // "://localhost/index.html".
  return std::string(kEsquema) + "://localhost/" + (pagina.starts_with('/') ? pagina.substr(1) : pagina);
}

VentanaGtk::VentanaGtk(const App& a, AjustesVentana aj) : app(a), ajustes(std::move(aj)) {}

// Returns success at once. The script runs later on the UI thread, and only if the view still
// exists and scripts.admitir accepts it, so a refused or late script is never reported to the
// caller.
std::expected<void, std::string> VentanaGtk::evaluar(std::string script) {
  publicar([propia = shared_from_this(), script = std::move(script)] {
    if (propia->vista != nullptr && propia->scripts.admitir(propia->ajustes.etiqueta, script))
      propia->ejecutar_script(script);
  });
  return {};
}

void VentanaGtk::ejecutar_script(const std::string& script) {
  if (traza_activa()) trazar("evaluar " + ajustes.etiqueta + " " + script);
  if (vista == nullptr) return;
  // No callback is given, so the script's result and any error it raises are discarded.
  webkit_web_view_evaluate_javascript(vista, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

std::future<std::expected<std::string, std::string>> VentanaGtk::url_actual() {
  // The promise is shared because the queued lambda must still own it after this method has
  // returned the future.
  auto promesa = std::make_shared<std::promise<std::expected<std::string, std::string>>>();
  auto futuro = promesa->get_future();
  publicar([propia = shared_from_this(), promesa] {
    if (propia->vista == nullptr) {
      if (traza_activa()) trazar("direccion " + propia->ajustes.etiqueta + " (sin ventana)");
      promesa->set_value(std::unexpected(std::string("the window is gone")));
      return;
    }
    const char* uri = webkit_web_view_get_uri(propia->vista);
    if (traza_activa()) trazar("direccion " + propia->ajustes.etiqueta + " " + (uri ? uri : "(ninguna)"));
    if (uri == nullptr)
      promesa->set_value(std::unexpected(std::string("the webview has no address")));
    else
      promesa->set_value(std::string(uri));
  });
  return futuro;
}

std::expected<void, std::string> VentanaGtk::navegar(const url::Url& destino) {
  // The URL is serialized on the calling thread; loading happens on the UI thread and is dropped
  // if the view is gone by then.
  publicar([propia = shared_from_this(), texto = destino.serializacion()] {
    if (traza_activa()) trazar("navegar " + propia->ajustes.etiqueta + " " + texto);
    if (propia->vista != nullptr) webkit_web_view_load_uri(propia->vista, texto.c_str());
  });
  return {};
}

std::expected<void, std::string> VentanaGtk::restaurar() {
  en_hilo_ui(app, [propia = shared_from_this()] {
    if (propia->ventana != nullptr) gtk_window_deiconify(GTK_WINDOW(propia->ventana));
  });
  return {};
}

std::expected<void, std::string> VentanaGtk::enfocar() {
  en_hilo_ui(app, [propia = shared_from_this()] {
    if (propia->ventana == nullptr) return;
    // After raising the window, focus moves to the webview so that key presses reach the page.
    gtk_window_present_with_time(GTK_WINDOW(propia->ventana), GDK_CURRENT_TIME);
    if (propia->vista != nullptr) gtk_widget_grab_focus(GTK_WIDGET(propia->vista));
  });
  return {};
}

std::expected<Ventana, Error> backend_construir_ventana(const App& app, AjustesVentana ajustes) {
  auto& b = backend_gtk(app);
  // Must be called on the UI thread. The label is only checked for duplicates here, under the
  // registry lock.
  if (std::this_thread::get_id() != b.hilo_ui)
    return std::unexpected(Error{"Window", "windows are built on the UI thread"});
  {
    std::lock_guard bloqueo(app.interno().cerrojo_ventanas);
    if (app.interno().ventanas.contains(ajustes.etiqueta))
      return std::unexpected(Error{"Window", "a window labelled \"" + ajustes.etiqueta + "\" already exists"});
  }
  auto v = std::make_shared<VentanaGtk>(app, std::move(ajustes));
  // From here on `a` refers to the record's own copy of the settings, because ajustes was moved
  // into it.
  const AjustesVentana& a = v->ajustes;

  GtkWidget* ventana = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  v->ventana = ventana;
  gtk_window_set_title(GTK_WINDOW(ventana), a.titulo.c_str());
  // Sizes are rounded to the nearest pixel, so 800.5 becomes 801.
  if (a.tamano_interior)
    gtk_window_set_default_size(GTK_WINDOW(ventana), static_cast<int>(std::lround(a.tamano_interior->first)),
                                static_cast<int>(std::lround(a.tamano_interior->second)));
  if (a.tamano_minimo) {
    GdkGeometry geometria{};
    geometria.min_width = static_cast<int>(std::lround(a.tamano_minimo->first));
    geometria.min_height = static_cast<int>(std::lround(a.tamano_minimo->second));
    // Only the minimum size is passed; the other zeroed fields of geometria are ignored because
    // the mask is GDK_HINT_MIN_SIZE.
    gtk_window_set_geometry_hints(GTK_WINDOW(ventana), nullptr, &geometria, GDK_HINT_MIN_SIZE);
  }
  if (a.centrada) gtk_window_set_position(GTK_WINDOW(ventana), GTK_WIN_POS_CENTER);
  if (a.fondo) {
    GtkCssProvider* css = gtk_css_provider_new();
    std::string regla = "window { background-color: " + texto_color(*a.fondo) + "; }";
    gtk_css_provider_load_from_data(css, regla.c_str(), -1, nullptr);
    // The rule is added to this window's style context only; the context keeps its own reference
    // to the provider, so the local one is released.
    gtk_style_context_add_provider(gtk_widget_get_style_context(ventana), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
  }
  if (const auto& icono = app.interno().contexto->icono) poner_icono(GTK_WINDOW(ventana), *icono);

  v->contenido = webkit_user_content_manager_new();
  // Each window gets its own user content manager, while every window of the app shares
  // b.contexto_web.
  auto* vista = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", b.contexto_web,
                                             "user-content-manager", v->contenido,
                                             "default-content-security-policy", kPoliticaMarcos, nullptr));
  v->vista = vista;
  g_object_set_data(G_OBJECT(vista), kClaveVentana, v.get());
  if (a.fondo) {
    // The view gets the same colour as the window, so that its own background matches.
    GdkRGBA rgba{a.fondo->r / 255.0, a.fondo->g / 255.0, a.fondo->b / 255.0, a.fondo->a / 255.0};
    webkit_web_view_set_background_color(vista, &rgba);
  }
  // Connected before the first load_uri below, so no load event of the first page is missed.
  g_signal_connect(vista, "load-changed", G_CALLBACK(al_cambiar_carga), v.get());
  // Diagnostics: SHELL_SIN_SCRIPTS_DE_PAGINA=1 keeps the pages' own scripts from
  // running while the shell's evaluated scripts still run.
  if (const char* sin = std::getenv("SHELL_SIN_SCRIPTS_DE_PAGINA"); sin != nullptr && std::string(sin) == "1")
    webkit_settings_set_enable_javascript_markup(webkit_web_view_get_settings(vista), FALSE);
  // Navigation and call hooks are installed before the view is shown and before any page starts
  // loading.
  conectar_navegacion(*v);
  conectar_llamadas(*v);
  gtk_container_add(GTK_CONTAINER(ventana), GTK_WIDGET(vista));

  // The Geometria is owned by the window and freed by the destroy notify.
  g_object_set_data_full(G_OBJECT(ventana), "zelto-geometria", new Geometria, [](gpointer g) {
    delete static_cast<Geometria*>(g);
  });
  // Every handler receives the raw pointer; the reference stored under "zelto-registro" keeps the
  // record alive while the window exists.
  g_signal_connect(ventana, "delete-event", G_CALLBACK(al_borrar), v.get());
  g_signal_connect(ventana, "destroy", G_CALLBACK(al_destruir), v.get());
  g_signal_connect(ventana, "destroy-event", G_CALLBACK(al_destruir_x), v.get());
  g_signal_connect(ventana, "focus-in-event", G_CALLBACK(al_enfocar), v.get());
  g_signal_connect(ventana, "focus-out-event", G_CALLBACK(al_desenfocar), v.get());
  g_signal_connect(ventana, "configure-event", G_CALLBACK(al_configurar), v.get());

  // The window holds the last reference to its record until it is destroyed.
  g_object_set_data_full(G_OBJECT(ventana), "zelto-registro", new std::shared_ptr<VentanaGtk>(v),
                         [](gpointer p) { delete static_cast<std::shared_ptr<VentanaGtk>*>(p); });

  std::string direccion = direccion_pagina(a.pagina);
  webkit_web_view_load_uri(vista, direccion.c_str());
  gtk_widget_show_all(ventana);
  // The XID exists only after gtk_widget_show_all has realized the window, and only on an X11
  // display; on other displays nothing is recorded.
  if (GdkWindow* w = gtk_widget_get_window(ventana); w != nullptr && GDK_IS_X11_WINDOW(w))
    recordar_ventana_x(gdk_x11_window_get_xid(w));
  return Ventana(v);
}

}  // namespace shell
