#pragma once
// Helpers for the supervisor's tests: scratch folders, our stand-in interpreter laid
// out like the shipped one, environment changes and the process table.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/supervisor/rutas.h"
#include "tests/unidad/sistema/del_sistema.h"

namespace prueba {

// A scratch folder of its own, removed at the end.
class Carpeta {
public:
  Carpeta();
  ~Carpeta();
  Carpeta(const Carpeta&) = delete;
  Carpeta& operator=(const Carpeta&) = delete;
  const std::filesystem::path& ruta() const { return ruta_; }

private:
  std::filesystem::path ruta_;
};

// The stand-in interpreter built beside the test executable.
std::filesystem::path python_falso();

// `raiz` laid out as beside the executable: the stand-in as the interpreter, an empty
// "codigo", and "datos" (not created) as the data folder.
Rutas preparar_rutas(const std::filesystem::path& raiz);

// Sets (or, without a value, removes) a variable of this process.
void fijar_variable(const std::string& nombre, const std::optional<std::string>& valor);

// Whether `pid` is still in the process table (a zombie counts).
bool sigue_vivo(std::uint32_t pid);

// Child processes of this one still running (or, on POSIX, not reaped).
int hijos_vivos();

std::string leer(const std::filesystem::path& ruta);
void escribir(const std::filesystem::path& ruta, const std::string& texto);

// The values of the report lines "clave=..." in `texto`, in order.
std::vector<std::string> valores(const std::string& texto, const std::string& clave);

// How many lines of `texto` are exactly `linea`.
std::size_t lineas(const std::string& texto, const std::string& linea);

// Polls `condicion` every 20 ms until it holds or `plazo` has passed.
bool esperar_hasta(const std::function<bool()>& condicion, std::chrono::milliseconds plazo);

// The system error code at the end of a system error text, "(os error N)".
std::optional<std::uint32_t> codigo_de(const std::string& texto);


// `texto` as a JSON string literal, for texts with no control characters: quotes and
// backslashes escaped, nothing else.
std::string json(const std::string& texto);

}  // namespace prueba
