// The shell's own dialog for a missing WebView2 runtime: the message, a link to the
// runtime's download page that opens in the default browser, and OK.
#include <windows.h>
#include <commctrl.h>

#include <vector>

#include "plataforma/shell/win32/win32_interno.h"
#include "plataforma/sistema/abrir.h"

namespace shell {
namespace {

constexpr const wchar_t* kTitulo = L"WebView2 Runtime";
constexpr const wchar_t* kTexto = L"Could not find the WebView2 Runtime.";
constexpr const wchar_t* kEnlace =
    L"<a href=\"https://developer.microsoft.com/microsoft-edge/webview2#download-section\">"
    L"Download the WebView2 Runtime</a>";
// The link's id is what al_mensaje checks in WM_NOTIFY, so the link item must be built with
// kIdEnlace; the text's id is only used in the template.
constexpr WORD kIdTexto = 100;
constexpr WORD kIdEnlace = 101;

// An in-memory dialog template, built item by item.
class Plantilla {
public:
  // Writes the DLGTEMPLATE header in its fixed order: style, no extended style, the item count
  // (which must equal the number of elemento calls that follow, three below), position 0,0 left to
  // DS_CENTER, size in dialog units, then menu, class and title, and, because DS_SETFONT is set,
  // point size and face name.
  Plantilla(const wchar_t* titulo, short ancho, short alto, WORD elementos) {
    palabra_doble(DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    palabra_doble(0);
    palabra(elementos);
    palabra(0);
    palabra(0);
    palabra(static_cast<WORD>(ancho));
    palabra(static_cast<WORD>(alto));
    palabra(0);  // no menu
    palabra(0);  // the default class
    texto(titulo);
    palabra(9);
    texto(L"Segoe UI");
  }
  void elemento(DWORD estilo, short x, short y, short ancho, short alto, WORD id, const wchar_t* clase, WORD atomo,
                const wchar_t* titulo) {
    while (datos_.size() % 2 != 0) datos_.push_back(0);  // items start on a DWORD
    palabra_doble(estilo | WS_CHILD | WS_VISIBLE);
    palabra_doble(0);
    palabra(static_cast<WORD>(x));
    palabra(static_cast<WORD>(y));
    palabra(static_cast<WORD>(ancho));
    palabra(static_cast<WORD>(alto));
    palabra(id);
    // A non-null class is written as a name; otherwise 0xFFFF followed by `atomo` selects a
    // predefined class by atom.
    if (clase != nullptr) {
      texto(clase);
    } else {
      palabra(0xFFFF);
      palabra(atomo);
    }
    texto(titulo);
    palabra(0);  // no creation data
  }
  // Valid only while this Plantilla lives and no more items are added, since push_back may
  // reallocate the vector.
  const DLGTEMPLATE* plantilla() const { return reinterpret_cast<const DLGTEMPLATE*>(datos_.data()); }

private:
  void palabra(WORD w) { datos_.push_back(w); }
  void palabra_doble(DWORD d) {
    palabra(LOWORD(d));
    palabra(HIWORD(d));
  }
  // Strings go in as UTF-16 code units followed by a zero word.
  void texto(const wchar_t* t) {
    for (; *t != L'\0'; ++t) palabra(static_cast<WORD>(*t));
    palabra(0);
  }
  std::vector<WORD> datos_;
};

INT_PTR CALLBACK al_mensaje(HWND dialogo, UINT mensaje, WPARAM w, LPARAM l) {
  switch (mensaje) {
    case WM_INITDIALOG:
      // Returning TRUE lets the system put the focus on the first tab stop.
      SetForegroundWindow(dialogo);
      return TRUE;
    case WM_NOTIFY: {
      auto* aviso = reinterpret_cast<NMHDR*>(l);
      // Both a mouse click and Enter on the focused link open the address the link's href put in
      // szUrl.
      if (aviso->idFrom == kIdEnlace && (aviso->code == NM_CLICK || aviso->code == NM_RETURN)) {
        const auto* enlace = reinterpret_cast<NMLINK*>(l);
        std::string direccion = estrecho(enlace->item.szUrl);
        if (traza_activa()) trazar("webview enlace " + direccion);
        (void)sistema::abrir_con_sistema(direccion);
        return TRUE;
      }
      break;
    }
    case WM_COMMAND:
      // IDCANCEL comes from Escape or the caption's close box, so every way out ends the dialog
      // the same way.
      if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) {
        EndDialog(dialogo, LOWORD(w));
        return TRUE;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace

void mostrar_falta_de_runtime() {
  // The link item uses the SysLink class, which only exists once ICC_LINK_CLASS is registered;
  // without it the dialog cannot be created.
  INITCOMMONCONTROLSEX controles{sizeof controles, ICC_LINK_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controles);
  Plantilla p(kTitulo, 220, 66, 3);
  p.elemento(SS_LEFT, 10, 10, 200, 10, kIdTexto, nullptr, 0x0082, kTexto);
  p.elemento(WS_TABSTOP, 10, 26, 200, 10, kIdEnlace, L"SysLink", 0, kEnlace);
  p.elemento(BS_DEFPUSHBUTTON | WS_TABSTOP, 160, 44, 50, 14, IDOK, nullptr, 0x0080, L"OK");
  // Modal with no owner: this call blocks until EndDialog runs in al_mensaje.
  DialogBoxIndirectParamW(GetModuleHandleW(nullptr), p.plantilla(), nullptr, al_mensaje, 0);
}

}  // namespace shell
