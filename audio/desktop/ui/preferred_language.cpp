/*
 * Uses the bundle's localization matching to choose which offered language suits the user's
 * preferences, then writes that choice with the bounded text copy.
 */
#include "audio/desktop/ui/preferred_language.h"

#include <string>
#include <vector>

#include "audio/desktop/ui/bounded_copy.h"
#include "platform/foundation/bundle.h"

namespace tessel::ui {

std::int32_t nbUiPreferredLanguage(char* out, std::int32_t capacity) {
    const std::vector<std::string> offered(std::begin(kOfferedLanguages),
                                           std::end(kOfferedLanguages));
    const std::vector<std::string> chosen =
        foundation::NSBundle::preferredLocalizationsFromArray(offered);
    // An empty choice becomes the empty text, so the result is 0 and at most the NUL is written.
    return boundedCopy(chosen.empty() ? std::string() : chosen.front(), out, capacity);
}

}  // namespace tessel::ui
