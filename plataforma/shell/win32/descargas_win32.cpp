// Downloads: the window's handler chooses where each file goes and hears once how
// it ended. The handler answers at once, so the event needs no deferral.
#include "plataforma/shell/win32/win32_interno.h"

namespace shell {
namespace {

// What one download needs from its start to its end.
struct DescargaWin32 {
  std::shared_ptr<VentanaWin32> ventana;  // keeps the record alive past the window
  std::shared_ptr<AlDescargar> manejador;
  url::Url direccion;
  EventRegistrationToken token{};
  bool entregada = false;
};

std::optional<std::filesystem::path> ruta_de(ICoreWebView2DownloadOperation* op) {
  LPWSTR texto = nullptr;
  if (FAILED(op->get_ResultFilePath(&texto))) return std::nullopt;
  std::wstring ruta = com::tomar(texto);
  if (ruta.empty()) return std::nullopt;
  return std::filesystem::path(ruta);
}

void al_cambiar_estado(const std::shared_ptr<DescargaWin32>& d, ICoreWebView2DownloadOperation* op) {
  COREWEBVIEW2_DOWNLOAD_STATE estado = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  if (op == nullptr || FAILED(op->get_State(&estado)) || estado == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return;
  // Only one end is heard of.
  if (d->entregada) return;
  d->entregada = true;
  const bool exito = estado == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED;
  auto ruta = ruta_de(op);
  if (traza_activa())
    trazar("descarga terminada " + d->direccion.serializacion() + " exito=" + (exito ? "1" : "0") +
           " ruta=" + (ruta ? ruta->string() : "(ninguna)"));
  EventoDescarga evento = DescargaTerminada{d->direccion, ruta, exito};
  (*d->manejador)(Ventana(d->ventana), evento);
  // The operation holds our handler and our handler the record: let go of both.
  op->remove_StateChanged(d->token);
}

HRESULT al_empezar(const std::weak_ptr<VentanaWin32>& debil, ICoreWebView2DownloadStartingEventArgs* args) {
  auto v = debil.lock();
  if (!v || args == nullptr) return S_OK;
  com::Ptr<ICoreWebView2DownloadOperation> op;
  if (FAILED(args->get_DownloadOperation(op.poner())) || !op) return S_OK;
  LPWSTR texto = nullptr;
  op->get_Uri(&texto);
  const std::string uri = estrecho(com::tomar(texto));
  if (!v->ajustes.al_descargar || !*v->ajustes.al_descargar) {
    if (traza_activa()) trazar("descarga sin manejador " + uri);
    return S_OK;  // the webview's own choice stands
  }
  auto direccion = url::analizar(uri);
  if (!direccion) {
    if (traza_activa()) trazar("descarga rechazada (direccion no valida) " + uri);
    args->put_Cancel(TRUE);
    return S_OK;
  }

  LPWSTR propuesta = nullptr;
  args->get_ResultFilePath(&propuesta);
  std::filesystem::path destino(com::tomar(propuesta));
  auto d = std::make_shared<DescargaWin32>(DescargaWin32{v, v->ajustes.al_descargar, *direccion, {}, false});
  EventoDescarga evento = DescargaPedida{*direccion, destino};
  if (!(*d->manejador)(Ventana(v), evento)) {
    if (traza_activa()) trazar("descarga rechazada " + direccion->serializacion());
    args->put_Cancel(TRUE);
    return S_OK;
  }
  if (traza_activa()) trazar("descarga permitida " + direccion->serializacion() + " -> " + destino.string());
  args->put_ResultFilePath(destino.c_str());
  args->put_Handled(TRUE);  // no download UI of the runtime's own
  op->add_StateChanged(com::manejador<ICoreWebView2StateChangedEventHandler>(
                           IID_ICoreWebView2StateChangedEventHandler,
                           [d](ICoreWebView2DownloadOperation* op, IUnknown*) {
                             al_cambiar_estado(d, op);
                             return S_OK;
                           })
                           .get(),
                       &d->token);
  return S_OK;
}

}  // namespace

void conectar_descargas(VentanaWin32& v) {
  // Downloads came with the fourth version of the webview's interface.
  auto vista4 = v.vista.como<ICoreWebView2_4>(IID_ICoreWebView2_4);
  if (!vista4) {
    if (traza_activa()) trazar("descargas no disponibles en este runtime");
    return;
  }
  std::weak_ptr<VentanaWin32> debil = v.weak_from_this();
  EventRegistrationToken token{};
  vista4->add_DownloadStarting(com::manejador<ICoreWebView2DownloadStartingEventHandler>(
                                   IID_ICoreWebView2DownloadStartingEventHandler,
                                   [debil](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                                     return al_empezar(debil, args);
                                   })
                                   .get(),
                               &token);
}

}  // namespace shell
