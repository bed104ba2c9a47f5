#pragma once
// The running panel server. Filled in with the launch.
struct Servidor {};
