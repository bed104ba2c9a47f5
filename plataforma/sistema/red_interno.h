#pragma once

namespace sistema {

// Starts Winsock 2.2 once per process, before the first socket; a failure is fatal.
// Does nothing on POSIX.
void iniciar_winsock();

}  // namespace sistema
