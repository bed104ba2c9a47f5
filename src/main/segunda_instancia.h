#pragma once
#include <string>
#include <vector>

#include "plataforma/shell/app.h"

// A second start handed over its folder and arguments: bring "principal" forward.
void al_segunda_instancia(const shell::App& app, std::vector<std::string> argumentos, std::string carpeta);
