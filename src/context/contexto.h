#pragma once
// The application context: everything the shell is built from, fixed at build time.
#include "plataforma/shell/contexto.h"

// The pages folder, embedded Brotli-compressed when the program is built.
shell::Recursos recursos_embebidos();

// Builds the context from the asset table; runs on the context thread.
shell::Contexto generar_contexto(shell::Recursos recursos);

// The whole body of the context thread.
shell::Contexto hilo_contexto(shell::Recursos recursos);
