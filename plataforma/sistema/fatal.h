#pragma once
// The fatal exit: no destructor, exit handler or clean-up runs after it.
#include <string_view>

namespace sistema {

// Writes `texto` and a line break to standard error, then ends the process at once
// (fast fail with code 7 on Windows, abort on POSIX).
[[noreturn]] void fatal(std::string_view texto);

}  // namespace sistema
