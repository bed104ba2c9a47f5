#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "plataforma/sistema/archivo.h"
#include "plataforma/sistema/error.h"

namespace sistema {
namespace {

bool es_carpeta(const std::filesystem::path& ruta) {
  struct stat datos{};
  return ::stat(ruta.c_str(), &datos) == 0 && S_ISDIR(datos.st_mode);
}

// One mkdir, for the user alone; an existing folder (or a link to one) counts as made
// and keeps its own mode.
int crear_una(const std::filesystem::path& ruta) {
  if (::mkdir(ruta.c_str(), 0700) == 0) return 0;
  int e = errno;
  if (e == EEXIST && es_carpeta(ruta)) return 0;
  return e;
}

}  // namespace

void Manejador::cerrar() {
  // Linux releases the descriptor even when close reports EINTR: never retry.
  if (valido()) ::close(static_cast<int>(soltar()));
}

std::expected<void, std::string> comprobar_atributos(const std::filesystem::path& ruta) {
  struct stat datos{};
  if (::stat(ruta.c_str(), &datos) != 0) return std::unexpected(texto_ultimo_error());
  return {};
}

std::expected<void, std::string> crear_carpetas(const std::filesystem::path& ruta) {
  int e = crear_una(ruta);
  if (e == ENOENT) {
    std::filesystem::path padre = ruta.parent_path();
    if (!padre.empty() && padre != ruta) {
      if (auto r = crear_carpetas(padre); !r) return r;
      e = crear_una(ruta);
    }
  }
  if (e != 0) return std::unexpected(texto_error(static_cast<std::uint32_t>(e)));
  return {};
}

std::expected<Manejador, std::string> abrir_para_anadir(const std::filesystem::path& ruta) {
  // Non-blocking, so that a FIFO at the path cannot hold the open for ever; what is not
  // a regular file (a FIFO someone reads, a device, a socket) is refused with the
  // answer open itself gives for a FIFO nobody reads.
  int fd = ::open(ruta.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0) return std::unexpected(texto_ultimo_error());
  Manejador log(fd);
  struct stat datos{};
  if (::fstat(fd, &datos) != 0) return std::unexpected(texto_ultimo_error());
  if (!S_ISREG(datos.st_mode)) return std::unexpected(texto_error(ENXIO));
  // The child writes through this same open file: it gets it blocking, as usual.
  int banderas = ::fcntl(fd, F_GETFL);
  if (banderas < 0 || ::fcntl(fd, F_SETFL, banderas & ~O_NONBLOCK) != 0) return std::unexpected(texto_ultimo_error());
  return log;
}

std::expected<Manejador, std::string> duplicar(const Manejador& original) {
  int fd = ::fcntl(static_cast<int>(original.valor()), F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return std::unexpected(texto_ultimo_error());
  return Manejador(fd);
}

}  // namespace sistema
