// Calls that pages post to the shell.
//
// A script run in every document before the page's own gives pages the same call as
// on the other systems,
//   window.webkit.messageHandlers.zelto.postMessage({cmd: "core:window|set_title", ...})
// which returns a promise; underneath it posts {zeltoLlamada: id, mensaje} over
// window.chrome.webview and waits for {zeltoRespuesta: id, error} back. `cmd` is a
// text naming the command, as "<facility>|<command>" or as the bare command. A call is
// looked up in the grants made from the capabilities; a refused call rejects the
// promise with "Command <cmd> not allowed by ACL", naming the command exactly as the
// page wrote it. A message that is not such an object is refused the same way,
// naming what the page sent (its JSON form, shortened).
//
// The program registers no command and grants none, so every call ends here.
#include <nlohmann/json.hpp>

#include "plataforma/shell/llamadas.h"
#include "plataforma/shell/win32/win32_interno.h"

namespace shell {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kScriptLlamadas = R"js((() => {
  const canal = window.chrome && window.chrome.webview;
  if (!canal) return;
  const webkit = window.webkit || (window.webkit = {});
  const manejadores = webkit.messageHandlers || (webkit.messageHandlers = {});
  if (manejadores.zelto) return;
  let siguiente = 0;
  const pendientes = new Map();
  canal.addEventListener("message", (e) => {
    const r = e.data;
    if (!r || typeof r !== "object" || !pendientes.has(r.zeltoRespuesta)) return;
    const p = pendientes.get(r.zeltoRespuesta);
    pendientes.delete(r.zeltoRespuesta);
    if ("error" in r) p.reject(new Error(r.error));
    else p.resolve(r.valor);
  });
  const postMessage = (mensaje) => new Promise((resolve, reject) => {
    const id = ++siguiente;
    pendientes.set(id, {resolve, reject});
    try {
      canal.postMessage({zeltoLlamada: id, mensaje});
    } catch (e) {
      pendientes.delete(id);
      reject(e);
    }
  });
  Object.defineProperty(manejadores, "zelto", {value: Object.freeze({postMessage})});
})();)js";

// The refusal for what the page sent: `mensaje` absent stands for undefined.
std::string rechazo(const VentanaWin32& v, const Json* mensaje) {
  if (mensaje != nullptr && mensaje->is_object() && mensaje->contains("cmd") && (*mensaje)["cmd"].is_string())
    return rechazo_comando(&v.app, v.ajustes.etiqueta, (*mensaje)["cmd"].get<std::string>());
  return rechazo_mensaje(mensaje != nullptr ? mensaje->dump(-1, ' ', false, Json::error_handler_t::replace)
                                            : "undefined");
}

HRESULT al_recibir(const std::weak_ptr<VentanaWin32>& debil, ICoreWebView2WebMessageReceivedEventArgs* args) {
  auto v = debil.lock();
  if (!v || args == nullptr || !v->vista) return S_OK;
  LPWSTR texto = nullptr;
  if (FAILED(args->get_WebMessageAsJson(&texto))) return S_OK;
  const std::string json = estrecho(com::tomar(texto));
  Json sobre = Json::parse(json, nullptr, false);
  const bool llamada = sobre.is_object() && sobre.contains("zeltoLlamada") && sobre["zeltoLlamada"].is_number();
  const Json* mensaje = nullptr;
  if (!llamada)
    mensaje = sobre.is_discarded() ? nullptr : &sobre;  // posted past the call function
  else if (sobre.contains("mensaje"))
    mensaje = &sobre["mensaje"];
  const std::string error = rechazo(*v, mensaje);
  if (traza_activa()) trazar("llamada " + v->ajustes.etiqueta + " rechazada: " + acortar(error));
  // Only a call made through the call function has someone waiting for the answer.
  if (!llamada) return S_OK;
  Json respuesta = {{"zeltoRespuesta", sobre["zeltoLlamada"]}, {"error", error}};
  v->vista->PostWebMessageAsJson(ancho(respuesta.dump(-1, ' ', false, Json::error_handler_t::replace)).c_str());
  return S_OK;
}

}  // namespace

void conectar_llamadas(VentanaWin32& v) {
  std::weak_ptr<VentanaWin32> debil = v.weak_from_this();
  EventRegistrationToken token{};
  v.vista->add_WebMessageReceived(com::manejador<ICoreWebView2WebMessageReceivedEventHandler>(
                                      IID_ICoreWebView2WebMessageReceivedEventHandler,
                                      [debil](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                                        return al_recibir(debil, args);
                                      })
                                      .get(),
                                  &token);
  // The first page loads once the script is in place, so that it has the call too.
  HRESULT r = v.vista->AddScriptToExecuteOnDocumentCreated(
      ancho(kScriptLlamadas).c_str(),
      com::manejador<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
          IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
          [debil](HRESULT r, LPCWSTR) {
            if (FAILED(r) && traza_activa()) trazar("webview script de llamadas fallido");
            if (auto v = debil.lock()) v->empezar();
            return S_OK;
          })
          .get());
  if (FAILED(r)) {
    if (traza_activa()) trazar("webview script de llamadas fallido");
    v.empezar();
  }
}

}  // namespace shell
