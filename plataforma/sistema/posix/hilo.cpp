/*
 * The pthread side of Hilo. crear_hilo hands a heap Arranque holding the body and the name to the
 * new thread, which takes ownership of it in correr, names itself and runs the body. unir joins
 * and soltar detaches; each takes the handle out of the Hilo first.
 */
#include <pthread.h>

#include <cstring>

#include "plataforma/sistema/error.h"
#include "plataforma/sistema/hilo.h"

namespace sistema {
namespace {

struct Arranque {
  std::function<void()> cuerpo;
  std::optional<std::string> nombre;
};

void* correr(void* dato) {
  // Taking ownership first frees the Arranque once the body returns.
  std::unique_ptr<Arranque> arranque(static_cast<Arranque*>(dato));
  if (arranque->nombre) {
    // Linux allows 15 characters and the terminator.
    std::string corto = arranque->nombre->substr(0, 15);
    pthread_setname_np(pthread_self(), corto.c_str());
  }
  arranque->cuerpo();
  return nullptr;
}

}  // namespace

std::expected<Hilo, std::string> crear_hilo(std::size_t pila, std::optional<std::string> nombre,
                                            std::function<void()> cuerpo) {
  pthread_attr_t atributos;
  if (int e = pthread_attr_init(&atributos); e != 0) return std::unexpected(texto_error(e));
  // A stack-size error stays in e, so pthread_create is skipped but the attributes are still
  // destroyed.
  int e = pthread_attr_setstacksize(&atributos, pila);
  pthread_t id{};
  auto* arranque = new Arranque{std::move(cuerpo), std::move(nombre)};
  if (e == 0) e = pthread_create(&id, &atributos, correr, arranque);
  pthread_attr_destroy(&atributos);
  // No thread started, so nobody else will free the Arranque.
  if (e != 0) {
    delete arranque;
    return std::unexpected(texto_error(e));
  }
  auto estado = std::make_unique<EstadoHilo>();
  estado->manejador = static_cast<std::uintptr_t>(id);
  return Hilo(std::move(estado));
}

std::expected<void, std::string> unir(Hilo hilo) {
  auto estado = hilo.soltar_estado();
  if (!estado) return std::unexpected(std::string("no thread to join"));
  if (int e = pthread_join(static_cast<pthread_t>(estado->manejador), nullptr); e != 0)
    return std::unexpected(texto_error(e));
  return {};
}

void soltar(Hilo hilo) {
  auto estado = hilo.soltar_estado();
  if (estado) pthread_detach(static_cast<pthread_t>(estado->manejador));
}

}  // namespace sistema
