// Navigations and new-window requests of a webview, put to the window's handlers.
#include "plataforma/shell/webkitgtk/gtk_interno.h"

namespace shell {
namespace {

std::string uri_de(WebKitNavigationAction* accion) {
  WebKitURIRequest* peticion = accion != nullptr ? webkit_navigation_action_get_request(accion) : nullptr;
  const char* uri = peticion != nullptr ? webkit_uri_request_get_uri(peticion) : nullptr;
  return uri != nullptr ? uri : "";
}

// Whether the navigation to `uri` goes ahead. An address that does not parse is
// not the handler's to judge.
bool navegacion_permitida(VentanaGtk& v, const std::string& uri) {
  auto direccion = url::analizar(uri);
  if (!direccion) {
    if (traza_activa()) trazar("navegacion sin-analizar " + uri);
    return true;
  }
  const bool permitida = !v.ajustes.al_navegar || v.ajustes.al_navegar(*direccion);
  if (traza_activa()) trazar(std::string("navegacion ") + (permitida ? "allow " : "refuse ") + uri);
  return permitida;
}

// Puts a new-window request to the handler. No window is ever made, whatever the
// answer, so the answer is not looked at.
void pedir_ventana(VentanaGtk& v, const std::string& uri) {
  if (traza_activa()) trazar("ventana-nueva " + uri);
  auto direccion = url::analizar(uri);
  if (!direccion || !v.ajustes.al_pedir_ventana) return;
  (void)v.ajustes.al_pedir_ventana(*direccion, CaracteristicasVentana{});
}

gboolean al_decidir(WebKitWebView* vista, WebKitPolicyDecision* decision, WebKitPolicyDecisionType tipo, gpointer) {
  VentanaGtk* v = ventana_de_vista(vista);
  if (v == nullptr) return FALSE;
  switch (tipo) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* accion =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      if (navegacion_permitida(*v, uri_de(accion)))
        webkit_policy_decision_use(decision);
      else
        webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      // Links aimed at a new window come here. Ignoring the decision keeps WebKit
      // from going on to "create", so each request reaches the handler once.
      auto* accion =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      pedir_ventana(*v, uri_de(accion));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default:
      return FALSE;  // responses: WebKit's own handling
  }
}

// Script calls to window.open come straight here, without a policy decision.
GtkWidget* al_crear(WebKitWebView* vista, WebKitNavigationAction* accion, gpointer) {
  if (VentanaGtk* v = ventana_de_vista(vista)) pedir_ventana(*v, uri_de(accion));
  return nullptr;  // no window: window.open gives the page null
}

}  // namespace

void conectar_navegacion(VentanaGtk& v) {
  // Otherwise WebKit swallows a script's window.open without a user gesture before
  // any handler sees it, and such requests must still reach the handler.
  webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(v.vista), TRUE);
  g_signal_connect(v.vista, "decide-policy", G_CALLBACK(al_decidir), nullptr);
  g_signal_connect(v.vista, "create", G_CALLBACK(al_crear), nullptr);
}

}  // namespace shell
