// Downloads: not wired yet.
#include "plataforma/shell/webkitgtk/gtk_interno.h"

namespace shell {

void conectar_descargas(const App&, WebKitWebContext*) {}

}  // namespace shell
