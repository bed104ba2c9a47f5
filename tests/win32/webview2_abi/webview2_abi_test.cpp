// Pins our hand-written WebView2 declarations to the SDK's ABI. A wrong slot or IID
// passes every other test of ours, since the stand-in runtime reads the same
// declarations: so the numbers below are written down from the SDK's published
// slot map and IIDs, never computed from our header, and the header is checked
// against them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "plataforma/shell/win32/webview2_abi.h"

namespace {

// The vtable slot a pointer to a virtual member function names. GCC (the Itanium
// C++ ABI, which mingw-w64 uses) keeps it as 1 + the slot's byte offset.
template <class M>
long ranura(M metodo) {
  // Holds the raw bytes of a pointer to member function in the Itanium ABI layout: one word that
  // is either a function address or the marked vtable offset, then a this-adjustment.
  struct {
    // For a virtual it is the vtable byte offset plus one, so the low bit is set; a plain function
    // address is aligned and has it clear.
    std::uintptr_t ptr;
    // The byte amount added to the object pointer before the call; it is nonzero when the method
    // is reached through a base that is not at offset 0.
    std::ptrdiff_t ajuste;
  } r;
  // Makes the member pointer exactly two words wide, so the memcpy reads the whole value; a
  // different layout stops the build instead of yielding wrong slot numbers.
  static_assert(sizeof(metodo) == sizeof(r));
  // memcpy rather than a cast, because a member pointer cannot be converted to a struct.
  std::memcpy(&r, &metodo, sizeof r);
  // -1 can never match an expected slot, since all are 0 or more, so such a method fails its case
  // and the message names it.
  if ((r.ptr & 1) == 0 || r.ajuste != 0) return -1;  // not a virtual of the primary vtable
  // Example on 64-bit: slot 3 sits at byte offset 24, ptr is 25, and (25 - 1) / 8 = 3; on 32-bit
  // the same slot gives ptr 13 and (13 - 1) / 4 = 3.
  return static_cast<long>((r.ptr - 1) / sizeof(void*));
}

// One row of the slot table: the names are kept as text only to label a failure, and the two
// numbers are compared.
struct Caso {
  const char* interfaz;
  const char* metodo;
  long esperada;  // from the SDK
  // Worked out from our header by ranura when the table is built; -1 when the method is not a
  // plain virtual of the primary vtable.
  long declarada;
};

// Turns the interface and method into text for the message and takes &I::M; this only compiles for
// a name with one overload, which is why QueryInterface below needs the explicit cast to its
// (REFIID, void**) form.
#define RANURA(I, M, N) Caso{#I, #M, N, ranura(&I::M)}

// Slots 0 to 2 belong to IUnknown, so each interface's own methods start at 3, and a derived
// interface goes on numbering after its base: ICoreWebView2 ends at 60 and ICoreWebView2_2 starts
// at 61, ICoreWebView2Controller ends at 25 and Controller2 starts at 26.
TEST(Webview2Abi, CadaMetodoEnSuRanura) {
  // The expected numbers skip slots (Environment goes from 5 to 7), yet a method left out of the
  // header or added to it between two listed ones moves every later slot, so it shows up as a
  // wrong number on the next listed method.
  const Caso casos[] = {
      Caso{"IUnknown", "QueryInterface", 0,
           ranura(static_cast<HRESULT (STDMETHODCALLTYPE IUnknown::*)(REFIID, void**)>(&IUnknown::QueryInterface))},
      RANURA(IUnknown, AddRef, 1),
      RANURA(IUnknown, Release, 2),

      RANURA(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke, 3),
      RANURA(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke, 3),

      RANURA(ICoreWebView2Environment, CreateCoreWebView2Controller, 3),
      RANURA(ICoreWebView2Environment, CreateWebResourceResponse, 4),
      RANURA(ICoreWebView2Environment, get_BrowserVersionString, 5),
      RANURA(ICoreWebView2Environment, remove_NewBrowserVersionAvailable, 7),

      RANURA(ICoreWebView2EnvironmentOptions, get_AdditionalBrowserArguments, 3),
      RANURA(ICoreWebView2EnvironmentOptions, put_AdditionalBrowserArguments, 4),
      RANURA(ICoreWebView2EnvironmentOptions, get_Language, 5),
      RANURA(ICoreWebView2EnvironmentOptions, put_Language, 6),
      RANURA(ICoreWebView2EnvironmentOptions, get_TargetCompatibleBrowserVersion, 7),
      RANURA(ICoreWebView2EnvironmentOptions, put_TargetCompatibleBrowserVersion, 8),
      RANURA(ICoreWebView2EnvironmentOptions, get_AllowSingleSignOnUsingOSPrimaryAccount, 9),
      RANURA(ICoreWebView2EnvironmentOptions, put_AllowSingleSignOnUsingOSPrimaryAccount, 10),
      RANURA(ICoreWebView2EnvironmentOptions4, GetCustomSchemeRegistrations, 3),
      RANURA(ICoreWebView2EnvironmentOptions4, SetCustomSchemeRegistrations, 4),

      RANURA(ICoreWebView2CustomSchemeRegistration, get_SchemeName, 3),
      RANURA(ICoreWebView2CustomSchemeRegistration, get_TreatAsSecure, 4),
      RANURA(ICoreWebView2CustomSchemeRegistration, put_TreatAsSecure, 5),
      RANURA(ICoreWebView2CustomSchemeRegistration, GetAllowedOrigins, 6),
      RANURA(ICoreWebView2CustomSchemeRegistration, SetAllowedOrigins, 7),
      RANURA(ICoreWebView2CustomSchemeRegistration, get_HasAuthorityComponent, 8),
      RANURA(ICoreWebView2CustomSchemeRegistration, put_HasAuthorityComponent, 9),

      RANURA(ICoreWebView2Controller, get_IsVisible, 3),
      RANURA(ICoreWebView2Controller, put_IsVisible, 4),
      RANURA(ICoreWebView2Controller, get_Bounds, 5),
      RANURA(ICoreWebView2Controller, put_Bounds, 6),
      RANURA(ICoreWebView2Controller, SetBoundsAndZoomFactor, 11),
      RANURA(ICoreWebView2Controller, MoveFocus, 12),
      RANURA(ICoreWebView2Controller, get_ParentWindow, 21),
      RANURA(ICoreWebView2Controller, NotifyParentWindowPositionChanged, 23),
      RANURA(ICoreWebView2Controller, Close, 24),
      RANURA(ICoreWebView2Controller, get_CoreWebView2, 25),
      RANURA(ICoreWebView2Controller2, get_DefaultBackgroundColor, 26),
      RANURA(ICoreWebView2Controller2, put_DefaultBackgroundColor, 27),

      RANURA(ICoreWebView2Settings, get_IsScriptEnabled, 3),
      RANURA(ICoreWebView2Settings, put_IsWebMessageEnabled, 6),
      RANURA(ICoreWebView2Settings, get_AreDevToolsEnabled, 11),
      RANURA(ICoreWebView2Settings, put_AreDevToolsEnabled, 12),
      RANURA(ICoreWebView2Settings, put_IsBuiltInErrorPageEnabled, 20),

      RANURA(ICoreWebView2, get_Settings, 3),
      RANURA(ICoreWebView2, get_Source, 4),
      RANURA(ICoreWebView2, Navigate, 5),
      RANURA(ICoreWebView2, add_NavigationStarting, 7),
      RANURA(ICoreWebView2, remove_NavigationStarting, 8),
      RANURA(ICoreWebView2, add_ContentLoading, 9),
      RANURA(ICoreWebView2, remove_ContentLoading, 10),
      RANURA(ICoreWebView2, add_NavigationCompleted, 15),
      RANURA(ICoreWebView2, remove_NavigationCompleted, 16),
      RANURA(ICoreWebView2, add_FrameNavigationStarting, 17),
      RANURA(ICoreWebView2, add_ProcessFailed, 25),
      RANURA(ICoreWebView2, AddScriptToExecuteOnDocumentCreated, 27),
      RANURA(ICoreWebView2, RemoveScriptToExecuteOnDocumentCreated, 28),
      RANURA(ICoreWebView2, ExecuteScript, 29),
      RANURA(ICoreWebView2, PostWebMessageAsJson, 32),
      RANURA(ICoreWebView2, PostWebMessageAsString, 33),
      RANURA(ICoreWebView2, add_WebMessageReceived, 34),
      RANURA(ICoreWebView2, remove_WebMessageReceived, 35),
      RANURA(ICoreWebView2, get_BrowserProcessId, 37),
      RANURA(ICoreWebView2, Stop, 43),
      RANURA(ICoreWebView2, add_NewWindowRequested, 44),
      RANURA(ICoreWebView2, remove_NewWindowRequested, 45),
      RANURA(ICoreWebView2, get_DocumentTitle, 48),
      RANURA(ICoreWebView2, add_WebResourceRequested, 55),
      RANURA(ICoreWebView2, remove_WebResourceRequested, 56),
      RANURA(ICoreWebView2, AddWebResourceRequestedFilter, 57),
      RANURA(ICoreWebView2, RemoveWebResourceRequestedFilter, 58),
      RANURA(ICoreWebView2, add_WindowCloseRequested, 59),
      RANURA(ICoreWebView2, remove_WindowCloseRequested, 60),
      RANURA(ICoreWebView2_2, add_WebResourceResponseReceived, 61),
      RANURA(ICoreWebView2_2, get_Environment, 67),
      RANURA(ICoreWebView2_3, TrySuspend, 68),
      RANURA(ICoreWebView2_3, ClearVirtualHostNameToFolderMapping, 72),
      RANURA(ICoreWebView2_4, add_FrameCreated, 73),
      RANURA(ICoreWebView2_4, add_DownloadStarting, 75),
      RANURA(ICoreWebView2_4, remove_DownloadStarting, 76),

      RANURA(ICoreWebView2NavigationStartingEventHandler, Invoke, 3),
      RANURA(ICoreWebView2NavigationStartingEventArgs, get_Uri, 3),
      RANURA(ICoreWebView2NavigationStartingEventArgs, get_IsUserInitiated, 4),
      RANURA(ICoreWebView2NavigationStartingEventArgs, get_Cancel, 7),
      RANURA(ICoreWebView2NavigationStartingEventArgs, put_Cancel, 8),
      RANURA(ICoreWebView2NavigationStartingEventArgs, get_NavigationId, 9),
      RANURA(ICoreWebView2NavigationCompletedEventHandler, Invoke, 3),
      RANURA(ICoreWebView2NavigationCompletedEventArgs, get_IsSuccess, 3),
      RANURA(ICoreWebView2NavigationCompletedEventArgs, get_WebErrorStatus, 4),
      RANURA(ICoreWebView2NavigationCompletedEventArgs, get_NavigationId, 5),
      RANURA(ICoreWebView2ContentLoadingEventHandler, Invoke, 3),
      RANURA(ICoreWebView2ContentLoadingEventArgs, get_IsErrorPage, 3),
      RANURA(ICoreWebView2ContentLoadingEventArgs, get_NavigationId, 4),

      RANURA(ICoreWebView2NewWindowRequestedEventHandler, Invoke, 3),
      RANURA(ICoreWebView2NewWindowRequestedEventArgs, get_Uri, 3),
      RANURA(ICoreWebView2NewWindowRequestedEventArgs, put_NewWindow, 4),
      RANURA(ICoreWebView2NewWindowRequestedEventArgs, put_Handled, 6),
      RANURA(ICoreWebView2NewWindowRequestedEventArgs, get_Handled, 7),
      RANURA(ICoreWebView2NewWindowRequestedEventArgs, GetDeferral, 9),
      RANURA(ICoreWebView2NewWindowRequestedEventArgs, get_WindowFeatures, 10),
      RANURA(ICoreWebView2WindowFeatures, get_HasSize, 4),
      RANURA(ICoreWebView2WindowFeatures, get_Height, 7),
      RANURA(ICoreWebView2WindowFeatures, get_Width, 8),
      RANURA(ICoreWebView2WindowFeatures, get_ShouldDisplayScrollBars, 12),

      RANURA(ICoreWebView2WebResourceRequestedEventHandler, Invoke, 3),
      RANURA(ICoreWebView2WebResourceRequestedEventArgs, get_Request, 3),
      RANURA(ICoreWebView2WebResourceRequestedEventArgs, get_Response, 4),
      RANURA(ICoreWebView2WebResourceRequestedEventArgs, put_Response, 5),
      RANURA(ICoreWebView2WebResourceRequestedEventArgs, GetDeferral, 6),
      RANURA(ICoreWebView2WebResourceRequestedEventArgs, get_ResourceContext, 7),
      RANURA(ICoreWebView2WebResourceRequest, get_Uri, 3),
      RANURA(ICoreWebView2WebResourceRequest, get_Method, 5),
      RANURA(ICoreWebView2WebResourceRequest, get_Headers, 9),
      RANURA(ICoreWebView2WebResourceResponse, get_Content, 3),
      RANURA(ICoreWebView2WebResourceResponse, get_StatusCode, 6),
      RANURA(ICoreWebView2WebResourceResponse, put_ReasonPhrase, 9),
      RANURA(ICoreWebView2Deferral, Complete, 3),

      RANURA(ICoreWebView2DownloadStartingEventHandler, Invoke, 3),
      RANURA(ICoreWebView2DownloadStartingEventArgs, get_DownloadOperation, 3),
      RANURA(ICoreWebView2DownloadStartingEventArgs, get_Cancel, 4),
      RANURA(ICoreWebView2DownloadStartingEventArgs, put_Cancel, 5),
      RANURA(ICoreWebView2DownloadStartingEventArgs, get_ResultFilePath, 6),
      RANURA(ICoreWebView2DownloadStartingEventArgs, put_ResultFilePath, 7),
      RANURA(ICoreWebView2DownloadStartingEventArgs, get_Handled, 8),
      RANURA(ICoreWebView2DownloadStartingEventArgs, put_Handled, 9),
      RANURA(ICoreWebView2DownloadStartingEventArgs, GetDeferral, 10),
      RANURA(ICoreWebView2DownloadOperation, add_StateChanged, 7),
      RANURA(ICoreWebView2DownloadOperation, remove_StateChanged, 8),
      RANURA(ICoreWebView2DownloadOperation, get_Uri, 9),
      RANURA(ICoreWebView2DownloadOperation, get_ResultFilePath, 15),
      RANURA(ICoreWebView2DownloadOperation, get_State, 16),
      RANURA(ICoreWebView2DownloadOperation, get_InterruptReason, 17),
      RANURA(ICoreWebView2DownloadOperation, Cancel, 18),
      RANURA(ICoreWebView2DownloadOperation, get_CanResume, 21),
      RANURA(ICoreWebView2StateChangedEventHandler, Invoke, 3),

      RANURA(ICoreWebView2ExecuteScriptCompletedHandler, Invoke, 3),
      RANURA(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Invoke, 3),
      RANURA(ICoreWebView2WebMessageReceivedEventHandler, Invoke, 3),
      RANURA(ICoreWebView2WebMessageReceivedEventArgs, get_Source, 3),
      RANURA(ICoreWebView2WebMessageReceivedEventArgs, get_WebMessageAsJson, 4),
      RANURA(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString, 5),
  };
  // EXPECT rather than ASSERT, so a single run reports every wrong slot, each labelled
  // Interface::Method.
  for (const Caso& c : casos) EXPECT_EQ(c.declarada, c.esperada) << c.interfaz << "::" << c.metodo;
}

// Prints the IID in the same upper-case, brace-free shape as the expected strings: Data1 as 8 hex
// digits, Data2 and Data3 as 4 each, then the 8 bytes of Data4 split 2 and 6 by a hyphen; a field
// stored in the wrong byte order shows up as a different string.
std::string texto_iid(const IID& i) {
  // The text is 8+1+4+1+4+1+4+1+12 = 36 characters, and with the terminator it fits in 40.
  char b[40];
  // The cast makes the argument match %lX whatever integer type Data1 has.
  std::snprintf(b, sizeof b, "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", static_cast<unsigned long>(i.Data1),
                i.Data2, i.Data3, i.Data4[0], i.Data4[1], i.Data4[2], i.Data4[3], i.Data4[4], i.Data4[5], i.Data4[6],
                i.Data4[7]);
  return b;
}

// One row of the IID table: the SDK's text and the address of the IID object our header defines.
struct CasoIid {
  const char* nombre;
  const char* esperado;  // from the SDK
  // Points to the header's own IID object, so the test checks the bytes that QueryInterface calls
  // will compare against.
  const IID* declarado;
};

// Adds the prefix IID_ to the interface name, so every listed interface must have an IID_<name> in
// the header; if one is missing the build fails before the test runs.
#define IID_DE(I, T) CasoIid{#I, T, &IID_##I}

// The comparison is made as text, so a failure shows both IIDs in readable form next to the
// interface name.
TEST(Webview2Abi, CadaInterfazConSuIid) {
  const CasoIid casos[] = {
      IID_DE(ICoreWebView2Environment, "B96D755E-0319-4E92-A296-23436F46A1FC"),
      IID_DE(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, "4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D"),
      IID_DE(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, "6C4819F3-C9B7-4260-8127-C9F5BDE7F68C"),
      IID_DE(ICoreWebView2EnvironmentOptions, "2FDE08A8-1E9A-4766-8C05-95A9CEB9D1C5"),
      IID_DE(ICoreWebView2EnvironmentOptions4, "AC52D13F-0D38-475A-9DCA-876580D6793E"),
      IID_DE(ICoreWebView2CustomSchemeRegistration, "D60AC92C-37A6-4B26-A39E-95CFE59047BB"),
      IID_DE(ICoreWebView2Controller, "4D00C0D1-9434-4EB6-8078-8697A560334F"),
      IID_DE(ICoreWebView2Controller2, "C979903E-D4CA-4228-92EB-47EE3FA96EAB"),
      IID_DE(ICoreWebView2, "76ECEACB-0462-4D94-AC83-423A6793775E"),
      IID_DE(ICoreWebView2_2, "9E8F0CF8-E670-4B5E-B2BC-73E061E3184C"),
      IID_DE(ICoreWebView2_3, "A0D6DF20-3B92-416D-AA0C-437A9C727857"),
      IID_DE(ICoreWebView2_4, "20D02D59-6DF2-42DC-BD06-F98A694B1302"),
      IID_DE(ICoreWebView2Settings, "E562E4F0-D7FA-43AC-8D71-C05150499F00"),
      IID_DE(ICoreWebView2NavigationStartingEventHandler, "9ADBE429-F36D-432B-9DDC-F8881FBD76E3"),
      IID_DE(ICoreWebView2NavigationStartingEventArgs, "5B495469-E119-438A-9B18-7604F25F2E49"),
      IID_DE(ICoreWebView2NavigationCompletedEventHandler, "D33A35BF-1C49-4F98-93AB-006E0533FE1C"),
      IID_DE(ICoreWebView2NavigationCompletedEventArgs, "30D68B7D-20D9-4752-A9CA-EC8448FBB5C1"),
      IID_DE(ICoreWebView2ContentLoadingEventHandler, "364471E7-F2BE-4910-BDBA-D72077D51C4B"),
      IID_DE(ICoreWebView2ContentLoadingEventArgs, "0C8A1275-9B6B-4901-87AD-70DF25BAFA6E"),
      IID_DE(ICoreWebView2NewWindowRequestedEventHandler, "D4C185FE-C81C-4989-97AF-2D3FA7AB5651"),
      IID_DE(ICoreWebView2NewWindowRequestedEventArgs, "34ACB11C-FC37-4418-9132-F9C21D1EAFB9"),
      IID_DE(ICoreWebView2WindowFeatures, "5EAF559F-B46E-4397-8860-E422F287FF1E"),
      IID_DE(ICoreWebView2WebResourceRequestedEventHandler, "AB00B74C-15F1-4646-80E8-E76341D25D71"),
      IID_DE(ICoreWebView2WebResourceRequestedEventArgs, "453E667F-12C7-49D4-BE6D-DDBE7956F57A"),
      IID_DE(ICoreWebView2WebResourceRequest, "97055CD4-512C-4264-8B5F-E3F446CEA6A5"),
      IID_DE(ICoreWebView2WebResourceResponse, "AAFCC94F-FA27-48FD-97DF-830EF75AAEC9"),
      IID_DE(ICoreWebView2Deferral, "C10E7F7B-B585-46F0-A623-8BEFBF3E4EE0"),
      IID_DE(ICoreWebView2DownloadStartingEventHandler, "EFEDC989-C396-41CA-83F7-07F845A55724"),
      IID_DE(ICoreWebView2DownloadStartingEventArgs, "E99BBE21-43E9-4544-A732-282764EAFA60"),
      IID_DE(ICoreWebView2DownloadOperation, "3D6B6CF2-AFE1-44C7-A995-C65117714336"),
      IID_DE(ICoreWebView2StateChangedEventHandler, "81336594-7EDE-4BA9-BF71-ACF0A95B58DD"),
      IID_DE(ICoreWebView2ExecuteScriptCompletedHandler, "49511172-CC67-4BCA-9923-137112F4C4CC"),
      IID_DE(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
             "B99369F3-9B11-47B5-BC6F-8E7895FCEA17"),
      IID_DE(ICoreWebView2WebMessageReceivedEventHandler, "57213F19-00E6-49FA-8E07-898EA01ECBD2"),
      IID_DE(ICoreWebView2WebMessageReceivedEventArgs, "0F99A40C-E962-4207-9E92-E3D542EFF849"),
  };
  // Each row is checked on its own and labelled with the interface name, so every wrong IID shows
  // up in one run.
  for (const CasoIid& c : casos) EXPECT_EQ(texto_iid(*c.declarado), c.esperado) << c.nombre;
}

// These types cross the interfaces by value or as enum values, so their size and field order must
// match the SDK's for the runtime to read arguments and results correctly.
TEST(Webview2Abi, TamanosDeLosTiposPasadosPorValor) {
  // Four bytes with A, R and B at 0, 1 and 3 leaves only offset 2 for the one remaining channel,
  // so its order is pinned as well.
  EXPECT_EQ(sizeof(COREWEBVIEW2_COLOR), 4u);
  EXPECT_EQ(offsetof(COREWEBVIEW2_COLOR, A), 0u);
  EXPECT_EQ(offsetof(COREWEBVIEW2_COLOR, R), 1u);
  EXPECT_EQ(offsetof(COREWEBVIEW2_COLOR, B), 3u);
  // The token that each add_ method hands back and each remove_ method takes again.
  EXPECT_EQ(sizeof(EventRegistrationToken), 8u);
  // Four 32-bit edges, as used by get_Bounds and put_Bounds.
  EXPECT_EQ(sizeof(RECT), 16u);
  // An enum's size can change with compiler options, so the two enum types passed to and from the
  // runtime are held at 4 bytes.
  EXPECT_EQ(sizeof(COREWEBVIEW2_DOWNLOAD_STATE), 4u);
  EXPECT_EQ(sizeof(COREWEBVIEW2_WEB_RESOURCE_CONTEXT), 4u);
  // Enumerator values the runtime reports as plain numbers; a different value here would make the
  // shell read one state as another.
  EXPECT_EQ(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED, 2);
  EXPECT_EQ(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, 1);
  // The status compared against the error value a navigation reports, so its number must match the
  // SDK's.
  EXPECT_EQ(COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 14);
}

}  // namespace
