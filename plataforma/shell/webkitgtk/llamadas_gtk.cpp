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
#include <memory>
#include <optional>
#include <string>

#include "plataforma/shell/llamadas.h"
#include "plataforma/shell/webkitgtk/gtk_interno.h"

namespace shell {
namespace {

constexpr const char* kManejador = "zelto";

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
  return json;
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

gboolean al_recibir_llamada(WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* respuesta,
                            gpointer dato) {
  auto propia = static_cast<std::weak_ptr<VentanaGtk>*>(dato)->lock();
  std::string etiqueta = propia ? propia->ajustes.etiqueta : std::string();

  auto comando = comando_de(valor);
  const std::string error = comando ? rechazo_comando(propia ? &propia->app : nullptr, etiqueta, *comando)
                                    : rechazo_mensaje(describir(valor));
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
