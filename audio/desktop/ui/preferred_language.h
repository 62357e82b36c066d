#pragma once
#include <cstdint>

namespace tessel::ui {

// The languages the JVM program is localised in, in the order it prefers them.
inline constexpr const char* kOfferedLanguages[] = {"pt-BR", "en"};

// The offered language that suits the user's preferred languages ("pt-BR" or "en"; the empty
// text when none does), written by the bounded text copy: returns its full byte length.
std::int32_t nbUiPreferredLanguage(char* out, std::int32_t capacity);

}  // namespace tessel::ui
