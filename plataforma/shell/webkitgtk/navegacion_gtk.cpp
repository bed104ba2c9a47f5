// Navigations and new-window requests of a webview, put to the window's handlers.
//
// Only the window's own navigations go to its handler: WebKit puts a frame's
// navigations to the same policy signal and does not say whose they are. So:
// - every document carries kPoliticaMarcos, and WebKit itself keeps its frames on
//   the document's own origin, before anything about them reaches us; an address
//   elsewhere can only be the window's own navigation, and is decided at once;
// - an address within the committed document's origin, and a blob: or data:
//   address, may be a frame's: it goes ahead to its response, where WebKit says
//   whether the window or a frame loads it, and is decided there. A blob: or
//   data: link with a download attribute never gets that far: WebKit makes it a
//   download, which the download handler is asked about;
// - "about:" pages have no response to wait for and are never handed to the
//   system: they are put to the handler at once, a frame's too.
#include <cstdint>
#include <optional>

#include "plataforma/shell/webkitgtk/gtk_interno.h"

namespace shell {

const char* const kPoliticaMarcos = "frame-src 'self'; object-src 'self'";

namespace {

std::string texto_uri(WebKitURIRequest* peticion) {
  const char* uri = peticion != nullptr ? webkit_uri_request_get_uri(peticion) : nullptr;
  return uri != nullptr ? uri : "";
}

std::string uri_de(WebKitNavigationAction* accion) {
  return texto_uri(accion != nullptr ? webkit_navigation_action_get_request(accion) : nullptr);
}

// Addresses the window never loads, yet a download may start from.
bool local_de_pagina(const url::Url& d) { return d.esquema() == "blob" || d.esquema() == "data"; }

// Scheme, host and port: what a frame's address must share with its document.
bool mismo_origen(const url::Url& a, const url::Url& b) {
  return a.anfitrion() && !a.anfitrion()->empty() && a.esquema() == b.esquema() && a.anfitrion() == b.anfitrion() &&
         a.puerto() == b.puerto();
}

// Whether the navigation to `d` waits for its response to be decided.
bool al_responder(const VentanaGtk& v, const url::Url& d) {
  return local_de_pagina(d) || (v.confirmada && mismo_origen(d, *v.confirmada));
}

// Puts the window's own navigation to its handler.
bool navegacion_permitida(VentanaGtk& v, const url::Url& direccion) {
  const bool permitida = !v.ajustes.al_navegar || v.ajustes.al_navegar(direccion);
  if (traza_activa())
    trazar(std::string("navegacion ") + (permitida ? "allow " : "refuse ") + direccion.serializacion());
  return permitida;
}

// A frame shows only what its window's document could: that document's origin,
// never a blob: or data: address, which the window would not show either.
bool marco_permitido(const VentanaGtk& v, const url::Url& direccion) {
  const bool permitido = !local_de_pagina(direccion) && v.confirmada && mismo_origen(direccion, *v.confirmada);
  if (traza_activa())
    trazar(std::string("marco ") + (permitido ? "allow " : "refuse ") + direccion.serializacion());
  return permitido;
}

// Puts a new-window request to the handler. No window is ever made, whatever the
// answer, so the answer is not looked at.
void pedir_ventana(VentanaGtk& v, const std::string& uri) {
  if (traza_activa()) trazar("ventana-nueva " + uri);
  auto direccion = url::analizar(uri);
  if (!direccion || !v.ajustes.al_pedir_ventana) return;
  (void)v.ajustes.al_pedir_ventana(*direccion, CaracteristicasVentana{});
}

gboolean decidir_navegacion(VentanaGtk& v, WebKitPolicyDecision* decision) {
  auto* accion = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = uri_de(accion);
  auto direccion = url::analizar(uri);
  // An address that does not parse is not the handler's to judge.
  if (!direccion) {
    if (traza_activa()) trazar("navegacion sin-analizar " + uri);
    webkit_policy_decision_use(decision);
  } else if (al_responder(v, *direccion)) {
    if (traza_activa()) trazar("decision al-responder " + uri);
    webkit_policy_decision_use(decision);
  } else if (navegacion_permitida(v, *direccion)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

gboolean decidir_respuesta(VentanaGtk& v, WebKitPolicyDecision* decision) {
  auto* respuesta = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  auto direccion = url::analizar(texto_uri(webkit_response_policy_decision_get_request(respuesta)));
  if (!direccion) return FALSE;
  bool permitida;
  if (!webkit_response_policy_decision_is_main_frame_main_resource(respuesta))
    permitida = marco_permitido(v, *direccion);
  else if (al_responder(v, *direccion))
    permitida = navegacion_permitida(v, *direccion);
  else
    return FALSE;  // asked when it was announced
  if (permitida) return FALSE;  // WebKit's own handling: show it, or save an attachment
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean al_decidir(WebKitWebView* vista, WebKitPolicyDecision* decision, WebKitPolicyDecisionType tipo, gpointer) {
  VentanaGtk* v = ventana_de_vista(vista);
  if (v == nullptr) return FALSE;
  switch (tipo) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return decidir_navegacion(*v, decision);
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      // Links aimed at a new window come here. Ignoring the decision keeps WebKit
      // from going on to "create", so each request reaches the handler once.
      auto* accion =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      pedir_ventana(*v, uri_de(accion));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return decidir_respuesta(*v, decision);
    default:
      return FALSE;
  }
}

// Script calls to window.open come straight here, without a policy decision.
GtkWidget* al_crear(WebKitWebView* vista, WebKitNavigationAction* accion, gpointer) {
  if (VentanaGtk* v = ventana_de_vista(vista)) pedir_ventana(*v, uri_de(accion));
  return nullptr;  // no window: window.open gives the page null
}

void al_cambiar_carga(WebKitWebView* vista, WebKitLoadEvent evento, gpointer) {
  VentanaGtk* v = ventana_de_vista(vista);
  if (v == nullptr || evento != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(vista);
  v->confirmada = uri != nullptr ? url::analizar(uri) : std::nullopt;
}

// A blob: or data: address that fails before its response (a revoked blob) would
// get WebKit's error page in its place, shown under an address the window never
// loads. The window stays where it was instead. (A refusal ends a load with an
// error too, but WebKit shows no page for that one.)
gboolean al_fallar_carga(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    return FALSE;
  auto direccion = uri != nullptr ? url::analizar(uri) : std::nullopt;
  if (!direccion || !local_de_pagina(*direccion)) return FALSE;
  if (traza_activa()) trazar("carga fallida sin pagina de error " + direccion->serializacion());
  return TRUE;
}

}  // namespace

void conectar_navegacion(VentanaGtk& v) {
  // Otherwise WebKit swallows a script's window.open without a user gesture before
  // any handler sees it, and such requests must still reach the handler.
  webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(v.vista), TRUE);
  g_signal_connect(v.vista, "decide-policy", G_CALLBACK(al_decidir), nullptr);
  g_signal_connect(v.vista, "create", G_CALLBACK(al_crear), nullptr);
  g_signal_connect(v.vista, "load-changed", G_CALLBACK(al_cambiar_carga), nullptr);
  g_signal_connect(v.vista, "load-failed", G_CALLBACK(al_fallar_carga), nullptr);
}

}  // namespace shell
