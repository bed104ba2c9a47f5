#include "src/main/segunda_instancia.h"

#include "plataforma/shell/ventana.h"

void al_segunda_instancia(const shell::App& app, std::vector<std::string>, std::string) {
  // A second start only brings the window forward; its folder and arguments are not used.
  auto ventana = app.ventana("principal");
  if (!ventana) return;
  (void)ventana->restaurar();
  (void)ventana->enfocar();
}
