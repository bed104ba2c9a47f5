// A stand-in for the desktop's file manager on a private session bus: it owns
// org.freedesktop.FileManager1 and writes each ShowItems call to a file, one line
// per item. It says "listo" on standard output once the name is its own, and ends
// when its standard input closes.
#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace {

// ShowItems and ShowFolders share the (as, s) signature, so the one handler below unpacks and logs
// either the same way.
const char* kInterfaz = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startup_id" direction="in"/>
    </method>
    <method name="ShowFolders">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startup_id" direction="in"/>
    </method>
  </interface>
</node>)";

// Set from argv[1] in main before the name is requested, so every call sees it.
std::string registro;

void al_llamar(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* metodo, GVariant* argumentos,
               GDBusMethodInvocation* llamada, gpointer) {
  GVariantIter* uris = nullptr;
  const gchar* arranque = nullptr;
  // The "as" part comes back as a heap iterator that must be freed below; the startup id is read
  // but not logged.
  g_variant_get(argumentos, "(as&s)", &uris, &arranque);
  if (FILE* f = std::fopen(registro.c_str(), "a")) {
    const gchar* uri = nullptr;
    while (g_variant_iter_next(uris, "&s", &uri)) std::fprintf(f, "%s %s\n", metodo, uri);
    std::fclose(f);
  }
  g_variant_iter_free(uris);
  g_dbus_method_invocation_return_value(llamada, nullptr);
}

// Only method calls are handled; the interface declares no properties.
const GDBusInterfaceVTable kTabla = {al_llamar, nullptr, nullptr, {}};

void al_obtener_bus(GDBusConnection* conexion, const gchar*, gpointer dato) {
  auto* nodo = static_cast<GDBusNodeInfo*>(dato);
  // The object is registered as soon as the bus connects, before the name is acquired, so it
  // already exists when "listo" is printed.
  g_dbus_connection_register_object(conexion, "/org/freedesktop/FileManager1", nodo->interfaces[0], &kTabla, nullptr,
                                    nullptr, nullptr);
}

void al_obtener_nombre(GDBusConnection*, const gchar*, gpointer) {
  std::printf("listo\n");
  // Flushed because a piped stdout is buffered and the reader waits for this line.
  std::fflush(stdout);
}

void al_perder_nombre(GDBusConnection*, const gchar*, gpointer) {
  std::fprintf(stderr, "doble_gestor: no tengo el nombre\n");
  std::exit(1);
}

// Readable data, a hangup or an error on stdin all end the loop, so any input also stops it.
gboolean al_cerrar_entrada(GIOChannel*, GIOCondition, gpointer bucle) {
  g_main_loop_quit(static_cast<GMainLoop*>(bucle));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: doble_gestor <registro>\n");
    return 2;
  }
  registro = argv[1];
  GDBusNodeInfo* nodo = g_dbus_node_info_new_for_xml(kInterfaz, nullptr);
  GMainLoop* bucle = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE, al_obtener_bus,
                 al_obtener_nombre, al_perder_nombre, nodo, nullptr);
  GIOChannel* entrada = g_io_channel_unix_new(0);
  g_io_add_watch(entrada, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), al_cerrar_entrada, bucle);
  g_main_loop_run(bucle);
  return 0;
}
