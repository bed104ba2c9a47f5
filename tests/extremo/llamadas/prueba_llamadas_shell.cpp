// Calls from pages to the shell's commands, in the shell's real window: the shell is
// built from the program's own context (embedded splash page, empty grants), the
// window is made the way the setup step makes it, and the page's script posts its
// calls through the shell's message handler. The splash page cannot be changed, so
// the calls are made by evaluating scripts in it, as a page script would.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <unistd.h>

#include "plataforma/shell/app.h"
#include "plataforma/shell/interno.h"
#include "plataforma/shell/ventana.h"
#include "plataforma/shell/webkitgtk/gtk_interno.h"
#include "src/context/contexto.h"

namespace {

using nlohmann::json;

bool girar_hasta(const std::function<bool()>& listo, guint limite_ms) {
  bool vencido = false;
  guint id = g_timeout_add(
      limite_ms,
      [](gpointer p) -> gboolean {
        *static_cast<bool*>(p) = true;
        return G_SOURCE_REMOVE;
      },
      &vencido);
  while (!listo() && !vencido) g_main_context_iteration(nullptr, TRUE);
  if (!vencido) g_source_remove(id);
  return listo();
}

// Posts `mensaje` (a JavaScript expression) from the page and tells how its promise
// settled: {"rechazo": text} or {"resuelta": value}.
constexpr const char* kLlamada = R"js(
try {
  const r = await window.webkit.messageHandlers.zelto.postMessage(%s);
  return JSON.stringify({resuelta: r === undefined ? null : r});
} catch (e) {
  return JSON.stringify({rechazo: typeof e === "string" ? e : String(e.message)});
}
)js";

class Llamadas : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    shell::Constructor constructor;
    auto app = constructor.construir(generar_contexto(recursos_embebidos()));
    ASSERT_TRUE(app) << app.error().depuracion();
    app_ = new shell::App(*app);
    auto ventana = shell::ConstructorVentana(*app_, "principal", "index.html")
                       .titulo("Zelto")
                       .tamano_interior(1440, 900)
                       .centrada()
                       .color_fondo({3, 3, 9, 255})
                       .construir();
    ASSERT_TRUE(ventana) << ventana.error().depuracion();
    ventana_ = new shell::Ventana(*ventana);
    ASSERT_TRUE(girar_hasta([] { return !webkit_web_view_is_loading(vista()); }, 20000));
  }

  static WebKitWebView* vista() { return static_cast<shell::VentanaGtk&>(ventana_->impl()).vista; }
  static GtkWindow* ventana_gtk() { return GTK_WINDOW(static_cast<shell::VentanaGtk&>(ventana_->impl()).ventana); }

  // Runs an async function body in the page; its result as text, or "fallo: ...".
  static std::string ejecutar(const std::string& cuerpo) {
    struct Espera {
      std::optional<std::string> texto;
      std::string error;
    } espera;
    webkit_web_view_call_async_javascript_function(
        vista(), cuerpo.c_str(), static_cast<gssize>(cuerpo.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* objeto, GAsyncResult* resultado, gpointer dato) {
          auto* e = static_cast<Espera*>(dato);
          GError* error = nullptr;
          JSCValue* valor = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(objeto), resultado,
                                                                                  &error);
          if (valor == nullptr) {
            e->error = error != nullptr ? error->message : "no value";
            g_clear_error(&error);
            e->texto = "";
            return;
          }
          char* t = jsc_value_to_string(valor);
          e->texto = t;
          g_free(t);
          g_object_unref(valor);
        },
        &espera);
    girar_hasta([&] { return espera.texto.has_value(); }, 10000);
    if (!espera.texto) return "fallo: the script did not finish";
    if (!espera.error.empty()) return "fallo: " + espera.error;
    return *espera.texto;
  }

  static json llamar(const std::string& mensaje) {
    std::string cuerpo = kLlamada;
    cuerpo.replace(cuerpo.find("%s"), 2, mensaje);
    std::string texto = ejecutar(cuerpo);
    json j = json::parse(texto, nullptr, false);
    return j.is_discarded() ? json({{"fallo", texto}}) : j;
  }

  static std::string direccion() {
    const char* uri = webkit_web_view_get_uri(vista());
    return uri != nullptr ? uri : "";
  }

  static void esperar_carga(const std::string& uri) {
    ASSERT_TRUE(girar_hasta([&] { return !webkit_web_view_is_loading(vista()) && direccion() == uri; }, 20000))
        << direccion();
  }

  static void comprobar_rechazos(const std::string& donde) {
    struct Caso {
      std::string mensaje;  // as the page writes it
      std::string error;    // what the page receives
    };
    const Caso casos[] = {
        {R"({cmd: "core:app|version"})", "Command core:app|version not allowed by ACL"},
        {R"({cmd: "core:window|set_title", title: "Otro"})", "Command core:window|set_title not allowed by ACL"},
        {R"({cmd: "core:app|toolkit_version"})", "Command core:app|toolkit_version not allowed by ACL"},
        {R"({cmd: "opener|open_url", url: "https://example.com/"})", "Command opener|open_url not allowed by ACL"},
        // A bare command, and one that no facility has: refused alike.
        {R"({cmd: "set_title"})", "Command set_title not allowed by ACL"},
        {R"({cmd: "zelto|borrar_todo"})", "Command zelto|borrar_todo not allowed by ACL"},
        {R"({cmd: "ñandú|ç"})", "Command ñandú|ç not allowed by ACL"},
        // Not calls at all: what the page sent is named instead.
        {"42", "Command 42 not allowed by ACL"},
        {R"("core:app|version")", R"(Command "core:app|version" not allowed by ACL)"},
        {"null", "Command null not allowed by ACL"},
        {"undefined", "Command undefined not allowed by ACL"},
        {"{}", "Command {} not allowed by ACL"},
        {"{cmd: 5}", R"(Command {"cmd":5} not allowed by ACL)"},
        {R"(["core:app|version"])", R"(Command ["core:app|version"] not allowed by ACL)"},
    };
    for (const Caso& c : casos) {
      SCOPED_TRACE(donde + ": " + c.mensaje);
      EXPECT_EQ(llamar(c.mensaje), json({{"rechazo", c.error}}));
    }

    // A long malformed message is named shortened, never cut inside a character.
    json largo = llamar(R"({x: "é".repeat(500)})");
    ASSERT_TRUE(largo.contains("rechazo")) << largo.dump();
    std::string texto = largo["rechazo"];
    EXPECT_TRUE(texto.starts_with(R"(Command {"x":"éé)")) << texto;
    EXPECT_TRUE(texto.ends_with("\u2026 not allowed by ACL")) << texto;
    EXPECT_LT(texto.size(), 260u);
    EXPECT_NO_THROW((void)json(texto).dump());  // valid UTF-8

    // A long command is named whole.
    std::string comando(3000, 'c');
    EXPECT_EQ(llamar("{cmd: \"" + comando + "\"}"), json({{"rechazo", "Command " + comando + " not allowed by ACL"}}));
  }

  // Nothing happened in the shell: same single window, same title, same page.
  static void nada_mas(const std::string& uri) {
    EXPECT_STREQ(gtk_window_get_title(ventana_gtk()), "Zelto");
    EXPECT_EQ(direccion(), uri);
    std::lock_guard bloqueo(app_->interno().cerrojo_ventanas);
    EXPECT_EQ(app_->interno().ventanas.size(), 1u);
  }

  static inline shell::App* app_ = nullptr;
  static inline shell::Ventana* ventana_ = nullptr;
};

TEST_F(Llamadas, DesdeLaPaginaDeCargaSeRechazanTodas) {
  const std::string uri = "zelto://localhost/index.html";
  ASSERT_EQ(direccion(), uri);
  // The splash page itself is there, not an error page.
  EXPECT_EQ(ejecutar("return typeof window.mostrarError;"), "function");
  comprobar_rechazos("splash");
  nada_mas(uri);
}

TEST_F(Llamadas, DesdeUnaPaginaDelPanelSeRechazanTodas) {
  // A page on the panel's origin in the same window, without a server behind it.
  const std::string uri = "http://127.0.0.1:8790/";
  webkit_web_view_load_html(vista(), "<!doctype html><title>panel</title><p>panel</p>", uri.c_str());
  esperar_carga(uri);
  EXPECT_EQ(ejecutar("return document.title;"), "panel");
  comprobar_rechazos("panel");
  nada_mas(uri);
}

}  // namespace

int main(int argc, char** argv) {
  // The shell keeps its webview profile in the user's data folder: use a scratch one.
  char plantilla[] = "/tmp/zelto-llamadas-XXXXXX";
  const char* raiz = mkdtemp(plantilla);
  if (raiz == nullptr) return 2;
  std::filesystem::path casa(raiz);
  setenv("HOME", raiz, 1);
  setenv("XDG_DATA_HOME", (casa / ".local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (casa / ".cache").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (casa / ".config").c_str(), 1);
  setenv("GDK_BACKEND", "x11", 1);
  ::testing::InitGoogleTest(&argc, argv);
  int codigo = RUN_ALL_TESTS();
  std::error_code e;
  std::filesystem::remove_all(casa, e);
  // The web processes end when their connection to us closes; skip GTK's teardown.
  std::fflush(nullptr);
  _exit(codigo);
}
