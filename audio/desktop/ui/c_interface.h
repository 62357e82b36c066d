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
