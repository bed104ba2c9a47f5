// Navigation and new-window requests: not wired yet.
#include "plataforma/shell/webkitgtk/gtk_interno.h"

namespace shell {

void conectar_navegacion(VentanaGtk&) {}

}  // namespace shell
