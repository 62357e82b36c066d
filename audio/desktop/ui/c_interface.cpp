// The C interface of the user-interface integration: each function forwards to its module
// function, and no exception crosses the boundary. Null texts are refused without a call.
#include "audio/desktop/ui/c_interface.h"

#include "audio/desktop/ui/app_menu.h"
#include "audio/desktop/ui/ax_dump.h"
#include "audio/desktop/ui/look.h"
#include "audio/desktop/ui/preferred_language.h"
#include "audio/desktop/ui/ui_observer.h"
#include "audio/desktop/ui/windows.h"
#include "audio/jni/guarded.h"

using namespace tessel::ui;
using tessel::jni::guarded;

void nb_ui_start(void) {
    guarded([&] { nbUiStart(); });
}

int32_t nb_ui_version(void) {
    // 0 is also the count before any snapshot, so a failed call reads as no snapshot taken yet.
    return guarded<int32_t>(0, [&] { return nbUiVersion(); });
}

int32_t nb_ui_flags(void) {
    return guarded<int32_t>(0, [&] { return nbUiFlags(); });
}

int32_t nb_ui_colors(int32_t* out, int32_t capacity) {
    // A failure answers 0, the same count the header gives before the first snapshot.
    return guarded<int32_t>(0, [&] { return nbUiColors(out, capacity); });
}

int32_t nb_ui_preferred_language(char* out, int32_t capacity) {
    return guarded<int32_t>(0, [&] { return nbUiPreferredLanguage(out, capacity); });
}

void nb_ui_app_menu(const char* pairs, const char* window_title, const char* help_title) {
    // One null text refuses the whole call, so the menu never receives only part of its texts.
    if (pairs == nullptr || window_title == nullptr || help_title == nullptr) return;
    guarded([&] { nbUiAppMenu(pairs, window_title, help_title); });
}

void nb_ui_app_updates(const char* title) {
    if (title == nullptr) return;
    guarded([&] { nbUiAppUpdates(title); });
}

int32_t nb_ui_updates_requests(void) {
    return guarded<int32_t>(0, [&] { return nbUiUpdatesRequests(); });
}

void nb_ui_sidebar_material(const char* title) {
    if (title == nullptr) return;
    guarded([&] { nbUiSidebarMaterial(title); });
}

int32_t nb_ui_sidebar_material_state(const char* title) {
    // -1 for a null title is the header's failed state and matches the value passed to guarded.
    if (title == nullptr) return -1;
    return guarded<int32_t>(-1, [&] { return nbUiSidebarMaterialState(title); });
}

void nb_ui_lock_zoom(const char* title) {
    if (title == nullptr) return;
    guarded([&] { nbUiLockZoom(title); });
}

int32_t nb_ui_lock_zoom_state(const char* title) {
    if (title == nullptr) return -1;
    return guarded<int32_t>(-1, [&] { return nbUiLockZoomState(title); });
}

void nb_ui_float_panel(const char* title) {
    if (title == nullptr) return;
    guarded([&] { nbUiFloatPanel(title); });
}

int32_t nb_ui_float_panel_state(const char* title) {
    if (title == nullptr) return -1;
    return guarded<int32_t>(-1, [&] { return nbUiFloatPanelState(title); });
}

int32_t nb_ui_float_panel_flags(const char* title) {
    if (title == nullptr) return -1;
    return guarded<int32_t>(-1, [&] { return nbUiFloatPanelFlags(title); });
}

void nb_ui_focus_panel(const char* title) {
    if (title == nullptr) return;
    guarded([&] { nbUiFocusPanel(title); });
}

void nb_ui_restore_focus(void) {
    guarded([&] { nbUiRestoreFocus(); });
}

void nb_ui_ax_dump(const char* title) {
    if (title == nullptr) return;
    // The title becomes a std::string at the call and nbUiAxDump copies it into its deferred pass,
    // so the caller's text need not outlive this call.
    guarded([&] { nbUiAxDump(title); });
}

int32_t nb_ui_ax_result(char* out, int32_t capacity) {
    // There is no null check here because boundedCopy writes nothing for a null out or a capacity
    // below 1; a -1 failure looks to the poller like an unfinished dump.
    return guarded<int32_t>(-1, [&] { return nbUiAxResult(out, capacity); });
}

void nb_ui_announce(const char* text) {
    if (text == nullptr) return;
    // nbUiAnnounce keeps its own copy of the text, so the caller may free it once this call
    // returns.
    guarded([&] { nbUiAnnounce(text); });
}
