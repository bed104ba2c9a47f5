/*
 * Hilo's constructors and moves; destruction detaches any thread still held.
 */
#include "plataforma/sistema/hilo.h"


namespace sistema {

Hilo::Hilo(std::unique_ptr<EstadoHilo> estado) : estado_(std::move(estado)) {}
Hilo::Hilo(Hilo&&) noexcept = default;
Hilo& Hilo::operator=(Hilo&&) noexcept = default;
Hilo::~Hilo() {
  // Moving *this empties estado_, so the parameter's own destructor finds nothing and does not
  // recurse.
  if (estado_) soltar(std::move(*this));
}

}  // namespace sistema
