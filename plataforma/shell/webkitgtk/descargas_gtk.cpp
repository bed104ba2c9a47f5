// Downloads: the window's handler chooses where each file goes and hears once how
// it ended.
#include "plataforma/shell/webkitgtk/gtk_interno.h"

namespace shell {
namespace {

// Key under which each download object carries its DescargaGtk; every signal handler below finds
// its record through it.
constexpr const char* kClaveDescarga = "zelto-descarga";

// What one download needs from its start to its end.
struct DescargaGtk {
  std::shared_ptr<VentanaGtk> ventana;  // keeps the record alive past the window
  // Reset when the handler refuses, so entregar_fin later stays silent for that download.
  std::shared_ptr<AlDescargar> manejador;
  // Set only once the handler allowed the download; entregar_fin needs it to report the end.
  std::optional<url::Url> direccion;
  // Path reported by created-destination, used at the end when the webview no longer gives one.
  std::optional<std::filesystem::path> creada;
  bool entregada = false;
};

// Assumes al_empezar already attached the record; every later signal of the download relies on
// that.
DescargaGtk& registro(WebKitDownload* descarga) {
  return *static_cast<DescargaGtk*>(g_object_get_data(G_OBJECT(descarga), kClaveDescarga));
}

std::string direccion_pedida(WebKitDownload* descarga) {
  WebKitURIRequest* peticion = webkit_download_get_request(descarga);
  const char* uri = peticion != nullptr ? webkit_uri_request_get_uri(peticion) : nullptr;
  return uri != nullptr ? uri : "";
}

// The webview gives local paths; older versions of the API gave file URIs.
std::optional<std::filesystem::path> ruta_local(const char* destino) {
  if (destino == nullptr || destino[0] == '\0') return std::nullopt;
  if (g_str_has_prefix(destino, "file:")) {
    gchar* ruta = g_filename_from_uri(destino, nullptr, nullptr);
    if (ruta == nullptr) return std::nullopt;
    std::filesystem::path salida(ruta);
    g_free(ruta);
    return salida;
  }
  return std::filesystem::path(destino);
}

std::filesystem::path carpeta_propuesta() {
  const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return d != nullptr ? d : g_get_home_dir();
}

// Returning FALSE leaves the destination to the webview; TRUE means this code set it or cancelled
// the download.
gboolean al_decidir_destino(WebKitDownload* descarga, gchar* sugerido, gpointer) {
  DescargaGtk& r = registro(descarga);
  WebKitWebView* vista = webkit_download_get_web_view(descarga);
  VentanaGtk* v = vista != nullptr ? ventana_de_vista(vista) : nullptr;
  if (v == nullptr || !v->ajustes.al_descargar || !*v->ajustes.al_descargar) {
    if (traza_activa()) trazar("descarga sin manejador " + direccion_pedida(descarga));
    return FALSE;  // the webview's own choice stands
  }

  const std::string texto = direccion_pedida(descarga);
  auto direccion = url::analizar(texto);
  if (!direccion) {
    if (traza_activa()) trazar("descarga rechazada (direccion no valida) " + texto);
    webkit_download_cancel(descarga);
    return TRUE;
  }

  r.ventana = v->shared_from_this();
  r.manejador = v->ajustes.al_descargar;
  std::filesystem::path destino;
  // With a suggestion "a.pdf" and download folder D the proposal is D/a.pdf; without a download
  // folder the home folder stands in, and without a suggestion the proposal stays empty.
  if (sugerido != nullptr && sugerido[0] != '\0') destino = carpeta_propuesta() / sugerido;
  // DescargaPedida holds destino by reference, so a path the handler writes there is the one set
  // below.
  EventoDescarga evento = DescargaPedida{*direccion, destino};
  const bool permitida = (*r.manejador)(Ventana(r.ventana), evento);
  if (!permitida) {
    if (traza_activa()) trazar("descarga rechazada " + direccion->serializacion());
    r.manejador.reset();
    webkit_download_cancel(descarga);
    return TRUE;
  }
  if (traza_activa()) trazar("descarga permitida " + direccion->serializacion() + " -> " + destino.string());
  r.direccion = std::move(direccion);
  webkit_download_set_destination(descarga, destino.c_str());
  return TRUE;
}

void al_crear_destino(WebKitDownload* descarga, gchar* destino, gpointer) {
  registro(descarga).creada = ruta_local(destino);
}

void entregar_fin(WebKitDownload* descarga, bool exito) {
  DescargaGtk& r = registro(descarga);
  // Only a download the handler allowed has an end to hear about, and only one.
  if (!r.manejador || !r.direccion || r.entregada) return;
  r.entregada = true;
  // The webview's destination may be missing or a file URI; ruta_local turns the URI form into a
  // path, and the path from created-destination fills the gap.
  auto ruta = ruta_local(webkit_download_get_destination(descarga));
  if (!ruta) ruta = r.creada;
  if (traza_activa())
    trazar("descarga terminada " + r.direccion->serializacion() + " exito=" + (exito ? "1" : "0") +
           " ruta=" + (ruta ? ruta->string() : "(ninguna)"));
  EventoDescarga evento = DescargaTerminada{*r.direccion, ruta, exito};
  (*r.manejador)(Ventana(r.ventana), evento);
}

// Either outcome goes through entregar_fin, whose entregada flag keeps the later "finished" from
// reporting the download a second time.
void al_fallar(WebKitDownload* descarga, GError*, gpointer) { entregar_fin(descarga, false); }

void al_terminar(WebKitDownload* descarga, gpointer) { entregar_fin(descarga, true); }

void al_empezar(WebKitWebContext*, WebKitDownload* descarga, gpointer) {
  // The record belongs to the download object and is deleted with it, dropping its references to
  // the window and the handler.
  g_object_set_data_full(G_OBJECT(descarga), kClaveDescarga, new DescargaGtk,
                         [](gpointer r) { delete static_cast<DescargaGtk*>(r); });
  g_signal_connect(descarga, "decide-destination", G_CALLBACK(al_decidir_destino), nullptr);
  g_signal_connect(descarga, "created-destination", G_CALLBACK(al_crear_destino), nullptr);
  // A failure is followed by "finished"; the first of the two tells the outcome.
  g_signal_connect(descarga, "failed", G_CALLBACK(al_fallar), nullptr);
  g_signal_connect(descarga, "finished", G_CALLBACK(al_terminar), nullptr);
}

}  // namespace

// Connected to the web context, so every download it starts comes through al_empezar.
void conectar_descargas(const App&, WebKitWebContext* contexto) {
  g_signal_connect(contexto, "download-started", G_CALLBACK(al_empezar), nullptr);
}

}  // namespace shell
