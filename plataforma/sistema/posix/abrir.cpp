// The system's default handler for an address, through GIO; xdg-open when GIO
// knows none. Neither way goes through a shell, and neither waits for the handler.
#include <gio/gio.h>

#include "plataforma/sistema/abrir.h"

namespace sistema {
namespace {

std::expected<void, std::string> con_xdg_open(const std::string& direccion) {
  char programa[] = "xdg-open";
  char* argv[] = {programa, const_cast<char*>(direccion.c_str()), nullptr};
  GError* error = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib forks twice, so no zombie is left behind.
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error)) {
    std::string texto = error->message;
    g_error_free(error);
    return std::unexpected(texto);
  }
  return {};
}

}  // namespace

std::expected<void, std::string> abrir_con_sistema(const std::string& direccion) {
  char* esquema = g_uri_parse_scheme(direccion.c_str());
  GAppInfo* manejador = esquema != nullptr ? g_app_info_get_default_for_uri_scheme(esquema) : nullptr;
  g_free(esquema);
  if (manejador == nullptr) return con_xdg_open(direccion);
  g_object_unref(manejador);
  // Starts the handler and returns; how the launch ends is nobody's concern.
  g_app_info_launch_default_for_uri_async(direccion.c_str(), nullptr, nullptr, nullptr, nullptr);
  return {};
}

}  // namespace sistema
