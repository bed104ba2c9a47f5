#include "src/supervisor/esperar.h"

// Windows processes end with exit codes only.
std::string nombre_senal(int) { return {}; }
