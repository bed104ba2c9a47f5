// WHATWG URL parsing: the basic URL parser (without state override) and the
// URL serializer, with the getters of the URL API that callers compare against.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace url {

class Url;

// Parses `entrada` (UTF-8; invalid sequences read as U+FFFD) against `base`,
// when given. std::nullopt is the parser's failure.
std::optional<Url> analizar(std::string_view entrada, const Url* base = nullptr);

class Url {
 public:
  // Scheme in lower case, without ":".
  const std::string& esquema() const { return esquema_; }
  // Serialised host; absent when the URL has none. An empty host is present.
  const std::optional<std::string>& anfitrion() const { return anfitrion_; }
  // Absent when the address names none or names the scheme's default port.
  std::optional<std::uint16_t> puerto() const { return puerto_; }
  const std::string& usuario() const { return usuario_; }
  const std::string& contrasena() const { return contrasena_; }
  // The serialised path, as the `pathname` getter gives it.
  const std::string& ruta() const { return ruta_; }
  bool ruta_opaca() const { return ruta_opaca_; }
  // Without the leading "?" / "#".
  const std::optional<std::string>& consulta() const { return consulta_; }
  const std::optional<std::string>& fragmento() const { return fragmento_; }
  // The whole address as text (the `href` getter).
  const std::string& serializacion() const { return serializacion_; }
  // ftp, file, http, https, ws, wss.
  bool especial() const { return tipo_ != Tipo::otro; }

  // The URL API's getters, for callers that compare with them.
  std::string texto_protocolo() const;  // protocol: scheme + ":"
  std::string texto_host() const;       // host: hostname, then ":" + port if any
  std::string texto_hostname() const;   // hostname: "" when there is no host
  std::string texto_puerto() const;     // port: "" or decimal
  std::string texto_busqueda() const;   // search: "" or "?" + query
  std::string texto_fragmento() const;  // hash: "" or "#" + fragment

  friend bool operator==(const Url& a, const Url& b) {
    return a.serializacion_ == b.serializacion_;
  }

 private:
  enum class Tipo : std::uint8_t { otro, ftp, file, http, https, ws, wss };

  friend class Analizador;

  std::string serializacion_;
  std::string esquema_;
  std::string usuario_;
  std::string contrasena_;
  std::optional<std::string> anfitrion_;
  std::optional<std::uint16_t> puerto_;
  // A list path is kept serialised: "" is the empty list and each segment
  // follows its own "/". An opaque path is kept as its text.
  std::string ruta_;
  std::optional<std::string> consulta_;
  std::optional<std::string> fragmento_;
  Tipo tipo_ = Tipo::otro;
  bool ruta_opaca_ = false;
};

}  // namespace url
