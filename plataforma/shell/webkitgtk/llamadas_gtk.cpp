// Calls that pages post to the shell: not wired yet.
#include "plataforma/shell/webkitgtk/gtk_interno.h"

namespace shell {

void conectar_llamadas(VentanaGtk&) {}

}  // namespace shell
