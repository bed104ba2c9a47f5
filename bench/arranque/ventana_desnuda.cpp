// The floor for this stack: a bare GTK window with one WebKitGTK view showing the
// splash page, and nothing else. It prints when its first load finishes.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

namespace {

void al_cambiar_carga(WebKitWebView*, WebKitLoadEvent evento, gpointer) {
  if (evento == WEBKIT_LOAD_FINISHED) {
    std::fprintf(stderr, "[desnuda] carga terminada\n");
    std::fflush(stderr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "use: ventana_desnuda file:///.../index.html\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  GtkWidget* ventana = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(ventana), "Desnuda");
  gtk_window_set_default_size(GTK_WINDOW(ventana), 1440, 900);
  GtkWidget* vista = webkit_web_view_new();
  GdkRGBA fondo{3 / 255.0, 3 / 255.0, 9 / 255.0, 1};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(vista), &fondo);
  g_signal_connect(vista, "load-changed", G_CALLBACK(al_cambiar_carga), nullptr);
  gtk_container_add(GTK_CONTAINER(ventana), vista);
  g_signal_connect(ventana, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(vista), argv[1]);
  gtk_widget_show_all(ventana);
  gtk_main();
  return 0;
}
