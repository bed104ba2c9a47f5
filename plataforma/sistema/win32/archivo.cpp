#include <windows.h>

#include "plataforma/sistema/archivo.h"
#include "plataforma/sistema/error.h"

namespace sistema {
namespace {

bool es_carpeta(const std::filesystem::path& ruta) {
  DWORD a = GetFileAttributesW(ruta.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// One CreateDirectoryW; a folder that exists already (a drive root included, which
// may answer "access denied") counts as made.
DWORD crear_una(const std::filesystem::path& ruta) {
  if (CreateDirectoryW(ruta.c_str(), nullptr)) return ERROR_SUCCESS;
  DWORD e = GetLastError();
  if (es_carpeta(ruta)) return ERROR_SUCCESS;
  return e;
}

}  // namespace

void Manejador::cerrar() {
  if (valido()) CloseHandle(reinterpret_cast<HANDLE>(soltar()));
}

std::expected<void, std::string> comprobar_atributos(const std::filesystem::path& ruta) {
  // GetFileAttributesW describes a link itself; opening the target does not.
  // Backup semantics lets the same call open a folder.
  HANDLE h = CreateFileW(ruta.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(texto_ultimo_error());
  BY_HANDLE_FILE_INFORMATION datos{};
  BOOL ok = GetFileInformationByHandle(h, &datos);
  std::string texto = ok ? std::string() : texto_ultimo_error();
  CloseHandle(h);
  if (!ok) return std::unexpected(texto);
  return {};
}

std::expected<void, std::string> crear_carpetas(const std::filesystem::path& ruta) {
  DWORD e = crear_una(ruta);
  if (e == ERROR_PATH_NOT_FOUND) {
    std::filesystem::path padre = ruta.parent_path();
    if (!padre.empty() && padre != ruta) {
      if (auto r = crear_carpetas(padre); !r) return r;
      e = crear_una(ruta);
    }
  }
  if (e != ERROR_SUCCESS) return std::unexpected(texto_error(e));
  return {};
}

std::expected<Manejador, std::string> abrir_para_anadir(const std::filesystem::path& ruta) {
  // Without FILE_WRITE_DATA every write lands at the end of the file.
  constexpr DWORD kAcceso = FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA | READ_CONTROL | SYNCHRONIZE;
  HANDLE h = CreateFileW(ruta.c_str(), kAcceso, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(texto_ultimo_error());
  return Manejador(reinterpret_cast<std::intptr_t>(h));
}

std::expected<Manejador, std::string> duplicar(const Manejador& original) {
  HANDLE copia = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(original.valor()), GetCurrentProcess(), &copia,
                       0, FALSE, DUPLICATE_SAME_ACCESS))
    return std::unexpected(texto_ultimo_error());
  return Manejador(reinterpret_cast<std::intptr_t>(copia));
}

}  // namespace sistema
