#pragma once
// The run events, in the shell's numbering (the variant's index).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace shell {

struct Salida {};

// The callback may ask to keep the loop running through `impedir`.
struct SalidaPedida {
  std::optional<int> codigo;  // absent when the user closed the last window
  std::shared_ptr<bool> impedida = std::make_shared<bool>(false);
  void impedir() const { *impedida = true; }
};

enum class TipoEventoVentana { CierrePedido, Destruida, Enfocada, Desenfocada, Redimensionada, Movida };

struct EventoVentana {
  std::string etiqueta;
  TipoEventoVentana tipo;
};

struct EventoWebview {
  std::string etiqueta;
  std::string descripcion;
};

struct Listo {};
struct Reanudado {};
struct EventosPrincipalesVaciados {};

struct EventoMenu {
  std::string identificador;
};

using Evento = std::variant<Salida, SalidaPedida, EventoVentana, EventoWebview, Listo, Reanudado,
                            EventosPrincipalesVaciados, EventoMenu>;

const char* nombre_evento(const Evento& evento);

}  // namespace shell
