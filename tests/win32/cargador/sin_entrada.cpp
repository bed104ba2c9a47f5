// A DLL named like the runtime's that lacks its entry point.
#include <windows.h>

extern "C" __declspec(dllexport) int zelto_otra_cosa() { return 0; }
