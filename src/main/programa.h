#pragma once
// The desktop shell's own code: the setup step and the handlers it attaches.
#include <cstdint>
#include <expected>

#include "plataforma/shell/app.h"
#include "plataforma/shell/eventos.h"
#include "plataforma/shell/ventana.h"

// The run-event callback: stops the server when the loop ends.
void al_evento(const shell::App& app, shell::Evento evento);

// The setup step: port, Downloads folder, the window "principal", the supervisor.
std::expected<void, shell::Error> al_preparar(const shell::App& app);

// 8790 when a listener can bind it on 127.0.0.1, else a port the system assigns,
// else 8790. Nothing listens once it returns.
std::uint16_t elegir_puerto();
