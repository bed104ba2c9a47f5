// The splash page in WebKitGTK itself: a real window, a real webview, the page
// loaded from the source tree. The hand-over is driven the way the supervisor
// drives it, by evaluating scripts; the page's timing is read back from a
// MutationObserver on body's class and from the navigation requests that
// reach decide-policy.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cairo.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// A destination the harness recognises in decide-policy and never loads.
constexpr const char* DESTINO = "http://panel.invalid/";
constexpr const char* OTRO_DESTINO = "http://otro.invalid/";

// The page's own delays. Timers never fire early; the upper slack allows for a
// machine busy with parallel builds.
constexpr double MINIMO = 1900;
constexpr double FUNDIDO = 450;
constexpr double ANTES = 2;
constexpr double HOLGURA = 300;

// Runs at document start in the page's world: records when "saliendo" first
// appears on body, on the page's own clock.
constexpr const char* OBSERVADOR = R"js(
window.__medidas = { saliendo: null };
new MutationObserver(function () {
  if (window.__medidas.saliendo === null && document.body &&
      document.body.classList.contains("saliendo"))
    window.__medidas.saliendo = performance.now();
}).observe(document, { subtree: true, attributes: true, attributeFilter: ["class"] });
)js";

double reloj_ms() { return g_get_monotonic_time() / 1000.0; }

// Spins the main loop until listo() holds or limite_ms pass; tells which.
bool girar_hasta(const std::function<bool()>& listo, double limite_ms) {
  bool vencido = false;
  guint id = g_timeout_add(static_cast<guint>(std::ceil(limite_ms)), [](gpointer p) -> gboolean {
    *static_cast<bool*>(p) = true;
    return G_SOURCE_REMOVE;
  }, &vencido);
  while (!listo() && !vencido) g_main_context_iteration(nullptr, TRUE);
  if (!vencido) g_source_remove(id);
  return listo();
}

void girar_ms(double ms) {
  girar_hasta([] { return false; }, ms);
}

struct Navegacion {
  std::string uri;
  double ms;  // on the page's clock
};

struct Imagen {
  int ancho = 0;
  int alto = 0;
  std::vector<uint32_t> px;  // 0xAARRGGBB
  uint32_t en(int x, int y) const { return px[static_cast<size_t>(y) * ancho + x]; }
};

int rojo(uint32_t c) { return (c >> 16) & 0xff; }
int verde(uint32_t c) { return (c >> 8) & 0xff; }
int azul(uint32_t c) { return c & 0xff; }

// Within tol per channel of r, g, b.
bool parecido(uint32_t c, int r, int g, int b, int tol) {
  return std::abs(rojo(c) - r) <= tol && std::abs(verde(c) - g) <= tol && std::abs(azul(c) - b) <= tol;
}

// A JSON value as the text to compare, so that a failure prints it readably.
std::string texto(const json& j) { return j.is_string() ? j.get<std::string>() : j.dump(); }

std::string hex(uint32_t c) {
  char t[16];
  std::snprintf(t, sizeof t, "#%02x%02x%02x", rojo(c), verde(c), azul(c));
  return t;
}

class PaginaCargando : public ::testing::Test {
 protected:
  void TearDown() override {
    if (ventana_) {
      gtk_widget_destroy(ventana_);
      girar_ms(50);
    }
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", TRUE, nullptr);
  }

  // Opens the page in a new window. antes runs at document start, before the
  // page's own script, like a script the shell injects.
  void abrir(const std::string& antes = "", bool movimiento_reducido = false) {
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", !movimiento_reducido, nullptr);

    WebKitUserContentManager* contenido = webkit_user_content_manager_new();
    for (const std::string& fuente : {std::string(OBSERVADOR), antes}) {
      if (fuente.empty()) continue;
      WebKitUserScript* guion = webkit_user_script_new(
          fuente.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(contenido, guion);
      webkit_user_script_unref(guion);
    }
    vista_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(contenido));
    g_object_unref(contenido);

    GdkRGBA fondo = {3 / 255.0, 3 / 255.0, 9 / 255.0, 1};
    webkit_web_view_set_background_color(vista_, &fondo);
    g_signal_connect(vista_, "decide-policy", G_CALLBACK(al_decidir), this);
    g_signal_connect(vista_, "load-changed", G_CALLBACK(al_cargar), this);

    ventana_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(ventana_), 1280, 800);
    gtk_container_add(GTK_CONTAINER(ventana_), GTK_WIDGET(vista_));
    gtk_widget_show_all(ventana_);

    gchar* uri = g_filename_to_uri(ZELTO_PAGINA_CARGANDO, nullptr, nullptr);
    webkit_web_view_load_uri(vista_, uri);
    g_free(uri);
    ASSERT_TRUE(girar_hasta([this] { return cargada_; }, 15000)) << "the page did not load";
    medir_desfase();
  }

  // Evaluates a script in the page and returns its value as JSON (null for
  // undefined). A script that throws fails the test.
  json evaluar(const std::string& js) {
    struct Espera {
      bool hecho = false;
      std::string json_texto;
      std::string error;
    } espera;
    webkit_web_view_evaluate_javascript(
        vista_, js.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* vista, GAsyncResult* resultado, gpointer p) {
          auto* e = static_cast<Espera*>(p);
          GError* error = nullptr;
          JSCValue* valor = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(vista), resultado, &error);
          if (!valor) {
            e->error = error ? error->message : "unknown error";
            g_clear_error(&error);
          } else {
            gchar* texto = jsc_value_is_undefined(valor) ? nullptr : jsc_value_to_json(valor, 0);
            e->json_texto = texto ? texto : "null";
            g_free(texto);
            g_object_unref(valor);
          }
          e->hecho = true;
        },
        &espera);
    if (!girar_hasta([&] { return espera.hecho; }, 5000)) {
      ADD_FAILURE() << "no answer to: " << js;
      return nullptr;
    }
    if (!espera.error.empty()) {
      ADD_FAILURE() << espera.error << " in: " << js;
      return nullptr;
    }
    return json::parse(espera.json_texto);
  }

  // The page's clock as seen from here: the offset from the monotonic clock,
  // taken from the shortest of a few round trips.
  void medir_desfase() {
    double mejor = 1e9;
    for (int i = 0; i < 5; ++i) {
      double antes = reloj_ms();
      double pagina = evaluar("performance.now()").get<double>();
      double despues = reloj_ms();
      if (despues - antes < mejor) {
        mejor = despues - antes;
        desfase_ = pagina - (antes + despues) / 2;
      }
    }
  }

  double ahora() const { return reloj_ms() + desfase_; }

  void esperar_hasta(double ms_pagina) {
    double falta = ms_pagina - ahora();
    if (falta > 0) girar_ms(falta);
  }

  // Hands the destination over as the supervisor does; returns the page's time
  // at the hand-over. std::nullopt removes the destination instead.
  double entregar(const std::optional<std::string>& destino) {
    std::string asigna = destino ? "window.__zeltoDestino = " + json(*destino).dump() + ";"
                                 : "delete window.__zeltoDestino;";
    return evaluar(asigna + " entrar(); performance.now()").get<double>();
  }

  std::optional<double> saliendo() {
    json m = evaluar("window.__medidas.saliendo");
    if (m.is_null()) return std::nullopt;
    return m.get<double>();
  }

  // Waits for the first navigation request, then lets tras_ms more pass so
  // that a second one would show up too.
  void esperar_navegacion(double tras_ms = 300) {
    ASSERT_TRUE(girar_hasta([this] { return !navegaciones_.empty(); }, 8000))
        << "no navigation was requested";
    girar_ms(tras_ms);
  }

  // The fade starts no earlier than `desde` and close to it; the navigation
  // follows 450 ms later, once.
  void comprobar_salida(double desde) {
    std::optional<double> fundido = saliendo();
    ASSERT_TRUE(fundido.has_value()) << "\"saliendo\" never appeared";
    EXPECT_GE(*fundido, desde - ANTES);
    EXPECT_LE(*fundido, desde + HOLGURA);
    ASSERT_EQ(navegaciones_.size(), 1u);
    EXPECT_EQ(navegaciones_[0].uri, DESTINO);
    EXPECT_GE(navegaciones_[0].ms - *fundido, FUNDIDO - ANTES);
    EXPECT_LE(navegaciones_[0].ms - *fundido, FUNDIDO + HOLGURA);
    std::printf("  fade at %.0f ms, navigation at %.0f ms (page clock)\n", *fundido, navegaciones_[0].ms);
  }

  // Takes a snapshot of the visible view, writes it to the captures folder
  // and returns its pixels.
  Imagen capturar(const std::string& nombre) {
    struct Espera {
      bool hecho = false;
      cairo_surface_t* superficie = nullptr;
      std::string error;
    } espera;
    webkit_web_view_get_snapshot(
        vista_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* vista, GAsyncResult* resultado, gpointer p) {
          auto* e = static_cast<Espera*>(p);
          GError* error = nullptr;
          e->superficie = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(vista), resultado, &error);
          if (!e->superficie) {
            e->error = error ? error->message : "unknown error";
            g_clear_error(&error);
          }
          e->hecho = true;
        },
        &espera);
    Imagen imagen;
    if (!girar_hasta([&] { return espera.hecho; }, 5000) || !espera.superficie) {
      ADD_FAILURE() << "snapshot failed: " << espera.error;
      return imagen;
    }
    std::filesystem::create_directories(ZELTO_CAPTURAS);
    std::string ruta = std::string(ZELTO_CAPTURAS) + "/" + nombre + ".png";
    EXPECT_EQ(cairo_surface_write_to_png(espera.superficie, ruta.c_str()), CAIRO_STATUS_SUCCESS) << ruta;

    // Copy through an image surface of our own so the pixel layout is known.
    int ancho = gtk_widget_get_allocated_width(GTK_WIDGET(vista_));
    int alto = gtk_widget_get_allocated_height(GTK_WIDGET(vista_));
    if (cairo_surface_get_type(espera.superficie) == CAIRO_SURFACE_TYPE_IMAGE) {
      ancho = cairo_image_surface_get_width(espera.superficie);
      alto = cairo_image_surface_get_height(espera.superficie);
    }
    cairo_surface_t* copia = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, ancho, alto);
    cairo_t* cr = cairo_create(copia);
    cairo_set_source_surface(cr, espera.superficie, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(copia);
    imagen.ancho = ancho;
    imagen.alto = alto;
    imagen.px.resize(static_cast<size_t>(ancho) * alto);
    const unsigned char* datos = cairo_image_surface_get_data(copia);
    int paso = cairo_image_surface_get_stride(copia);
    for (int y = 0; y < alto; ++y)
      for (int x = 0; x < ancho; ++x)
        imagen.px[static_cast<size_t>(y) * ancho + x] =
            reinterpret_cast<const uint32_t*>(datos + static_cast<size_t>(y) * paso)[x];
    cairo_surface_destroy(copia);
    cairo_surface_destroy(espera.superficie);
    return imagen;
  }

  // Centre of an element's box, in view pixels.
  std::pair<int, int> centro(const std::string& selector) {
    json c = evaluar("(function () { const r = document.querySelector(" + json(selector).dump() +
                     ").getBoundingClientRect(); const e = devicePixelRatio;"
                     " return [Math.round((r.left + r.width / 2) * e), Math.round((r.top + r.height / 2) * e)]; })()");
    return {c[0].get<int>(), c[1].get<int>()};
  }

  static gboolean al_decidir(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType tipo,
                             gpointer datos) {
    if (tipo != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* prueba = static_cast<PaginaCargando*>(datos);
    WebKitNavigationAction* accion =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(accion));
    if (uri.starts_with("file:")) return FALSE;  // the page itself
    prueba->navegaciones_.push_back({uri, prueba->ahora()});
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void al_cargar(WebKitWebView*, WebKitLoadEvent evento, gpointer datos) {
    if (evento == WEBKIT_LOAD_FINISHED) static_cast<PaginaCargando*>(datos)->cargada_ = true;
  }

  GtkWidget* ventana_ = nullptr;
  WebKitWebView* vista_ = nullptr;
  bool cargada_ = false;
  double desfase_ = 0;
  std::vector<Navegacion> navegaciones_;
};

// What the opening animations have reached, from the computed styles, as one object.
constexpr const char* ESTILOS = R"js(
(function () {
  const e = s => getComputedStyle(document.querySelector(s));
  const nombre = e(".nombre"), trazo = e(".trazo"), barra = e(".barra");
  return {
    reducido: matchMedia("(prefers-reduced-motion: reduce)").matches,
    trazo: trazo.strokeDashoffset, barra: barra.strokeDashoffset,
    marca: e(".marca").filter,
    nombre: [nombre.opacity, nombre.letterSpacing, nombre.textIndent],
    estado: [e(".estado").opacity, e(".estado").display],
    fallo: e(".fallo").display,
    animaciones: document.getAnimations().map(a => a.animationName + "@" +
      (a.effect.target.getAttribute("class") || a.effect.target.id))
  };
})()
)js";

TEST_F(PaginaCargando, EntregaTempranaEsperaAlMinimoYSaleUnaVez) {
  abrir();
  esperar_hasta(300);
  double entrega = entregar(DESTINO);
  ASSERT_LT(entrega, 1500) << "the page loaded too late to hand over early";
  // A second call while the first one waits, with another destination: ignored.
  esperar_hasta(800);
  entregar(OTRO_DESTINO);
  esperar_navegacion();
  comprobar_salida(MINIMO);

  // After the fade the view is the window colour all over, the mark too.
  Imagen imagen = capturar("salida");
  ASSERT_GT(imagen.ancho, 0);
  auto [x, y] = centro(".barra");
  EXPECT_TRUE(parecido(imagen.en(x, y), 3, 3, 9, 2)) << hex(imagen.en(x, y));
  EXPECT_TRUE(parecido(imagen.en(imagen.ancho / 5, 10), 3, 3, 9, 2)) << hex(imagen.en(imagen.ancho / 5, 10));
}

TEST_F(PaginaCargando, EntregaTardiaSaleEnseguida) {
  abrir();
  esperar_hasta(2500);
  double entrega = entregar(DESTINO);
  esperar_navegacion();
  comprobar_salida(entrega);
}

TEST_F(PaginaCargando, DestinoPuestoAntesDelGuionSaleSolo) {
  abrir("window.__zeltoDestino = " + json(DESTINO).dump() + ";");
  esperar_navegacion();
  comprobar_salida(MINIMO);
}

TEST_F(PaginaCargando, SinDestinoNoHaceNadaYLuegoSale) {
  abrir();
  esperar_hasta(300);
  entregar(std::nullopt);
  entregar("");
  esperar_hasta(MINIMO + FUNDIDO + 200);
  EXPECT_FALSE(saliendo().has_value());
  EXPECT_TRUE(navegaciones_.empty());
  EXPECT_FALSE(evaluar("document.body.classList.contains('saliendo')").get<bool>());

  double entrega = entregar(DESTINO);
  esperar_navegacion();
  comprobar_salida(entrega);
}

TEST_F(PaginaCargando, LlamadaTrasEmpezarElFundidoNoHaceNada) {
  abrir();
  esperar_hasta(300);
  entregar(DESTINO);
  ASSERT_TRUE(girar_hasta([this] { return saliendo().has_value(); }, 4000));
  entregar(OTRO_DESTINO);
  esperar_navegacion();
  comprobar_salida(MINIMO);
}

TEST_F(PaginaCargando, ErrorNoDetieneUnaSalidaEnEspera) {
  abrir();
  esperar_hasta(300);
  entregar(DESTINO);
  evaluar("mostrarError('Algo', 'Detalles en /tmp/x')");
  EXPECT_FALSE(evaluar("document.body.classList.contains('saliendo')").get<bool>());
  esperar_navegacion();
  comprobar_salida(MINIMO);
}

struct CasoError {
  const char* nombre;
  const char* llamada;  // arguments of mostrarError, as script
  const char* texto;
  const char* texto_html;
  const char* detalle;
  const char* detalle_html;
  bool detalle_visible;
};

// Run in this order on one page: each case also shows that a later call
// replaces what an earlier one showed, an empty detail hiding a shown one.
const CasoError CASOS_ERROR[] = {
    {"marcado", R"('<b>&amp;</b>', '<i>a</i> & "b"')", "<b>&amp;</b>", "&lt;b&gt;&amp;amp;&lt;/b&gt;",
     "<i>a</i> & \"b\"", "&lt;i&gt;a&lt;/i&gt; &amp; \"b\"", true},
    {"detalle vacío", "'No se encontró Python.', ''", "No se encontró Python.", "No se encontró Python.", "",
     "", false},
    {"ruta", "'Falló', 'Detalles en /home/u/.local/share/Zelto/logs/app-servidor.log'", "Falló", "Falló",
     "Detalles en /home/u/.local/share/Zelto/logs/app-servidor.log",
     "Detalles en /home/u/.local/share/Zelto/logs/app-servidor.log", true},
    {"sin detalle", "'Sin detalle'", "Sin detalle", "Sin detalle", "", "", false},
    {"detalle nulo", "'Nulo', null", "Nulo", "Nulo", "", "", false},
};

TEST_F(PaginaCargando, ErrorMuestraLosTextosTalCual) {
  abrir();
  for (const CasoError& caso : CASOS_ERROR) {
    SCOPED_TRACE(caso.nombre);
    evaluar(std::string("mostrarError(") + caso.llamada + ")");
    json r = evaluar(R"js(
      (function () {
        const t = document.getElementById("texto"), d = document.getElementById("detalle");
        const s = x => getComputedStyle(x), nombre = s(document.querySelector(".nombre"));
        return {
          error: document.getElementById("caja").classList.contains("error"),
          texto: t.textContent, texto_html: t.innerHTML,
          detalle: d.textContent, detalle_html: d.innerHTML,
          detalle_display: s(d).display, rotura: s(d).wordBreak,
          seleccion: s(d).webkitUserSelect, seleccion_pagina: s(document.body).webkitUserSelect,
          fallo: s(document.querySelector(".fallo")).display,
          estado: s(document.querySelector(".estado")).display,
          nombre: [nombre.opacity, nombre.letterSpacing],
          saliendo: document.body.classList.contains("saliendo")
        };
      })())js");
    EXPECT_TRUE(r["error"].get<bool>());
    EXPECT_EQ(texto(r["texto"]), caso.texto);
    EXPECT_EQ(texto(r["texto_html"]), caso.texto_html);
    EXPECT_EQ(texto(r["detalle"]), caso.detalle);
    EXPECT_EQ(texto(r["detalle_html"]), caso.detalle_html);
    EXPECT_EQ(texto(r["detalle_display"]), caso.detalle_visible ? "block" : "none");
    if (caso.detalle_visible) {
      EXPECT_EQ(texto(r["rotura"]), "break-all");
      EXPECT_EQ(texto(r["seleccion"]), "text");
    }
    EXPECT_EQ(texto(r["seleccion_pagina"]), "none");
    EXPECT_EQ(texto(r["fallo"]), "block");
    EXPECT_EQ(texto(r["estado"]), "none");
    // The word mark is finished at once, even before its animation began.
    EXPECT_EQ(r["nombre"], json::array({"1", "6.3px"}));
    EXPECT_FALSE(r["saliendo"].get<bool>());
  }
}

TEST_F(PaginaCargando, AperturaTerminaYLuegoFalla) {
  abrir();
  // Before its delay the status line is not shown.
  esperar_hasta(2500);
  json medio = evaluar(ESTILOS);
  EXPECT_FALSE(medio["reducido"].get<bool>());
  EXPECT_EQ(medio["estado"], json::array({"0", "block"}));

  // Every animation keeps its end state.
  esperar_hasta(4000);
  json fin = evaluar(ESTILOS);
  EXPECT_EQ(texto(fin["trazo"]), "0px");
  EXPECT_EQ(texto(fin["barra"]), "0px");
  EXPECT_EQ(texto(fin["marca"]), "drop-shadow(rgba(56, 214, 255, 0.4) 0px 0px 12px)");
  EXPECT_EQ(fin["nombre"], json::array({"1", "6.3px", "6.3px"}));
  EXPECT_EQ(fin["estado"], json::array({"1", "block"}));
  EXPECT_EQ(texto(fin["fallo"]), "none");
  EXPECT_EQ(texto(evaluar("document.querySelector('.nombre').innerText")), "ZELTO");

  Imagen imagen = capturar("apertura");
  ASSERT_GT(imagen.ancho, 0);
  // The cross bar is painted with the gradient: at y = 76 of 22..96 it is a light cyan.
  auto [x, y] = centro(".barra");
  uint32_t barra = imagen.en(x, y);
  EXPECT_TRUE(parecido(barra, 90, 222, 255, 40)) << hex(barra);
  // The apex of the slanted strokes, near the gradient's start.
  json vertice = evaluar(
      "(function () { const r = document.querySelector('.marca').getBoundingClientRect();"
      " return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height * 30 / 120)]; })()");
  uint32_t arriba = imagen.en(vertice[0].get<int>(), vertice[1].get<int>());
  EXPECT_TRUE(parecido(arriba, 170, 240, 255, 40)) << hex(arriba);
  // The bottom corners lie outside both radial gradients: the bare background.
  EXPECT_TRUE(parecido(imagen.en(2, imagen.alto - 3), 3, 3, 9, 1)) << hex(imagen.en(2, imagen.alto - 3));
  EXPECT_TRUE(parecido(imagen.en(imagen.ancho - 3, imagen.alto - 3), 3, 3, 9, 1));

  evaluar("mostrarError('No se ha encontrado el intérprete de Python del panel.', "
          "'Detalles en /home/usuario/.local/share/Zelto/logs/app-servidor.log" + std::string(40, 'x') + "')");
  girar_ms(100);
  capturar("fallo");
  json caja = evaluar(
      "(function () { const r = document.getElementById('detalle').getBoundingClientRect();"
      " return [r.width, r.height, document.querySelector('.fallo').getBoundingClientRect().width]; })()");
  // The long detail breaks to fit the failure view's 480px instead of widening it.
  EXPECT_LE(caja[2].get<double>(), 480.5);
  EXPECT_LE(caja[0].get<double>(), 480.5);
  EXPECT_GT(caja[1].get<double>(), 40);
  json h1 = evaluar("(function () { const s = getComputedStyle(document.querySelector('h1'));"
                    " return [s.color, s.fontSize, s.fontWeight, s.marginBottom]; })()");
  EXPECT_EQ(h1, json::array({"rgb(252, 165, 165)", "18px", "600", "6px"}));
}

// WebKitGTK answers the prefers-reduced-motion query from GTK's
// gtk-enable-animations setting, so turning it off emulates the user's choice.
TEST_F(PaginaCargando, MovimientoReducidoMuestraLaMarcaTerminada) {
  abrir("", true);
  json r = evaluar(ESTILOS);
  ASSERT_TRUE(r["reducido"].get<bool>()) << "the engine did not take the reduced-motion setting";
  EXPECT_LT(evaluar("performance.now()").get<double>(), 1000);
  EXPECT_EQ(texto(r["trazo"]), "0px");
  EXPECT_EQ(texto(r["barra"]), "0px");
  EXPECT_EQ(texto(r["marca"]), "drop-shadow(rgba(56, 214, 255, 0.4) 0px 0px 12px)");
  EXPECT_EQ(r["nombre"], json::array({"1", "6.3px", "6.3px"}));
  // Only the status line still animates; it is not shown before 3 s.
  EXPECT_EQ(r["animaciones"], json::array({"aparecer@estado"}));
  EXPECT_EQ(texto(r["estado"][0]), "0");
  Imagen imagen = capturar("movimiento-reducido");
  ASSERT_GT(imagen.ancho, 0);
  auto [x, y] = centro(".barra");
  EXPECT_TRUE(parecido(imagen.en(x, y), 90, 222, 255, 40)) << hex(imagen.en(x, y));

  // Leaving still waits for the minimum.
  entregar(DESTINO);
  esperar_navegacion();
  comprobar_salida(MINIMO);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

  // WebKit writes caches and settings under these; keep them out of the user's home.
  gchar* casa = g_dir_make_tmp("zelto-pagina-XXXXXX", nullptr);
  if (!casa) {
    std::fprintf(stderr, "cannot make a temporary folder\n");
    return 1;
  }
  g_setenv("HOME", casa, TRUE);
  for (const char* var : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
    std::string ruta = std::string(casa) + "/" + var;
    g_mkdir_with_parents(ruta.c_str(), 0700);
    g_setenv(var, ruta.c_str(), TRUE);
  }
  g_setenv("GDK_BACKEND", "x11", FALSE);

  int resultado = 1;
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display: run under xvfb-run\n");
  } else {
    resultado = RUN_ALL_TESTS();
  }
  std::error_code ignorado;
  std::filesystem::remove_all(casa, ignorado);
  g_free(casa);
  return resultado;
}
