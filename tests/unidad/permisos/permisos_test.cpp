// The permission tables of the built-in facilities, checked against a table of their
// own written out below as data: every facility's commands and its default set in
// stored order. Nothing here is derived from the code under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/context/contexto.h"
#include "src/context/permisos.h"

namespace {

using Tablas = std::map<std::string, shell::TablaPermisos>;

struct Esperada {
  std::string clave;
  std::vector<std::string> por_defecto;  // stored order
  std::vector<std::string> comandos;     // alphabetical
};

// "toolkit_version" is the shell's own version query.
const std::vector<Esperada> esperadas = {
    {"core",
     {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
      "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
      "core:tray:default"},
     {}},
    {"core:app",
     {"allow-version", "allow-name", "allow-toolkit-version", "allow-identifier", "allow-bundle-type",
      "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"},
     {"app_hide", "app_show", "bundle_type", "default_window_icon", "exit",
      "fetch_data_store_identifiers", "identifier", "name", "register_listener", "remove_data_store",
      "remove_listener", "set_app_theme", "set_dock_visibility", "supports_multiple_windows",
      "toolkit_version", "version"}},
    {"core:event",
     {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"},
     {"emit", "emit_to", "listen", "unlisten"}},
    {"core:image",
     {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"},
     {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"core:menu",
     {"allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove", "allow-remove-at",
      "allow-items", "allow-get", "allow-popup", "allow-create-default", "allow-set-as-app-menu",
      "allow-set-as-window-menu", "allow-text", "allow-set-text", "allow-is-enabled",
      "allow-set-enabled", "allow-set-accelerator", "allow-set-as-windows-menu-for-nsapp",
      "allow-set-as-help-menu-for-nsapp", "allow-is-checked", "allow-set-checked", "allow-set-icon"},
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
      "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
      "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked",
      "set_enabled", "set_icon", "set_text", "text"}},
    {"core:path",
     {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
      "allow-extname", "allow-basename", "allow-is-absolute"},
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"core:resources",
     {"allow-close"},
     {"close"}},
    {"core:tray",
     {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
      "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
      "allow-set-icon-as-template", "allow-set-icon-with-as-template",
      "allow-set-show-menu-on-left-click"},
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible"}},
    {"core:webview",
     {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
      "allow-internal-toggle-devtools"},
     {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
      "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
      "set_webview_background_color", "set_webview_focus", "set_webview_position", "set_webview_size",
      "set_webview_zoom", "webview_close", "webview_hide", "webview_position", "webview_show",
      "webview_size"}},
    {"core:window",
     {"allow-get-all-windows", "allow-scale-factor", "allow-inner-position", "allow-outer-position",
      "allow-inner-size", "allow-outer-size", "allow-is-fullscreen", "allow-is-minimized",
      "allow-is-maximized", "allow-is-focused", "allow-is-decorated", "allow-is-resizable",
      "allow-is-maximizable", "allow-is-minimizable", "allow-is-closable", "allow-is-visible",
      "allow-is-enabled", "allow-title", "allow-current-monitor", "allow-primary-monitor",
      "allow-monitor-from-point", "allow-available-monitors", "allow-cursor-position", "allow-theme",
      "allow-is-always-on-top", "allow-activity-name", "allow-scene-identifier",
      "allow-internal-toggle-maximize"},
     {"activity_name", "available_monitors", "center", "close", "create", "current_monitor",
      "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
      "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
      "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
      "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point", "outer_position",
      "outer_size", "primary_monitor", "request_user_attention", "scale_factor", "scene_identifier",
      "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count",
      "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon",
      "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects", "set_enabled",
      "set_focus", "set_focusable", "set_fullscreen", "set_fullscreen_on_monitor", "set_icon",
      "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size", "set_minimizable",
      "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
      "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme",
      "set_title", "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
      "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize", "unminimize"}},
    {"opener",
     {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"},
     {"open_path", "open_url", "reveal_item_in_dir"}},
};

std::string con_guiones(std::string s) {
  std::ranges::replace(s, '_', '-');
  return s;
}

// Compares one set of tables with the expected ones; every difference is a failure.
void comparar(const Tablas& tablas) {
  std::vector<std::string> claves;
  for (const auto& [clave, tabla] : tablas) claves.push_back(clave);
  std::vector<std::string> claves_esperadas;
  for (const Esperada& e : esperadas) claves_esperadas.push_back(e.clave);
  ASSERT_EQ(claves, claves_esperadas);

  for (const Esperada& e : esperadas) {
    SCOPED_TRACE(e.clave);
    const shell::TablaPermisos& tabla = tablas.at(e.clave);
    ASSERT_TRUE(tabla.por_defecto.has_value());
    EXPECT_EQ(tabla.por_defecto->identificador, "default");
    EXPECT_EQ(tabla.por_defecto->descripcion, "");
    EXPECT_EQ(tabla.por_defecto->permisos, e.por_defecto);

    // Identifiers in stored order: the map is ordered by bytes, so "allow-" before "deny-".
    std::vector<std::string> ids_esperados;
    if (e.clave == "opener") ids_esperados.push_back("allow-default-urls");
    for (const auto& c : e.comandos) ids_esperados.push_back("allow-" + con_guiones(c));
    for (const auto& c : e.comandos) ids_esperados.push_back("deny-" + con_guiones(c));
    std::ranges::sort(ids_esperados);
    std::vector<std::string> ids;
    for (const auto& [id, p] : tabla.permisos) ids.push_back(id);
    EXPECT_EQ(ids, ids_esperados);

    for (const auto& c : e.comandos) {
      SCOPED_TRACE(c);
      const auto permitir = tabla.permisos.find("allow-" + con_guiones(c));
      const auto denegar = tabla.permisos.find("deny-" + con_guiones(c));
      ASSERT_NE(permitir, tabla.permisos.end());
      ASSERT_NE(denegar, tabla.permisos.end());
      EXPECT_EQ(permitir->second.identificador, permitir->first);
      EXPECT_EQ(permitir->second.comandos_permitidos, std::vector<std::string>{c});
      EXPECT_TRUE(permitir->second.comandos_denegados.empty());
      EXPECT_FALSE(permitir->second.ambito_permitido.has_value());
      EXPECT_EQ(denegar->second.identificador, denegar->first);
      EXPECT_TRUE(denegar->second.comandos_permitidos.empty());
      EXPECT_EQ(denegar->second.comandos_denegados, std::vector<std::string>{c});
      EXPECT_FALSE(denegar->second.ambito_permitido.has_value());
    }
  }

  const auto& urls = tablas.at("opener").permisos.at("allow-default-urls");
  EXPECT_EQ(urls.identificador, "allow-default-urls");
  EXPECT_TRUE(urls.comandos_permitidos.empty());
  EXPECT_TRUE(urls.comandos_denegados.empty());
  const std::vector<std::string> ambito = {R"({"url":"mailto:*"})", R"({"url":"tel:*"})", R"({"url":"http://*"})",
                                           R"({"url":"https://*"})"};
  EXPECT_EQ(urls.ambito_permitido, ambito);
}

TEST(Permisos, LasTablasSonLasEsperadas) { comparar(tablas_permisos()); }

// The context carries the same tables, and grants none of them.
TEST(Permisos, ElContextoLasLlevaSinConcesiones) {
  shell::Contexto c = generar_contexto(recursos_embebidos());
  comparar(c.tablas);
  EXPECT_TRUE(c.configuracion.capacidades.empty());
  EXPECT_TRUE(c.concesiones.vacias());
}

// The expected data itself: the totals per facility and the alphabetical command
// lists, which place the version query between supports_multiple_windows and version.
TEST(Permisos, LaTablaEsperadaCuadraConLosTotales) {
  struct Fila {
    std::string clave;
    std::size_t comandos, permisos;
  };
  const std::vector<Fila> totales = {
      {"core", 0, 0},          {"core:app", 16, 32},     {"core:event", 4, 8},    {"core:image", 5, 10},
      {"core:menu", 22, 44},   {"core:path", 8, 16},     {"core:resources", 1, 2}, {"core:tray", 12, 24},
      {"core:webview", 18, 36}, {"core:window", 79, 158}, {"opener", 3, 7},
  };
  const Tablas tablas = tablas_permisos();
  ASSERT_EQ(esperadas.size(), totales.size());
  std::size_t comandos = 0, permisos = 0;
  for (std::size_t i = 0; i < totales.size(); ++i) {
    SCOPED_TRACE(totales[i].clave);
    EXPECT_EQ(esperadas[i].clave, totales[i].clave);
    EXPECT_EQ(esperadas[i].comandos.size(), totales[i].comandos);
    EXPECT_TRUE(std::ranges::is_sorted(esperadas[i].comandos));
    ASSERT_TRUE(tablas.contains(totales[i].clave));
    EXPECT_EQ(tablas.at(totales[i].clave).permisos.size(), totales[i].permisos);
    comandos += esperadas[i].comandos.size();
    permisos += tablas.at(totales[i].clave).permisos.size();
  }
  EXPECT_EQ(comandos, 168u);
  EXPECT_EQ(permisos, 337u);
}

}  // namespace
