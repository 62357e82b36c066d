#pragma once
// The C interface of the user-interface integration. Every function may be called from any
// thread, returns at once and never throws; the work on AppKit runs on the main thread once the
// application object exists.

#include <stdint.h>

#include "base/export.h"

// Installs the system observers and takes the first appearance snapshot (once per process).
NB_EXPORT void nb_ui_start(void);
// The number of snapshots taken so far: it moves whenever the look may have changed.
NB_EXPORT int32_t nb_ui_version(void);
// The snapshot's flags: 1 dark, 2 reduce transparency, 4 reduce motion, 8 increase contrast,
// 16 differentiate without colour, 32 VoiceOver, 64 full keyboard access.
NB_EXPORT int32_t nb_ui_flags(void);
// Copies the first min(24, capacity) packed ARGB system colours and returns their count (24,
// or 0 before the first snapshot).
NB_EXPORT int32_t nb_ui_colors(int32_t* out, int32_t capacity);
// The user's language of "pt-BR" and "en" (empty when neither suits), copied as far as it fits
// with a NUL; returns its full byte length.
NB_EXPORT int32_t nb_ui_preferred_language(char* out, int32_t capacity);

// Sets the application menu's translations (lines "from TAB to") and the titles of the JVM's
// Window and Help menus.
NB_EXPORT void nb_ui_app_menu(const char* pairs, const char* window_title, const char* help_title);
// Sets the updates item's title; the empty text removes the item.
NB_EXPORT void nb_ui_app_updates(const char* title);
// Clicks on the updates item so far.
NB_EXPORT int32_t nb_ui_updates_requests(void);

// Window behaviour by exact window title. The requests return at once; the states read 0
// pending (or never asked), 1 applied, -1 failed (no such window).
NB_EXPORT void nb_ui_sidebar_material(const char* title);
NB_EXPORT int32_t nb_ui_sidebar_material_state(const char* title);
NB_EXPORT void nb_ui_lock_zoom(const char* title);
NB_EXPORT int32_t nb_ui_lock_zoom_state(const char* title);
NB_EXPORT void nb_ui_float_panel(const char* title);
NB_EXPORT int32_t nb_ui_float_panel_state(const char* title);
// The window's panel properties (1 all spaces, 2 full-screen auxiliary, 4 stays on
// deactivation, 8 not in the Window menu, 16 floating, 32 panel, 64 key, 128 non-activating),
// or -1 when no window has the title; waits for the main thread unless called on it.
NB_EXPORT int32_t nb_ui_float_panel_flags(const char* title);
// Gives the window the keyboard focus, remembering the application that was in front.
NB_EXPORT void nb_ui_focus_panel(const char* title);
// Hands the focus back to the remembered application, when it still runs.
NB_EXPORT void nb_ui_restore_focus(void);

// Dumps the accessibility tree of the window with the title; the result is polled.
NB_EXPORT void nb_ui_ax_dump(const char* title);
// -1 while no dump is finished; else the dump copied as far as it fits with a NUL, returning
// its full byte length.
NB_EXPORT int32_t nb_ui_ax_result(char* out, int32_t capacity);
// Asks assistive technology to speak the text at high priority.
NB_EXPORT void nb_ui_announce(const char* text);
