/*
 * Converts UTF-8 text to native wide text, reads one environment variable, and builds the sorted
 * entry list for a child process's environment block. entorno_con_cambios copies the current
 * block, drops each entry whose name is set or removed by the changes, then appends the set pairs
 * as "name=value". Every name comparison goes through comparar, so "Path" and "PATH" count as the
 * same variable both when filtering and when sorting.
 */
#include <windows.h>

#include <algorithm>

#include "plataforma/sistema/entorno.h"
#include "plataforma/sistema/texto.h"

namespace sistema {
namespace {

// Searching from index 1 keeps a leading '=' inside the name: "=C:=C:\dir" gives "=C:", "PATH=x"
// gives "PATH", and an entry with no later '=' is all name.
std::wstring_view nombre_de(std::wstring_view entrada) {
  // "=C:=C:\dir" entries have a name that begins with '='.
  return entrada.substr(0, entrada.find(L'=', 1));
}

// Ordinal comparison with case ignored (the TRUE argument); the answer is CSTR_LESS_THAN,
// CSTR_EQUAL or CSTR_GREATER_THAN, never a plain sign.
int comparar(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE);
}

}  // namespace

TextoNativo nativo(std::string_view texto) {
  std::u16string ancho = utf16_de_utf8(texto);
  return TextoNativo(ancho.begin(), ancho.end());
}

std::optional<TextoNativo> leer_variable(std::string_view nombre) {
  TextoNativo n = nativo(nombre);
  std::wstring valor(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD r = GetEnvironmentVariableW(n.c_str(), valor.data(), static_cast<DWORD>(valor.size()));
    if (r == 0) {
      // An empty value answers 0 without an error.
      if (GetLastError() == ERROR_SUCCESS) return TextoNativo();
      return std::nullopt;
    }
    // A fitting value makes r its length without the terminator, so r < size means done; otherwise
    // r is the size needed including the terminator, and the loop retries with exactly that size.
    if (r < valor.size()) {
      valor.resize(r);
      return valor;
    }
    valor.resize(r);
  }
}

std::vector<TextoNativo> entorno_con_cambios(const CambiosEntorno& cambios) {
  std::vector<TextoNativo> fijar_nombres;
  std::vector<TextoNativo> quitar_nombres;
  for (const auto& f : cambios.fijar) fijar_nombres.push_back(nativo(f.first));
  for (const auto& q : cambios.quitar) quitar_nombres.push_back(nativo(q));
  auto igual = [](std::wstring_view a) { return [a](const TextoNativo& b) { return comparar(a, b) == CSTR_EQUAL; }; };
  auto cambiada = [&](std::wstring_view nombre) {
    return std::any_of(fijar_nombres.begin(), fijar_nombres.end(), igual(nombre)) ||
           std::any_of(quitar_nombres.begin(), quitar_nombres.end(), igual(nombre));
  };

  std::vector<TextoNativo> entradas;
  if (wchar_t* bloque = GetEnvironmentStringsW()) {
    for (const wchar_t* p = bloque; *p != L'\0';) {
      std::wstring_view entrada(p);
      // Changed names are dropped here, so a set variable appears once, with its new value, and a
      // removed one not at all.
      if (!cambiada(nombre_de(entrada))) entradas.emplace_back(entrada);
      p += entrada.size() + 1;
    }
    FreeEnvironmentStringsW(bloque);
  }
  for (std::size_t i = 0; i < cambios.fijar.size(); ++i)
    entradas.push_back(fijar_nombres[i] + L"=" + cambios.fijar[i].second);
  // A child's block is sorted by name, without regard to case or locale.
  std::stable_sort(entradas.begin(), entradas.end(), [](const TextoNativo& a, const TextoNativo& b) {
    return comparar(nombre_de(a), nombre_de(b)) == CSTR_LESS_THAN;
  });
  return entradas;
}

}  // namespace sistema
