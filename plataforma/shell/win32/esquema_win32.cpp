// The shell's own page scheme, served from the embedded asset table.
#include <shlwapi.h>

#include "plataforma/shell/win32/win32_interno.h"

namespace shell {
namespace {

std::wstring tipo_contenido(std::string_view clave) {
  auto punto = clave.rfind('.');
  std::string_view ext = punto == std::string_view::npos ? std::string_view() : clave.substr(punto + 1);
  if (ext == "html" || ext == "htm") return L"text/html";
  if (ext == "css") return L"text/css";
  if (ext == "js" || ext == "mjs") return L"text/javascript";
  if (ext == "json") return L"application/json";
  if (ext == "svg") return L"image/svg+xml";
  if (ext == "png") return L"image/png";
  if (ext == "ico") return L"image/vnd.microsoft.icon";
  if (ext == "woff2") return L"font/woff2";
  return L"application/octet-stream";
}

// The asset key of a request: the path of its address.
std::string clave_de(const std::wstring& uri) {
  auto direccion = url::analizar(estrecho(uri));
  if (!direccion || direccion->ruta().empty()) return "/";
  return direccion->ruta();
}

}  // namespace

void conectar_esquema(VentanaWin32& v) {
  std::weak_ptr<VentanaWin32> debil = v.weak_from_this();
  EventRegistrationToken token{};
  v.vista->add_WebResourceRequested(
      com::manejador<ICoreWebView2WebResourceRequestedEventHandler>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [debil](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            auto v = debil.lock();
            if (!v || args == nullptr) return S_OK;
            auto& entorno = backend_win32(v->app).entorno;
            com::Ptr<ICoreWebView2WebResourceRequest> peticion;
            if (!entorno || FAILED(args->get_Request(peticion.poner())) || !peticion) return S_OK;
            LPWSTR uri = nullptr;
            peticion->get_Uri(&uri);
            const std::string clave = clave_de(com::tomar(uri));
            // Decompressed anew for every request.
            auto bytes = v->app.interno().contexto->recursos.get(clave);
            com::Ptr<ICoreWebView2WebResourceResponse> respuesta;
            if (!bytes) {
              entorno->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"", respuesta.poner());
            } else {
              // The runtime reads the stream on a thread of its own; this one copies
              // the bytes and may be read from any thread.
              auto flujo = com::Ptr<IStream>::adoptar(
                  SHCreateMemStream(bytes->data(), static_cast<UINT>(bytes->size())));
              if (!flujo) return S_OK;
              const std::wstring cabeceras = L"Content-Type: " + tipo_contenido(clave);
              entorno->CreateWebResourceResponse(flujo.get(), 200, L"OK", cabeceras.c_str(), respuesta.poner());
            }
            if (respuesta) args->put_Response(respuesta.get());
            return S_OK;
          })
          .get(),
      &token);
  // Every address of the scheme, for documents and everything they load.
  v.vista->AddWebResourceRequestedFilter((ancho(kEsquema) + L"://*").c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
}

}  // namespace shell
