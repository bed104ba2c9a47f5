// Calls that pages post to the shell.
//
// A page calls a command with
//   window.webkit.messageHandlers.zelto.postMessage({cmd: "core:window|set_title", ...})
// and gets a promise. `cmd` is a text naming the command, as "<facility>|<command>"
// or as the bare command; any other members are the call's arguments. A call is
// looked up in the grants made from the capabilities; a refused call rejects the
// promise with "Command <cmd> not allowed by ACL", naming the command exactly as the
// page wrote it. A message that is not such an object is refused the same way,
// naming what the page sent (its JSON form, shortened).
//
// The program registers no command and grants none, so every call ends here.
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plataforma/shell/webkitgtk/gtk_interno.h"

namespace shell {
namespace {

constexpr const char* kManejador = "zelto";

// How much of a malformed message, or of a command in a trace line, is shown.
constexpr std::size_t kMaximoMostrado = 200;

std::string acortar(std::string texto) {
  if (texto.size() <= kMaximoMostrado) return texto;
  std::size_t corte = kMaximoMostrado;
  // Never cut a UTF-8 sequence in two.
  while (corte > 0 && (static_cast<unsigned char>(texto[corte]) & 0xC0) == 0x80) --corte;
  texto.resize(corte);
  return texto + "\u2026";
}

std::string tomar_texto(char* t) {
  std::string s = t != nullptr ? t : "";
  g_free(t);
  return s;
}

// What the page sent, for naming a message that is not a call.
std::string describir(JSCValue* valor) {
  std::string json = tomar_texto(jsc_value_to_json(valor, 0));
  if (json.empty()) {
    // Not representable as JSON (undefined, a BigInt): its string form.
    jsc_context_clear_exception(jsc_value_get_context(valor));
    json = tomar_texto(jsc_value_to_string(valor));
  }
  return acortar(std::move(json));
}

// The command a well-formed call names, if the message is one.
std::optional<std::string> comando_de(JSCValue* valor) {
  if (!jsc_value_is_object(valor) || jsc_value_is_array(valor) || !jsc_value_object_has_property(valor, "cmd"))
    return std::nullopt;
  JSCValue* cmd = jsc_value_object_get_property(valor, "cmd");
  std::optional<std::string> comando;
  if (jsc_value_is_string(cmd)) comando = tomar_texto(jsc_value_to_string(cmd));
  g_object_unref(cmd);
  return comando;
}

bool concedida(const Concesiones& c, const std::string& comando, const std::string& ventana) {
  auto nombra = [&](const std::map<std::string, std::vector<std::string>>& mapa) {
    auto it = mapa.find(comando);
    return it != mapa.end() && std::ranges::find(it->second, ventana) != it->second.end();
  };
  return nombra(c.permitidos) && !nombra(c.denegados);
}

gboolean al_recibir_llamada(WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* respuesta,
                            gpointer dato) {
  auto propia = static_cast<std::weak_ptr<VentanaGtk>*>(dato)->lock();
  std::string etiqueta = propia ? propia->ajustes.etiqueta : std::string();

  std::string error;
  if (auto comando = comando_de(valor)) {
    const auto* contexto = propia && propia->app.interno().contexto ? &*propia->app.interno().contexto : nullptr;
    if (contexto != nullptr && concedida(contexto->concesiones, *comando, etiqueta))
      // A grant would still find no command: the shell implements none for pages.
      error = "Command " + *comando + " not found";
    else
      error = "Command " + *comando + " not allowed by ACL";
  } else {
    error = "Command " + describir(valor) + " not allowed by ACL";
  }
  if (traza_activa()) trazar("llamada " + etiqueta + " rechazada: " + acortar(error));
  webkit_script_message_reply_return_error_message(respuesta, error.c_str());
  return TRUE;
}

}  // namespace

void conectar_llamadas(VentanaGtk& v) {
  std::string senal = std::string("script-message-with-reply-received::") + kManejador;
  g_signal_connect_data(v.contenido, senal.c_str(), G_CALLBACK(al_recibir_llamada),
                        new std::weak_ptr<VentanaGtk>(v.weak_from_this()),
                        [](gpointer dato, GClosure*) { delete static_cast<std::weak_ptr<VentanaGtk>*>(dato); },
                        GConnectFlags(0));
  // In the pages' own world, so that their scripts reach it.
  webkit_user_content_manager_register_script_message_handler_with_reply(v.contenido, kManejador, nullptr);
}

}  // namespace shell
