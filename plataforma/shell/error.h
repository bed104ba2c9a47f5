#pragma once
#include <string>

namespace shell {

// A failure of the shell: its kind and a message. `depuracion` is the debug form
// that start-up failures print.
struct Error {
  std::string tipo;
  std::string mensaje;

  std::string depuracion() const { return tipo + "(\"" + mensaje + "\")"; }
  std::string descripcion() const { return mensaje; }
};

}  // namespace shell
