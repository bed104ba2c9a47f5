// Showing a file in its folder: the desktop's file manager interface over D-Bus,
// or, when nothing answers it, the folder opened with its default handler.
#include <gio/gio.h>

#include <string>
#include <system_error>

#include "plataforma/sistema/abrir.h"

namespace sistema {
namespace {

struct Peticion {
  std::string uri_archivo;
  std::string uri_carpeta;
};

std::string uri_de(const std::filesystem::path& ruta) {
  gchar* uri = g_filename_to_uri(ruta.c_str(), nullptr, nullptr);
  if (uri == nullptr) return {};
  std::string texto(uri);
  g_free(uri);
  return texto;
}

void al_abrir_carpeta(GObject*, GAsyncResult* resultado, gpointer) {
  g_app_info_launch_default_for_uri_finish(resultado, nullptr);
}

void abrir_carpeta(Peticion* peticion) {
  g_app_info_launch_default_for_uri_async(peticion->uri_carpeta.c_str(), nullptr, nullptr, al_abrir_carpeta, nullptr);
  delete peticion;
}

void al_mostrar(GObject* conexion, GAsyncResult* resultado, gpointer dato) {
  auto* peticion = static_cast<Peticion*>(dato);
  GError* error = nullptr;
  GVariant* respuesta = g_dbus_connection_call_finish(G_DBUS_CONNECTION(conexion), resultado, &error);
  if (respuesta == nullptr) {
    // No file manager on the bus, or it refused: show the folder at least.
    g_error_free(error);
    abrir_carpeta(peticion);
    return;
  }
  g_variant_unref(respuesta);
  delete peticion;
}

void al_bus(GObject*, GAsyncResult* resultado, gpointer dato) {
  auto* peticion = static_cast<Peticion*>(dato);
  GDBusConnection* conexion = g_bus_get_finish(resultado, nullptr);
  if (conexion == nullptr) {
    abrir_carpeta(peticion);
    return;
  }
  const gchar* uris[] = {peticion->uri_archivo.c_str(), nullptr};
  g_dbus_connection_call(conexion, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, al_mostrar, peticion);
  g_object_unref(conexion);
}

}  // namespace

// Answers once the request is under way; the rest runs in the calling thread's main
// context and reports nothing.
std::expected<void, std::string> mostrar_en_carpeta(const std::filesystem::path& ruta) {
  const std::string& texto = ruta.native();
  if (texto.empty() || texto.find('\0') != std::string::npos) return std::unexpected(std::string("invalid path"));
  std::error_code error;
  std::filesystem::path absoluta = std::filesystem::absolute(ruta, error).lexically_normal();
  if (error) return std::unexpected(std::string("invalid path"));
  // "a/b/" names b itself.
  if (absoluta.has_relative_path() && absoluta.filename().empty()) absoluta = absoluta.parent_path();
  if (!std::filesystem::exists(std::filesystem::status(absoluta, error)))
    return std::unexpected(std::string("path doesn't exist"));
  if (!absoluta.has_relative_path()) return std::unexpected(std::string("path has no parent"));
  auto* peticion = new Peticion{uri_de(absoluta), uri_de(absoluta.parent_path())};
  if (peticion->uri_archivo.empty() || peticion->uri_carpeta.empty()) {
    delete peticion;
    return std::unexpected(std::string("invalid path"));
  }
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, al_bus, peticion);
  return {};
}

}  // namespace sistema
