// Navigations and new-window requests of a webview, put to the window's handlers.
#include "plataforma/shell/win32/win32_interno.h"

namespace shell {
namespace {

// Whether the navigation to `uri` goes ahead. An address that does not parse is
// not the handler's to judge.
bool navegacion_permitida(VentanaWin32& v, const std::string& uri) {
  auto direccion = url::analizar(uri);
  if (!direccion) {
    if (traza_activa()) trazar("navegacion sin-analizar " + uri);
    return true;
  }
  const bool permitida = !v.ajustes.al_navegar || v.ajustes.al_navegar(*direccion);
  if (traza_activa()) trazar(std::string("navegacion ") + (permitida ? "allow " : "refuse ") + uri);
  return permitida;
}

CaracteristicasVentana caracteristicas(ICoreWebView2NewWindowRequestedEventArgs* args) {
  CaracteristicasVentana c;
  com::Ptr<ICoreWebView2WindowFeatures> f;
  BOOL con_tamano = FALSE;
  if (SUCCEEDED(args->get_WindowFeatures(f.poner())) && f && SUCCEEDED(f->get_HasSize(&con_tamano)) && con_tamano) {
    UINT32 ancho = 0, alto = 0;
    if (SUCCEEDED(f->get_Width(&ancho)) && SUCCEEDED(f->get_Height(&alto))) {
      c.ancho = static_cast<int>(ancho);
      c.alto = static_cast<int>(alto);
    }
  }
  return c;
}

}  // namespace

void conectar_navegacion(VentanaWin32& v) {
  std::weak_ptr<VentanaWin32> debil = v.weak_from_this();
  EventRegistrationToken token{};
  // Only top-level navigations: frames have their own event, which nobody asks.
  v.vista->add_NavigationStarting(
      com::manejador<ICoreWebView2NavigationStartingEventHandler>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [debil](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            auto v = debil.lock();
            if (!v || args == nullptr) return S_OK;
            LPWSTR texto = nullptr;
            args->get_Uri(&texto);
            const std::string uri = estrecho(com::tomar(texto));
            if (!navegacion_permitida(*v, uri)) {
              args->put_Cancel(TRUE);
              UINT64 id = 0;
              if (SUCCEEDED(args->get_NavigationId(&id))) v->canceladas.insert(id);
              return S_OK;
            }
            if (traza_activa()) trazar("carga empezada " + v->ajustes.etiqueta + " " + uri);
            return S_OK;
          })
          .get(),
      &token);
  // Every request is handled here, so the runtime never opens a window of its own;
  // the handler's answer is always to deny, so it is not looked at.
  v.vista->add_NewWindowRequested(
      com::manejador<ICoreWebView2NewWindowRequestedEventHandler>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [debil](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            if (args == nullptr) return S_OK;
            args->put_Handled(TRUE);
            auto v = debil.lock();
            if (!v) return S_OK;
            LPWSTR texto = nullptr;
            args->get_Uri(&texto);
            const std::string uri = estrecho(com::tomar(texto));
            if (traza_activa()) trazar("ventana-nueva " + uri);
            auto direccion = url::analizar(uri);
            if (!direccion || !v->ajustes.al_pedir_ventana) return S_OK;
            (void)v->ajustes.al_pedir_ventana(*direccion, caracteristicas(args));
            return S_OK;
          })
          .get(),
      &token);
}

}  // namespace shell
