#pragma once
// The embedded asset table: pages kept Brotli-compressed in the executable.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct EntradaRecurso {
  std::string_view clave;  // "/" + the path inside the pages folder
  std::span<const std::uint8_t> comprimido;
};

// Refers to static data; copies are cheap and share the bytes.
class Recursos {
public:
  Recursos() = default;
  explicit Recursos(std::span<const EntradaRecurso> entradas) : entradas_(entradas) {}

  // The page's bytes, decompressed anew on every call; absent for an unknown key or
  // a stream that does not decode.
  std::optional<std::vector<std::uint8_t>> get(std::string_view clave) const;

  std::span<const EntradaRecurso> list() const { return entradas_; }

  // Content-security-policy hashes for a page: this program has none.
  std::vector<std::string> hashes(std::string_view) const { return {}; }

private:
  std::span<const EntradaRecurso> entradas_;
};

}  // namespace shell
