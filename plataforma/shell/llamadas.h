#pragma once
// The answer to a call a page posts to the shell. The program registers no command
// and grants none, so every call is refused; both backends word it the same way.
#include <string>

#include "plataforma/shell/app.h"

namespace shell {

// `texto` cut to what a message or a trace line shows, never inside a UTF-8
// sequence, with "…" where it was cut.
std::string acortar(std::string texto);

// The refusal of a well-formed call that names `comando`, from the window `etiqueta`
// of `app` (null once the window's record is gone).
std::string rechazo_comando(const App* app, const std::string& etiqueta, const std::string& comando);

// The refusal of a message that is not a call; `descrito` is what the page sent.
std::string rechazo_mensaje(std::string descrito);

}  // namespace shell
