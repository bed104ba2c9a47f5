#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "plataforma/sistema/error.h"
#include "plataforma/sistema/proceso.h"

namespace sistema {
namespace {

Salida de_estado(int estado) {
  if (WIFSIGNALED(estado)) return Salida{.codigo = 0, .senal = WTERMSIG(estado)};
  return Salida{.codigo = static_cast<std::uint32_t>(WEXITSTATUS(estado)), .senal = std::nullopt};
}

// A source descriptor below 3 could be overwritten by another dup2 before its own
// turn; move it above the standard ones first.
std::expected<void, std::string> elevar(Manejador& m) {
  if (m.valor() >= 3) return {};
  int fd = ::fcntl(static_cast<int>(m.valor()), F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return std::unexpected(texto_ultimo_error());
  m = Manejador(fd);
  return {};
}

struct Acciones {
  posix_spawn_file_actions_t a;
  Acciones() { posix_spawn_file_actions_init(&a); }
  ~Acciones() { posix_spawn_file_actions_destroy(&a); }
};

struct Atributos {
  posix_spawnattr_t a;
  Atributos() { posix_spawnattr_init(&a); }
  ~Atributos() { posix_spawnattr_destroy(&a); }
};

}  // namespace

void Proceso::liberar() {
  // A pid holds nothing to close; an unreaped child stays a zombie until this
  // process ends, which is what letting it run means here.
  proceso_ = -1;
  hilo_ = -1;
  pid_ = 0;
  fin_.reset();
}

std::expected<Tuberia, std::string> crear_tuberia() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(texto_ultimo_error());
  return Tuberia{.lectura = Manejador(fds[0]), .escritura = Manejador(fds[1])};
}

std::expected<Proceso, std::string> lanzar(Orden orden) {
  for (Manejador* m : {&orden.entrada, &orden.salida, &orden.error})
    if (auto r = elevar(*m); !r) return std::unexpected(r.error());

  std::vector<std::string> argumentos;
  argumentos.push_back(orden.programa.native());
  for (const auto& a : orden.argumentos) argumentos.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argumentos) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<TextoNativo> entorno = entorno_con_cambios(orden.entorno);
  std::vector<char*> envp;
  for (auto& e : entorno) envp.push_back(e.data());
  envp.push_back(nullptr);

  // dup2 clears close-on-exec on the copies; closefrom drops whatever other code in
  // this process opened without close-on-exec, so the child holds exactly 0, 1 and 2.
  // A chdir that fails is reported by posix_spawn itself, which reaps that child.
  Acciones acciones;
  int e = posix_spawn_file_actions_adddup2(&acciones.a, static_cast<int>(orden.entrada.valor()), 0);
  if (e == 0) e = posix_spawn_file_actions_adddup2(&acciones.a, static_cast<int>(orden.salida.valor()), 1);
  if (e == 0) e = posix_spawn_file_actions_adddup2(&acciones.a, static_cast<int>(orden.error.valor()), 2);
  if (e == 0) e = posix_spawn_file_actions_addchdir_np(&acciones.a, orden.carpeta.c_str());
  if (e == 0) e = posix_spawn_file_actions_addclosefrom_np(&acciones.a, 3);

  // The calling thread's signal mask and any ignored signal would carry over to the
  // child; it starts with the defaults instead.
  Atributos atributos;
  sigset_t vacio;
  sigset_t todas;
  sigemptyset(&vacio);
  sigfillset(&todas);
  if (e == 0) e = posix_spawnattr_setsigmask(&atributos.a, &vacio);
  if (e == 0) e = posix_spawnattr_setsigdefault(&atributos.a, &todas);
  if (e == 0) e = posix_spawnattr_setflags(&atributos.a, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  if (e == 0) e = posix_spawn(&pid, orden.programa.c_str(), &acciones.a, &atributos.a, argv.data(), envp.data());
  if (e != 0) return std::unexpected(texto_error(static_cast<std::uint32_t>(e)));
  return Proceso(pid, -1, static_cast<std::uint32_t>(pid));
}

std::expected<std::optional<Salida>, std::string> consultar_salida(Proceso& proceso) {
  if (proceso.fin()) return proceso.fin();
  int estado = 0;
  pid_t r;
  do {
    r = ::waitpid(static_cast<pid_t>(proceso.pid()), &estado, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return std::unexpected(texto_ultimo_error());
  if (r == 0) return std::optional<Salida>();
  proceso.fin() = de_estado(estado);
  return proceso.fin();
}

std::expected<void, std::string> terminar(Proceso& proceso) {
  // Once reaped the pid may belong to someone else: never signal it again.
  if (proceso.fin()) return {};
  if (::kill(static_cast<pid_t>(proceso.pid()), SIGKILL) != 0) return std::unexpected(texto_ultimo_error());
  return {};
}

std::expected<Salida, std::string> esperar(Proceso& proceso) {
  if (proceso.fin()) return *proceso.fin();
  int estado = 0;
  pid_t r;
  do {
    r = ::waitpid(static_cast<pid_t>(proceso.pid()), &estado, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return std::unexpected(texto_ultimo_error());
  proceso.fin() = de_estado(estado);
  return *proceso.fin();
}

}  // namespace sistema
