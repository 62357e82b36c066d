// The C interface of the user-interface integration: each function forwards to its module
// function, and no exception crosses the boundary. Null texts are refused without a call.
#include "audio/desktop/ui/c_interface.h"

#include "audio/desktop/ui/app_menu.h"
#include "audio/desktop/ui/look.h"
#include "audio/desktop/ui/preferred_language.h"
#include "audio/desktop/ui/ui_observer.h"
#include "audio/jni/guarded.h"

using namespace tessel::ui;
using tessel::jni::guarded;

void nb_ui_start(void) {
    guarded([&] { nbUiStart(); });
}

int32_t nb_ui_version(void) {
    return guarded<int32_t>(0, [&] { return nbUiVersion(); });
}

int32_t nb_ui_flags(void) {
    return guarded<int32_t>(0, [&] { return nbUiFlags(); });
}

int32_t nb_ui_colors(int32_t* out, int32_t capacity) {
    return guarded<int32_t>(0, [&] { return nbUiColors(out, capacity); });
}

int32_t nb_ui_preferred_language(char* out, int32_t capacity) {
    return guarded<int32_t>(0, [&] { return nbUiPreferredLanguage(out, capacity); });
}

void nb_ui_app_menu(const char* pairs, const char* window_title, const char* help_title) {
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
