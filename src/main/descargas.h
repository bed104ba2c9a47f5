#pragma once
// Downloads: saved in the Downloads folder under a name that overwrites nothing,
// then shown selected in their folder.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "plataforma/shell/ventana.h"

struct Pendientes {
  std::mutex cerrojo;
  std::unordered_map<std::string, std::filesystem::path> rutas;  // address text -> chosen path
  // Every path given to a download that has not finished yet, also those whose
  // entry a later start of the same address replaced: the webview creates the
  // file some time after its name is chosen, so until then the disk cannot tell
  // that the name is taken. Held as clave_en_disco gives them.
  std::unordered_multiset<std::filesystem::path::string_type> en_curso;
};

// The download handler's captures. Its destructor releases the folder and its
// reference to `pendientes`; the last reference frees the map and what is left in it.
struct ContextoDescargas {
  std::optional<std::filesystem::path> descargas;
  std::shared_ptr<Pendientes> pendientes;
};

// The file name to use for a proposed destination: its last component when it
// has one that is valid text, otherwise "descarga".
std::filesystem::path nombre_descarga(const std::filesystem::path& propuesta);

// The first path in `carpeta` for the name of `propuesta` that `ocupada` does not
// claim: the name itself, then stem + " (n)" + suffix for n = 1, 2, ... A name longer
// than `largo_maximo` units of path text loses the end of its stem (the extension only
// when it alone does not fit), never in the middle of a character.
std::filesystem::path elegir_ruta(const std::filesystem::path& carpeta, const std::filesystem::path& propuesta,
                                  const std::function<bool(const std::filesystem::path&)>& ocupada,
                                  std::size_t largo_maximo);
// The same, with the longest name the file system takes in `carpeta`.
std::filesystem::path elegir_ruta(const std::filesystem::path& carpeta, const std::filesystem::path& propuesta,
                                  const std::function<bool(const std::filesystem::path&)>& ocupada);

// The longest file name, in units of path text (bytes of UTF-8 on POSIX, UTF-16 units
// on Windows), that a file in `carpeta` may have; on Windows also so that the whole
// path stays within MAX_PATH.
std::size_t largo_maximo_nombre(const std::filesystem::path& carpeta);

// A path in the form in which the file system tells names apart: on Windows without
// the trailing dots and spaces it drops, in upper case by the file system's own
// rules; on POSIX the path as it is.
std::filesystem::path::string_type clave_en_disco(const std::filesystem::path& ruta);

// Whether something is at `ruta`: what a link leads to, or the link itself when it
// leads nowhere. A state that cannot be read counts as free.
bool ocupada_en_disco(const std::filesystem::path& ruta);

using Revelar = std::function<void(const std::filesystem::path&)>;

// The handler's work, with the way of showing a finished file given.
bool atender_descarga(ContextoDescargas& contexto, shell::EventoDescarga& evento, const Revelar& revelar);

bool al_descargar(ContextoDescargas& contexto, const shell::Ventana& vista, shell::EventoDescarga& evento);
