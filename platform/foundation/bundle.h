#pragma once
// Foundation's bundle localisation choice: which of the localisations a program offers suits
// the user's preferred languages best.
//
// Thread safety: every function may be called from any thread.
//
// The user's preferred languages are read from the process's locale, the way a Linux desktop
// session states them (gettext's rule), each time they are asked for:
//   1. The locale is the first non-empty of LC_ALL, LC_MESSAGES and LANG.
//   2. When that locale is unset, "C" or "POSIX" (after stripping its codeset), the user states
//      no language: LANGUAGE is ignored, as gettext ignores it then.
//   3. Otherwise the languages are LANGUAGE's colon-separated entries when it is non-empty, else
//      the locale alone.
//   4. Each entry loses its codeset (".UTF-8") and modifier ("@euro"), and "_" reads as "-":
//      "pt_BR.UTF-8" is "pt-BR".
// Tests replace the list through bundle_control.h.
//
// The choice, for each preferred language in order: an offered localisation equal to it
// (ignoring case), else the first offered one with the same language code; the first language
// that finds one decides. Offered ["pt-BR", "en"]: "pt-BR" and "pt_BR" give "pt-BR"; "pt_PT"
// and "pt" give "pt-BR" (the same language); "en_GB" gives "en"; "de" alone gives nothing, and
// "de:en" gives "en".
//
// The main bundle is the ".app" folder above Contents/MacOS/<executable> of the running process
// (the launcher's process finds its Tessel.app); a process outside a bundle has none. Tests
// name another through bundle_control.h.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/property_list.h"

namespace foundation {

class NSBundle {
public:
    // The user's preferred languages, most preferred first (see above); may be empty.
    static std::vector<std::string> preferredLanguages();

    // The offered localisations that suit the preferences (the user's when none are given),
    // best first: here at most the one best, and none when no language matches.
    static std::vector<std::string> preferredLocalizationsFromArray(
        const std::vector<std::string>& offered,
        const std::optional<std::vector<std::string>>& preferences = std::nullopt);

    // The main bundle's folder, or none when the process runs outside a bundle.
    static std::optional<std::filesystem::path> mainBundlePath();
    // The main bundle's information dictionary, read from its Contents/Info.plist on each call:
    // empty when there is no main bundle, no such file, or the file is not an XML property list
    // with a dictionary at its top.
    static PropertyListDictionary mainBundleInfoDictionary();
};

}  // namespace foundation
