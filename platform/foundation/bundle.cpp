/*
 * Answers the user's preferred languages, the localisation choice and where the main bundle is.
 * Each answer first consults a process-wide Override that the control functions set under its
 * mutex. Without an override, the answer comes fresh from the environment or from /proc/self/exe
 * on every call.
 */
#include "platform/foundation/bundle.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>

#include "base/mutex.h"
#include "platform/foundation/bundle_control.h"

namespace foundation {
namespace {

// An unset optional means no override. The singleton is allocated with new and never deleted, so
// locking still works during static destruction.
struct Override {
    tessel::Mutex mutex_;
    std::optional<std::vector<std::string>> languages GUARDED_BY(mutex_);
    // Set: the main bundle a test named (an inner none: outside any bundle).
    std::optional<std::optional<std::filesystem::path>> mainBundle GUARDED_BY(mutex_);

    static Override& get() {
        static Override* instance = new Override;
        return *instance;
    }
};

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// "pt_BR.UTF-8@euro" -> "pt-BR".
std::string languageTag(std::string_view entry) {
    // When neither '.' nor '@' is present, npos makes substr keep the whole entry.
    entry = entry.substr(0, entry.find_first_of(".@"));
    std::string tag(entry);
    for (char& c : tag) {
        if (c == '_') c = '-';
    }
    return tag;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
}

// Takes the text before the first '-' in lower case. For example, "PT-br" gives "pt".
std::string languageCode(std::string_view tag) {
    return lower(tag.substr(0, tag.find('-')));
}

// For example, LANG="pt_BR.UTF-8" with LANGUAGE="fr::de" gives ["fr", "de"], because the empty
// entry is skipped. With LANGUAGE unset, it gives ["pt-BR"].
std::vector<std::string> languagesFromLocale() {
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = environment(name);
        if (!locale.empty()) break;
    }
    const std::string base = languageTag(locale);
    if (base.empty() || base == "C" || base == "POSIX") return {};
    std::vector<std::string> languages;
    const std::string list = environment("LANGUAGE");
    std::string_view rest = list;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string tag = languageTag(rest.substr(0, colon));
        if (!tag.empty()) languages.push_back(tag);
        // At the last entry colon is npos, so rest empties and the loop ends.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    if (languages.empty()) languages.push_back(base);
    return languages;
}

// The ".app" folder around an executable at X.app/Contents/MacOS/<name>.
std::optional<std::filesystem::path> bundleAround(const std::filesystem::path& executable) {
    const std::filesystem::path macos = executable.parent_path();
    const std::filesystem::path contents = macos.parent_path();
    const std::filesystem::path bundle = contents.parent_path();
    // The match is exact and case-sensitive. For example, /opt/X.app/Contents/MacOS/x gives
    // /opt/X.app, while /opt/X.app/contents/MacOS/x gives none.
    if (macos.filename() != "MacOS" || contents.filename() != "Contents" ||
        bundle.extension() != ".app") {
        return std::nullopt;
    }
    return bundle;
}

}  // namespace

std::optional<std::filesystem::path> NSBundle::mainBundlePath() {
    {
        Override& o = Override::get();
        tessel::MutexLock lock(o.mutex_);
        // A set outer optional wins even when it holds none, which stands for a test that declared
        // no bundle.
        if (o.mainBundle) return *o.mainBundle;
    }
    std::error_code error;
    // This error_code overload reports failure instead of throwing, and failure here means no
    // bundle.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return bundleAround(executable);
}

PropertyListDictionary NSBundle::mainBundleInfoDictionary() {
    const std::optional<std::filesystem::path> bundle = mainBundlePath();
    if (!bundle) return {};
    std::ifstream file(*bundle / "Contents" / "Info.plist", std::ios::binary);
    if (!file) return {};
    const std::string xml{std::istreambuf_iterator<char>(file), {}};
    // A read error gives an empty dictionary, as does XML that fromXML rejects.
    if (file.bad()) return {};
    return PropertyListDictionary::fromXML(xml).value_or(PropertyListDictionary());
}

std::vector<std::string> NSBundle::preferredLanguages() {
    {
        Override& o = Override::get();
        tessel::MutexLock lock(o.mutex_);
        if (o.languages) return *o.languages;
    }
    return languagesFromLocale();
}

std::vector<std::string> NSBundle::preferredLocalizationsFromArray(
    const std::vector<std::string>& offered,
    const std::optional<std::vector<std::string>>& preferences) {
    const std::vector<std::string> languages = preferences ? *preferences : preferredLanguages();
    // For each language, an exact match that ignores case is tried over every offered entry before
    // any match on language code alone. For example, with ["pt-BR", "en"] offered and "en-GB"
    // preferred, there is no exact match, so the shared code "en" picks "en".
    for (const std::string& language : languages) {
        for (const std::string& candidate : offered) {
            if (lower(candidate) == lower(language)) return {candidate};
        }
        for (const std::string& candidate : offered) {
            if (languageCode(candidate) == languageCode(language)) return {candidate};
        }
    }
    return {};
}

namespace control {

void setPreferredLanguages(std::vector<std::string> languages) {
    Override& o = Override::get();
    tessel::MutexLock lock(o.mutex_);
    o.languages = std::move(languages);
}

void clearPreferredLanguages() {
    Override& o = Override::get();
    tessel::MutexLock lock(o.mutex_);
    o.languages.reset();
}

void setMainBundlePath(std::optional<std::filesystem::path> bundle) {
    Override& o = Override::get();
    tessel::MutexLock lock(o.mutex_);
    // Passing none stores an inner none, so the process counts as outside any bundle. That differs
    // from clearMainBundlePath, which drops the override altogether.
    o.mainBundle = std::move(bundle);
}

void clearMainBundlePath() {
    Override& o = Override::get();
    tessel::MutexLock lock(o.mutex_);
    o.mainBundle.reset();
}

}  // namespace control
}  // namespace foundation
