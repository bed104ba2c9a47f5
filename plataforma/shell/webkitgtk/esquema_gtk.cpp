// The shell's own page scheme, served from the embedded asset table.
#include "plataforma/shell/webkitgtk/gtk_interno.h"

namespace shell {
namespace {

// Picks the media type from the text after the last dot, matched case-sensitively: "/js/app.mjs"
// gives text/javascript, while "/logo.PNG" or a key with no dot falls back to
// application/octet-stream.
std::string tipo_contenido(std::string_view clave) {
  auto punto = clave.rfind('.');
  std::string_view ext = punto == std::string_view::npos ? std::string_view() : clave.substr(punto + 1);
  if (ext == "html" || ext == "htm") return "text/html";
  if (ext == "css") return "text/css";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "ico") return "image/vnd.microsoft.icon";
  if (ext == "woff2") return "font/woff2";
  return "application/octet-stream";
}

void servir(WebKitURISchemeRequest* peticion, gpointer dato) {
  const App& app = *static_cast<App*>(dato);
  const char* ruta = webkit_uri_scheme_request_get_path(peticion);
  // A missing or empty path is looked up as "/"; a key absent from the table, or a page that fails
  // to decode, ends the request with a not-found error.
  std::string clave = ruta != nullptr && ruta[0] != '\0' ? ruta : "/";
  auto bytes = app.interno().contexto->recursos.get(clave);
  if (!bytes) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", clave.c_str());
    webkit_uri_scheme_request_finish_error(peticion, error);
    g_error_free(error);
    return;
  }
  // The decoded bytes move to the heap and are freed by the GBytes free function, so they stay
  // valid for as long as WebKit reads the stream, past the unrefs at the end.
  auto* guardado = new std::vector<std::uint8_t>(std::move(*bytes));
  GBytes* gbytes = g_bytes_new_with_free_func(guardado->data(), guardado->size(),
                                              [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
                                              guardado);
  GInputStream* flujo = g_memory_input_stream_new_from_bytes(gbytes);
  WebKitURISchemeResponse* respuesta =
      webkit_uri_scheme_response_new(flujo, static_cast<gint64>(g_bytes_get_size(gbytes)));
  std::string tipo = tipo_contenido(clave);
  webkit_uri_scheme_response_set_content_type(respuesta, tipo.c_str());
  webkit_uri_scheme_request_finish_with_response(peticion, respuesta);
  g_object_unref(respuesta);
  g_object_unref(flujo);
  g_bytes_unref(gbytes);
}

}  // namespace

void registrar_esquema(const App& app, WebKitWebContext* contexto) {
  // The App copy serves as the handler's user data and, with no destroy function, stays for the
  // life of the process.
  webkit_web_context_register_uri_scheme(contexto, kEsquema, servir, new App(app), nullptr);
}

}  // namespace shell
