// The single-copy guard on POSIX: every copy holds a shared lock on <id>-si.lock for
// as long as Windows would keep its mutex handle open, so the guard exists while any
// copy holds it. A copy that gets the lock exclusively found nobody there: it is the
// running copy, turns its lock into a shared one at once and listens on the
// Unix-domain socket <id>-si.sock beside it, in a folder only the user can reach. A
// new copy that finds the guard taken connects to the socket and sends the same
// message a Windows copy would:
//
//   mark (u32, little-endian) | length (u32, little-endian) | length bytes
//
// and waits briefly for a one-byte answer. The kernel drops the locks of a copy that
// dies, so a socket left behind by a crash is replaced by the next start.
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "plataforma/sistema/archivo.h"
#include "plataforma/sistema/error.h"
#include "plataforma/sistema/guardia.h"
#include "plataforma/sistema/texto.h"

namespace sistema {

namespace {

constexpr std::size_t kCabecera = 8;
// How long a new copy waits for the running copy's answer, and how long the running
// copy gives a client to deliver its whole message.
constexpr int kEsperaMs = 2000;
// Connections waiting to be accepted.
constexpr int kCola = 16;
// When accepting fails for lack of descriptors, the listener rests this long.
constexpr guint kPausaMs = 1000;
// A copy deciding at the same moment holds the lock exclusively for an instant; this
// is how long a new copy waits for it to become shared.
constexpr int kEsperaCerrojoMs = 1000;

struct Conexion;

}  // namespace

struct Guardia::Objetos {
  int cerrojo = -1;
  int escucha = -1;
  guint fuente_escucha = 0;
  guint fuente_pausa = 0;
  std::string ruta_socket;
  std::shared_ptr<Receptor> receptor;
  std::set<Conexion*> pendientes;
  int conexion = -1;  // a handing-over copy's connection

  ~Objetos();
};

namespace {

struct Conexion {
  Guardia::Objetos* dueno = nullptr;
  int fd = -1;
  guint fuente = 0;
  guint reloj = 0;
  unsigned char cabecera[kCabecera]{};
  std::size_t en_cabecera = 0;
  std::uint32_t marca = 0;
  std::uint32_t largo = 0;
  std::string datos;
};

std::uint32_t leer_u32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void poner_u32(std::string& salida, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) salida += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void quitar_fuente(guint& fuente) {
  if (fuente != 0) g_source_remove(fuente);
  fuente = 0;
}

// Forgets a connection: its sources, its descriptor, its record.
void cerrar(Conexion* c) {
  quitar_fuente(c->fuente);
  quitar_fuente(c->reloj);
  if (c->fd >= 0) close(c->fd);
  c->dueno->pendientes.erase(c);
  delete c;
}

void descartar(Conexion* c, const std::string& motivo) {
  auto receptor = c->dueno->receptor;
  cerrar(c);
  if (receptor && receptor->al_descartar) receptor->al_descartar(motivo);
}

// A whole message: hand it over, then answer, as a Windows window procedure would.
void entregar(Conexion* c) {
  auto receptor = c->dueno->receptor;
  int fd = c->fd;
  c->fd = -1;
  std::uint32_t marca = c->marca;
  std::string datos = std::move(c->datos);
  cerrar(c);
  if (receptor && receptor->al_mensaje) receptor->al_mensaje(marca, datos);
  const char respuesta = 1;
  (void)send(fd, &respuesta, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  close(fd);
}

gboolean al_leer(gint, GIOCondition, gpointer dato) {
  auto* c = static_cast<Conexion*>(dato);
  char trozo[64 * 1024];
  for (;;) {
    ssize_t n;
    if (c->en_cabecera < kCabecera) {
      n = recv(c->fd, c->cabecera + c->en_cabecera, kCabecera - c->en_cabecera, 0);
    } else {
      std::size_t falta = c->largo - c->datos.size();
      n = recv(c->fd, trozo, falta < sizeof trozo ? falta : sizeof trozo, 0);
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return G_SOURCE_CONTINUE;
      c->fuente = 0;
      descartar(c, "read failed: " + texto_ultimo_error());
      return G_SOURCE_REMOVE;
    }
    if (n == 0) {
      c->fuente = 0;
      descartar(c, "the message was cut short");
      return G_SOURCE_REMOVE;
    }
    if (c->en_cabecera < kCabecera) {
      c->en_cabecera += static_cast<std::size_t>(n);
      if (c->en_cabecera < kCabecera) continue;
      c->marca = leer_u32(c->cabecera);
      c->largo = leer_u32(c->cabecera + 4);
      if (c->largo > kLimiteTraspaso) {
        c->fuente = 0;
        descartar(c, "the message is too large");
        return G_SOURCE_REMOVE;
      }
    } else {
      c->datos.append(trozo, static_cast<std::size_t>(n));
    }
    if (c->datos.size() == c->largo) {
      c->fuente = 0;
      entregar(c);
      return G_SOURCE_REMOVE;
    }
  }
}

gboolean al_vencer(gpointer dato) {
  auto* c = static_cast<Conexion*>(dato);
  c->reloj = 0;
  descartar(c, "the message took too long");
  return G_SOURCE_REMOVE;
}

gboolean al_aceptar(gint, GIOCondition, gpointer dato);

gboolean al_reanudar(gpointer dato) {
  auto* o = static_cast<Guardia::Objetos*>(dato);
  o->fuente_pausa = 0;
  o->fuente_escucha = g_unix_fd_add(o->escucha, G_IO_IN, al_aceptar, o);
  return G_SOURCE_REMOVE;
}

gboolean al_aceptar(gint, GIOCondition, gpointer dato) {
  auto* o = static_cast<Guardia::Objetos*>(dato);
  for (;;) {
    int fd = accept4(o->escucha, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return G_SOURCE_CONTINUE;
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors or memory: the pending connection would wake us at once
      // again, so rest instead of spinning.
      o->fuente_escucha = 0;
      o->fuente_pausa = g_timeout_add(kPausaMs, al_reanudar, o);
      return G_SOURCE_REMOVE;
    }
    ucred credencial{};
    socklen_t largo = sizeof credencial;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credencial, &largo) != 0 || credencial.uid != geteuid()) {
      close(fd);
      if (o->receptor && o->receptor->al_descartar) o->receptor->al_descartar("the client is not the user's");
      continue;
    }
    auto* c = new Conexion;
    c->dueno = o;
    c->fd = fd;
    o->pendientes.insert(c);
    c->fuente = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), al_leer, c);
    c->reloj = g_timeout_add(kEsperaMs, al_vencer, c);
  }
}

std::expected<sockaddr_un, std::string> direccion(const std::string& ruta) {
  sockaddr_un d{};
  d.sun_family = AF_UNIX;
  if (ruta.size() >= sizeof d.sun_path) return std::unexpected("the socket path is too long: " + ruta);
  std::memcpy(d.sun_path, ruta.c_str(), ruta.size() + 1);
  return d;
}

std::expected<void, std::string> escuchar(Guardia::Objetos& o) {
  auto d = direccion(o.ruta_socket);
  if (!d) return std::unexpected(d.error());
  // We hold the lock, so whatever sits at our name was left by a copy that is gone.
  if (unlink(o.ruta_socket.c_str()) != 0 && errno != ENOENT)
    return std::unexpected("cannot remove " + o.ruta_socket + ": " + texto_ultimo_error());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected("socket: " + texto_ultimo_error());
  // The node bind creates takes the socket's own mode, less the umask: owner only.
  if (fchmod(fd, 0600) != 0 || bind(fd, reinterpret_cast<sockaddr*>(&*d), sizeof *d) != 0 || listen(fd, kCola) != 0) {
    std::string error = texto_ultimo_error();
    close(fd);
    return std::unexpected("cannot listen on " + o.ruta_socket + ": " + error);
  }
  o.escucha = fd;
  o.fuente_escucha = g_unix_fd_add(fd, G_IO_IN, al_aceptar, &o);
  return {};
}

std::expected<int, std::string> conectar(const std::string& ruta) {
  struct stat st {};
  if (lstat(ruta.c_str(), &st) != 0) return std::unexpected("no socket to reach: " + texto_ultimo_error());
  if (!S_ISSOCK(st.st_mode)) return std::unexpected(ruta + " is not a socket");
  if (st.st_uid != geteuid()) return std::unexpected(ruta + " is not the user's");
  auto d = direccion(ruta);
  if (!d) return std::unexpected(d.error());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected("socket: " + texto_ultimo_error());
  // Non-blocking: a listener whose queue is full is not reachable either.
  if (connect(fd, reinterpret_cast<sockaddr*>(&*d), sizeof *d) != 0) {
    std::string error = texto_ultimo_error();
    close(fd);
    return std::unexpected("cannot connect: " + error);
  }
  ucred credencial{};
  socklen_t largo = sizeof credencial;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credencial, &largo) != 0 || credencial.uid != geteuid()) {
    close(fd);
    return std::unexpected("the running copy is not the user's");
  }
  return fd;
}

// A lock on the whole file that belongs to the open file, not to the process: it
// conflicts between two opens in one process, and going from exclusive to shared is
// atomic, which flock does not promise. Returns 0 or the error.
int bloquear(int fd, short tipo) {
  struct flock f {};
  f.l_type = tipo;
  f.l_whence = SEEK_SET;
  f.l_start = 0;
  f.l_len = 0;
  return fcntl(fd, F_OFD_SETLK, &f) == 0 ? 0 : errno;
}

bool ocupado(int error) { return error == EAGAIN || error == EACCES; }

// Where the guard lives without a session folder: the user's cache folder, which is
// where GLib puts the session's files then too. Under the home folder, so nobody else
// can take the name first, as anyone can in /tmp.
std::expected<std::filesystem::path, std::string> carpeta_cache() {
  if (const char* c = std::getenv("XDG_CACHE_HOME"); c != nullptr && c[0] == '/') return std::filesystem::path(c);
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') return std::filesystem::path(h) / ".cache";
  if (const passwd* pw = getpwuid(geteuid()); pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/')
    return std::filesystem::path(pw->pw_dir) / ".cache";
  return std::unexpected(std::string("no home folder for the guard"));
}

int restante_ms(std::chrono::steady_clock::time_point fin) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now()).count();
  return ms > 0 ? static_cast<int>(ms) : 0;
}

bool esperar(int fd, short eventos, std::chrono::steady_clock::time_point fin) {
  for (;;) {
    pollfd p{fd, eventos, 0};
    int r = poll(&p, 1, restante_ms(fin));
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

}  // namespace

Guardia::Objetos::~Objetos() {
  quitar_fuente(fuente_escucha);
  quitar_fuente(fuente_pausa);
  while (!pendientes.empty()) cerrar(*pendientes.begin());
  if (escucha >= 0) {
    close(escucha);
    unlink(ruta_socket.c_str());
  }
  // Closing the descriptor drops this copy's lock: once no copy holds one, the next
  // start becomes the running copy.
  if (cerrojo >= 0) close(cerrojo);
  if (conexion >= 0) close(conexion);
}

Guardia::Guardia() = default;
Guardia::Guardia(Papel papel, std::string detalle, std::unique_ptr<Objetos> objetos)
    : papel_(papel), detalle_(std::move(detalle)), objetos_(std::move(objetos)) {}
Guardia::Guardia(Guardia&&) noexcept = default;
Guardia& Guardia::operator=(Guardia&& otra) noexcept {
  if (this != &otra) {
    soltar();
    papel_ = otra.papel_;
    detalle_ = std::move(otra.detalle_);
    objetos_ = std::move(otra.objetos_);
  }
  return *this;
}
Guardia::~Guardia() { soltar(); }

void Guardia::soltar() { objetos_.reset(); }

void Guardia::traspasar(std::string_view texto) {
  if (!objetos_ || objetos_->conexion < 0) return;
  std::string mensaje;
  poner_u32(mensaje, kMarcaTraspaso);
  poner_u32(mensaje, static_cast<std::uint32_t>(texto.size() + 1));
  mensaje.append(texto);
  mensaje += '\0';
  int fd = objetos_->conexion;
  auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEsperaMs);
  std::size_t enviado = 0;
  while (enviado < mensaje.size()) {
    ssize_t n = send(fd, mensaje.data() + enviado, mensaje.size() - enviado, MSG_NOSIGNAL);
    if (n > 0) {
      enviado += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && esperar(fd, POLLOUT, fin)) {
      continue;
    } else {
      break;
    }
  }
  // Once sent, the message is the running copy's to handle even if it answers late.
  if (enviado == mensaje.size() && esperar(fd, POLLIN, fin)) {
    char respuesta;
    (void)recv(fd, &respuesta, 1, 0);
  }
  close(fd);
  objetos_->conexion = -1;
}

Guardia tomar_guardia(const std::string& identificador, Receptor receptor) {
  if (identificador.empty() || identificador.find('/') != std::string::npos)
    return Guardia(Papel::Ordinaria, "the identifier cannot name a file", nullptr);
  auto propia = carpeta_cache();
  if (!propia) return Guardia(Papel::Ordinaria, propia.error(), nullptr);
  auto carpeta = carpeta_guardia(std::getenv("XDG_RUNTIME_DIR"), *propia);
  if (!carpeta) return Guardia(Papel::Ordinaria, carpeta.error(), nullptr);
  std::string ruta_cerrojo = (*carpeta / (identificador + "-si.lock")).string();

  int cerrojo = open(ruta_cerrojo.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (cerrojo < 0) return Guardia(Papel::Ordinaria, "cannot open " + ruta_cerrojo + ": " + texto_ultimo_error(), nullptr);
  struct stat st {};
  if (fstat(cerrojo, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(cerrojo);
    return Guardia(Papel::Ordinaria, ruta_cerrojo + " is not a file of the user's", nullptr);
  }
  if ((st.st_mode & 077) != 0) fchmod(cerrojo, 0600);

  auto objetos = std::make_unique<Guardia::Objetos>();
  objetos->ruta_socket = (*carpeta / (identificador + "-si.sock")).string();
  int error = bloquear(cerrojo, F_WRLCK);
  if (error == 0) {
    // Shared from now on, like every other copy's: a copy that cannot reach this one
    // keeps the guard taken after this one lets go.
    (void)bloquear(cerrojo, F_RDLCK);
    objetos->cerrojo = cerrojo;
    objetos->receptor = std::make_shared<Receptor>(std::move(receptor));
    // Without a listener this copy still runs; later starts become ordinary copies.
    auto r = escuchar(*objetos);
    return Guardia(Papel::EnMarcha, r ? "" : r.error(), std::move(objetos));
  }
  // Taken: hold it too, as Windows keeps the mutex handle.
  auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEsperaCerrojoMs);
  if (ocupado(error)) {
    while ((error = bloquear(cerrojo, F_RDLCK)) != 0 && ocupado(error) && std::chrono::steady_clock::now() < fin)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (error != 0) {
    close(cerrojo);
    return Guardia(Papel::Ordinaria, "cannot lock " + ruta_cerrojo + ": " + texto_error(error), nullptr);
  }
  objetos->cerrojo = cerrojo;
  auto fd = conectar(objetos->ruta_socket);
  if (!fd) return Guardia(Papel::Ordinaria, fd.error(), std::move(objetos));
  objetos->conexion = *fd;
  return Guardia(Papel::Traspaso, "", std::move(objetos));
}

std::string carpeta_trabajo() {
  std::string buffer(4096, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) break;
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  if (reparar_utf8(buffer) != buffer) return {};
  return buffer;
}

std::vector<std::string> argumentos_proceso() {
  std::ifstream archivo("/proc/self/cmdline", std::ios::binary);
  std::string todo((std::istreambuf_iterator<char>(archivo)), std::istreambuf_iterator<char>());
  std::vector<std::string> salida;
  std::size_t inicio = 0;
  while (inicio < todo.size()) {
    std::size_t fin = todo.find('\0', inicio);
    if (fin == std::string::npos) fin = todo.size();
    salida.push_back(reparar_utf8(std::string_view(todo).substr(inicio, fin - inicio)));
    inicio = fin + 1;
  }
  return salida;
}

std::expected<std::filesystem::path, std::string> carpeta_guardia(const char* xdg, const std::filesystem::path& base) {
  uid_t yo = geteuid();
  struct stat st {};
  if (xdg != nullptr && xdg[0] == '/') {
    if (stat(xdg, &st) != 0) return std::unexpected(std::string("XDG_RUNTIME_DIR: ") + texto_ultimo_error());
    if (!S_ISDIR(st.st_mode) || st.st_uid != yo || (st.st_mode & 077) != 0)
      return std::unexpected(std::string("XDG_RUNTIME_DIR is not a private folder of the user's: ") + xdg);
    return std::filesystem::path(xdg);
  }
  if (auto r = crear_carpetas(base); !r) return std::unexpected("cannot create " + base.string() + ": " + r.error());
  std::filesystem::path propia = base / ("zelto-" + std::to_string(yo));
  if (mkdir(propia.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected("cannot create " + propia.string() + ": " + texto_ultimo_error());
  // lstat: a symbolic link at our name is not a folder of ours.
  if (lstat(propia.c_str(), &st) != 0) return std::unexpected(propia.string() + ": " + texto_ultimo_error());
  if (!S_ISDIR(st.st_mode) || st.st_uid != yo || (st.st_mode & 077) != 0)
    return std::unexpected(propia.string() + " is not a private folder of the user's");
  return propia;
}

}  // namespace sistema
