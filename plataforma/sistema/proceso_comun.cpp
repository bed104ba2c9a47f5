/*
 * Moves a Proceso's handles, pid and recorded end into another object, and resets the source to
 * the default values so that its own destructor releases nothing.
 */
#include "plataforma/sistema/proceso.h"

namespace sistema {

Proceso::Proceso(Proceso&& otro) noexcept
    : proceso_(otro.proceso_), hilo_(otro.hilo_), pid_(otro.pid_), fin_(std::move(otro.fin_)) {
  otro.proceso_ = -1;
  otro.hilo_ = -1;
  otro.pid_ = 0;
  otro.fin_.reset();
}

Proceso& Proceso::operator=(Proceso&& otro) noexcept {
  if (this != &otro) {
    // Drops whatever this object held before taking over the other's.
    liberar();
    proceso_ = otro.proceso_;
    hilo_ = otro.hilo_;
    pid_ = otro.pid_;
    fin_ = std::move(otro.fin_);
    otro.proceso_ = -1;
    otro.hilo_ = -1;
    otro.pid_ = 0;
    otro.fin_.reset();
  }
  return *this;
}

}  // namespace sistema
