#include <algorithm>

#include "plataforma/sistema/red.h"

namespace sistema {
namespace {

// 127.0.0.1 itself, or the IPv4 wildcard; ::1 and the IPv6 wildcard are other
// listeners (one bound to :: for both families cannot share the port with ours).
bool alcanzable(const Escuchante& e) {
  constexpr std::array<std::uint8_t, 12> kMapeada = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (!std::equal(kMapeada.begin(), kMapeada.end(), e.direccion.begin())) return false;
  const auto* v4 = e.direccion.data() + 12;
  const bool bucle = v4[0] == 127 && v4[1] == 0 && v4[2] == 0 && v4[3] == 1;
  const bool todas = v4[0] == 0 && v4[1] == 0 && v4[2] == 0 && v4[3] == 0;
  return bucle || todas;
}

}  // namespace

bool solo_escucha_el_proceso(const std::vector<Escuchante>& lista, std::uint16_t puerto) {
  bool alguno = false;
  for (const auto& e : lista) {
    if (e.puerto != puerto || !alcanzable(e)) continue;
    if (e.del_proceso == false) return false;
    alguno = true;
  }
  return alguno;
}

}  // namespace sistema
