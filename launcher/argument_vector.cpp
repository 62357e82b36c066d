/*
 * Builds the launcher's argument vector from a parsed config and the bundle paths, and provides
 * the placeholder expansion it uses. nbCfgArgv starts from an empty list and lets build append the
 * entries in order. When any step fails, it frees what was added and reports out of memory, so a
 * caller gets either the full list or an empty one. Each intermediate text is held in an Owned
 * pointer that frees it with std::free, so early returns leak nothing. replaced works out the size
 * of its result in a counting pass and copies in a second pass.
 */
#include "launcher/argument_vector.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "launcher/error_text.h"
#include "launcher/memory.h"
#include "launcher/string_list.h"

namespace tessel::launcher {

namespace {

struct Free {
    void operator()(char* text) const { std::free(text); }
};
using Owned = std::unique_ptr<char, Free>;

// Appends the expansion of `text`. False when memory ran out.
bool addExpanded(StringList* argv, const char* text, const BundlePaths* paths) {
    Owned value(expanded(text, paths));
    // The expansion is freed on return whether or not the add succeeds.
    return value != nullptr && nbListAdd(argv, value.get()) == 1;
}

// "-Djava.class.path=" and the expanded entries joined with ":". Null when memory ran out.
char* classPathOption(const StringList& entries, const BundlePaths* paths) {
    Owned joined(duplicate("-Djava.class.path="));
    // The loop stops as soon as joined becomes null, and release then returns null. For example,
    // entries {a, b} give "-Djava.class.path=a:b", and no entries give "-Djava.class.path=".
    for (std::size_t i = 0; joined != nullptr && i < entries.count; ++i) {
        Owned entry(expanded(entries.items[i], paths));
        if (entry == nullptr) return nullptr;
        if (i > 0) joined.reset(concatenated(joined.get(), ":"));
        if (joined != nullptr) joined.reset(concatenated(joined.get(), entry.get()));
    }
    return joined.release();
}

bool build(const LauncherConfig* config, const BundlePaths* paths, std::size_t userArgCount,
           const char* const* userArgs, StringList* argv) {
    // The launcher path goes in as it is, never expanded.
    if (nbListAdd(argv, paths->launcher) != 1) return false;

    Owned classPath(classPathOption(config->classPath, paths));
    if (classPath == nullptr || nbListAdd(argv, classPath.get()) != 1) return false;

    for (std::size_t i = 0; i < config->javaOptions.count; ++i) {
        if (!addExpanded(argv, config->javaOptions.items[i], paths)) return false;
    }

    // The app path uses the unexpanded launcher path as well.
    Owned appPath(concatenated("-Djpackage.app-path=", paths->launcher));
    if (appPath == nullptr || nbListAdd(argv, appPath.get()) != 1) return false;

    if (!addExpanded(argv, config->mainClass, paths)) return false;

    // The user's arguments replace the defaults; the two are never combined.
    if (userArgCount > 0) {
        for (std::size_t i = 0; i < userArgCount; ++i) {
            if (nbListAdd(argv, userArgs[i]) != 1) return false;
        }
    } else {
        for (std::size_t i = 0; i < config->arguments.count; ++i) {
            if (!addExpanded(argv, config->arguments.items[i], paths)) return false;
        }
    }
    return true;
}

}  // namespace

int nbCfgArgv(const LauncherConfig* config, const BundlePaths* paths, std::size_t userArgCount,
              const char* const* userArgs, StringList* argv, char* error, std::size_t errorSize) {
    *argv = StringList{};
    // A failed build leaves a partial list behind, so it is freed before the error is reported.
    if (build(config, paths, userArgCount, userArgs, argv)) return 1;
    nbListFree(argv);
    // Only allocations can fail in build, so the message is always out of memory.
    formatError(error, errorSize, "out of memory");
    return 0;
}

char* replaced(const char* text, const char* placeholder, const char* replacement) {
    const std::size_t placeholderLength = std::strlen(placeholder);
    // Searching for the empty text would find it everywhere and never advance.
    if (placeholderLength == 0) return duplicate(text);
    const std::size_t textLength = std::strlen(text);
    const std::size_t replacementLength = std::strlen(replacement);

    std::size_t count = 0;
    // Each search resumes past the whole match, so matches never overlap; for example, "$A$A"
    // holds two matches of "$A".
    for (const char* at = std::strstr(text, placeholder); at != nullptr;
         at = std::strstr(at + placeholderLength, placeholder)) {
        ++count;
    }
    std::size_t size = textLength + 1;
    if (replacementLength >= placeholderLength) {
        const std::size_t growth = replacementLength - placeholderLength;
        // If the grown size would exceed SIZE_MAX, the function returns null, as it does when
        // memory runs out. For example, a text of length 9 (size 10) with 3 matches that each grow
        // by 2 needs 16 bytes.
        if (count > 0 && growth > (SIZE_MAX - size) / count) return nullptr;
        size += count * growth;
    } else {
        // For example, "$APPDIRX" (size 9) with "$APPDIR" (7) replaced by "/a" (2) shrinks by 5,
        // to size 4 for "/aX" and its terminator.
        size -= count * (placeholderLength - replacementLength);
    }

    auto* result = static_cast<char*>(allocate(size));
    if (result == nullptr) return nullptr;
    char* out = result;
    const char* rest = text;
    // Searching resumes in the original text after each match, never in copied replacement text,
    // so this pass finds the same matches as the counting pass and fills exactly the size
    // computed.
    for (const char* at = std::strstr(rest, placeholder); at != nullptr;
         at = std::strstr(rest, placeholder)) {
        const auto before = static_cast<std::size_t>(at - rest);
        std::memcpy(out, rest, before);
        out += before;
        std::memcpy(out, replacement, replacementLength);
        out += replacementLength;
        rest = at + placeholderLength;
    }
    // Copies the tail after the last match together with its terminating null.
    std::memcpy(out, rest, std::strlen(rest) + 1);
    return result;
}

char* expanded(const char* text, const BundlePaths* paths) {
    // Each pass works on the result of the one before, so an appdir that holds "$ROOTDIR" is
    // expanded again by the last pass. Each intermediate result is freed when it goes out of
    // scope.
    Owned app(replaced(text, "$APPDIR", paths->appdir));
    if (app == nullptr) return nullptr;
    Owned bin(replaced(app.get(), "$BINDIR", paths->bindir));
    if (bin == nullptr) return nullptr;
    return replaced(bin.get(), "$ROOTDIR", paths->rootdir);
}

}  // namespace tessel::launcher
