// Start-up, run loop and exit of the WebKitGTK backend.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <set>

#include <cstdio>

#include "plataforma/shell/webkitgtk/gtk_interno.h"
#include "plataforma/sistema/fatal.h"

namespace shell {

namespace {
// X ids of the top-level windows we made, and whether another client destroyed one;
// touched only on the UI thread, where Xlib reports errors too.
std::set<unsigned long> ventanas_x;
bool perdida = false;
}  // namespace

void recordar_ventana_x(unsigned long id) { ventanas_x.insert(id); }
bool es_ventana_propia(unsigned long id) { return ventanas_x.contains(id); }
void marcar_ventana_perdida() { perdida = true; }
bool ventana_perdida() { return perdida; }

BackendGtk& backend_gtk(const App& app) { return *static_cast<BackendGtk*>(app.interno().backend.get()); }

namespace {

WebKitWebContext* crear_contexto_web(const App& app) {
  // The webview's profile: the identifier's folder in the local data folder.
  auto locales = app.rutas().datos_locales();
  const auto& id = app.interno().contexto->configuracion.identificador;
  if (!locales || id.empty()) return webkit_web_context_new();
  std::filesystem::path perfil = *locales / id;
  std::filesystem::path datos = perfil / "webview";
  std::filesystem::path cache = perfil / "cache";
  g_mkdir_with_parents(datos.c_str(), 0700);
  g_mkdir_with_parents(cache.c_str(), 0700);
  WebKitWebsiteDataManager* gestor = webkit_website_data_manager_new(
      "base-data-directory", datos.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  auto* contexto = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", gestor, nullptr));
  g_object_unref(gestor);
  return contexto;
}

// Delivers "resumed" when the loop wakes to handle events and "main events cleared"
// when it is about to wait again.
struct FuenteTurno {
  GSource fuente;
  App* app;
};

gboolean turno_preparar(GSource* fuente, gint* espera) {
  *espera = -1;
  auto* f = reinterpret_cast<FuenteTurno*>(fuente);
  entregar(*f->app, backend_gtk(*f->app).al_evento, EventosPrincipalesVaciados{});
  return FALSE;
}

gboolean turno_comprobar(GSource* fuente) {
  auto* f = reinterpret_cast<FuenteTurno*>(fuente);
  entregar(*f->app, backend_gtk(*f->app).al_evento, Reanudado{});
  return FALSE;
}

gboolean turno_despachar(GSource*, GSourceFunc, gpointer) { return G_SOURCE_CONTINUE; }

GSourceFuncs funciones_turno = {turno_preparar, turno_comprobar, turno_despachar, nullptr, nullptr, nullptr};

// A window destroyed by another X client (xdotool windowclose, a killed frame) leaves
// GDK with requests in flight for it; GDK would end the process on their errors.
XErrorHandler manejador_gdk = nullptr;

int al_error_x(Display* pantalla, XErrorEvent* error) {
  // Such an error about one of our own top-level windows only says it is gone. Once
  // one is gone, requests still in flight for its children fail the same way.
  bool drawable = error->error_code == BadWindow || error->error_code == BadDrawable || error->error_code == BadPixmap;
  if (drawable && es_ventana_propia(error->resourceid)) marcar_ventana_perdida();
  if (drawable && ventana_perdida()) return 0;
  return manejador_gdk != nullptr ? manejador_gdk(pantalla, error) : 0;
}

}  // namespace

std::expected<void, Error> backend_construir(const App& app) {
  if (!gtk_init_check(nullptr, nullptr))
    return std::unexpected(Error{"EventLoop", "gtk_init_check failed: cannot open the display"});
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) manejador_gdk = XSetErrorHandler(al_error_x);
  auto backend = std::make_shared<BackendGtk>();
  backend->hilo_ui = std::this_thread::get_id();
  app.interno().backend = backend;
  backend->contexto_web = crear_contexto_web(app);
  registrar_esquema(app, backend->contexto_web);
  conectar_descargas(app, backend->contexto_web);
  return {};
}

void backend_ejecutar(const App& app, AlEvento al_evento) {
  backend_gtk(app).al_evento = std::move(al_evento);
  auto* copia = new App(app);
  // The setup step runs once, first thing in the loop; then the loop is ready.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer dato) -> gboolean {
        const App& app = *static_cast<App*>(dato);
        if (auto& paso = app.interno().al_preparar) {
          if (auto r = paso(app); !r) sistema::fatal("Failed to setup app: " + r.error().descripcion());
        }
        auto* fuente = reinterpret_cast<FuenteTurno*>(g_source_new(&funciones_turno, sizeof(FuenteTurno)));
        fuente->app = static_cast<App*>(dato);
        g_source_attach(&fuente->fuente, nullptr);
        entregar(app, backend_gtk(app).al_evento, Listo{});
        return G_SOURCE_REMOVE;
      },
      copia, nullptr);
  gtk_main();
  entregar(app, backend_gtk(app).al_evento, Salida{});
  backend_terminar(app, backend_gtk(app).codigo_salida);
}

void backend_terminar(const App& app, int codigo) {
  (void)app;
  std::fflush(nullptr);
  // The web and network processes end when their connection to us closes; nothing
  // of ours needs unwinding.
  _exit(codigo);
}

void en_hilo_ui(const App& app, std::function<void()> f) {
  if (std::this_thread::get_id() == backend_gtk(app).hilo_ui) {
    f();
    return;
  }
  publicar(std::move(f));
}

void publicar(std::function<void()> f) {
  // g_idle_add_full always queues on the default context; g_main_context_invoke could
  // run `f` right here on the calling thread.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer d) -> gboolean {
        (*static_cast<std::function<void()>*>(d))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(f)), [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
}

}  // namespace shell
