#pragma once
// The single-copy guard, the shell's plugin: the first copy runs, a later one hands
// its working folder and arguments to it and ends with exit code 0.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plataforma/shell/app.h"

namespace shell {

// Called on the running copy's UI thread for each hand-over received.
using AlSegundaInstancia = std::function<void(const App&, std::vector<std::string> argumentos, std::string carpeta)>;

// The guard for the application identifier of the shell's configuration.
std::unique_ptr<Plugin> guardia_instancia(AlSegundaInstancia al_segunda_instancia);

struct Traspaso {
  std::string carpeta;
  std::vector<std::string> argumentos;
};

// The hand-over text: the folder, "|", the arguments joined by "|". Nothing is
// escaped; the zero byte that ends it is added by whoever sends it.
std::string componer_traspaso(std::string_view carpeta, const std::vector<std::string>& argumentos);

// Reads a message received: nothing unless it carries the hand-over mark and fits
// the size limit. The text ends at the first zero byte; invalid UTF-8 becomes U+FFFD;
// the folder comes before the first "|" (the whole text without one), the arguments
// after it, split at every further "|", empty pieces included.
std::optional<Traspaso> leer_traspaso(std::uint64_t marca, std::string_view datos);

}  // namespace shell
