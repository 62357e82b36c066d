/*
 * Reads a launch configuration file whole into one NUL-terminated heap text, and parses such text
 * into a LauncherConfig. nbCfgParse works on a private copy, cuts it at each line feed and hands
 * the lines in order to one Parser. The Parser remembers the current section across lines and
 * routes each key either to one of the config's lists or to the main class; finish then checks the
 * required entries. On any failure exactly one message is written and the config is left freed and
 * zeroed through nbCfgFree.
 */
#include "launcher/config.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/error_text.h"
#include "launcher/memory.h"
#include "launcher/string_list.h"

namespace tessel::launcher {

namespace {

// fread asks for kPiece bytes at a time; the text starts with kFirstBuffer bytes and doubles as
// needed.
constexpr std::size_t kPiece = 8192;
constexpr std::size_t kFirstBuffer = 65536;
constexpr const char* kOutOfMemory = "out of memory";

// Before the first header the section is none, so every key there is reported as unsupported.
enum class Section { none, application, javaOptions, argOptions };

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

class Parser {
public:
    Parser(LauncherConfig* config, char* error, std::size_t errorSize)
        : config_(config), error_(error), errorSize_(errorSize) {}

    // Parses one line (without its line feed; the buffer may be changed). False on failure,
    // with the message written.
    bool line(char* text, std::size_t number) {
        std::size_t length = std::strlen(text);
        // Only one trailing carriage return goes, so CRLF files parse like LF files while "x\r\r"
        // keeps "x\r".
        if (length > 0 && text[length - 1] == '\r') text[--length] = '\0';
        // Nothing is trimmed before these tests: an indented "#" is not a comment.
        if (length == 0 || text[0] == '#') return true;
        // Any line starting with "[" is a header, even if it holds "="; it must match a known name
        // exactly, trailing blanks included.
        if (text[0] == '[') return header(text, number);

        char* equals = std::strchr(text, '=');
        if (equals == nullptr) {
            formatError(error_, errorSize_, "line %zu: expected key=value: %s", number, text);
            return false;
        }
        *equals = '\0';
        const char* value = equals + 1;  // verbatim: may be empty or hold further "="
        // The key is trimmed of spaces and tabs on both sides; an empty key stays empty and is
        // reported as unsupported.
        char* key = text;
        while (isBlank(*key)) ++key;
        char* keyEnd = equals;
        while (keyEnd > key && (isBlank(keyEnd[-1]) || keyEnd[-1] == '\r')) --keyEnd;
        *keyEnd = '\0';
        return entry(key, value, number);
    }

    // The checks after the last line.
    bool finish() {
        // The main class is checked first, so an empty text reports the missing main class.
        if (config_->mainClass == nullptr) return fail("app.mainclass is missing");
        if (config_->classPath.count == 0) return fail("app.classpath is missing");
        return true;
    }

    bool fail(const char* message) {
        formatError(error_, errorSize_, "%s", message);
        return false;
    }

private:
    bool header(const char* text, std::size_t number) {
        if (std::strcmp(text, "[Application]") == 0) {
            section_ = Section::application;
        } else if (std::strcmp(text, "[JavaOptions]") == 0) {
            section_ = Section::javaOptions;
        } else if (std::strcmp(text, "[ArgOptions]") == 0) {
            section_ = Section::argOptions;
        } else {
            formatError(error_, errorSize_, "line %zu: unknown section %s", number, text);
            return false;
        }
        return true;
    }

    bool entry(const char* key, const char* value, std::size_t number) {
        StringList* list = nullptr;
        if (section_ == Section::application && std::strcmp(key, "app.classpath") == 0) {
            list = &config_->classPath;
        } else if (section_ == Section::application && std::strcmp(key, "app.mainclass") == 0) {
            // A second app.mainclass is rejected even with the same value, while lists accept
            // repeated keys and returning sections.
            if (config_->mainClass != nullptr) {
                formatError(error_, errorSize_, "line %zu: app.mainclass is set twice", number);
                return false;
            }
            config_->mainClass = duplicate(value);
            // fail always returns false, so this yields true only when the copy succeeded.
            return config_->mainClass != nullptr || fail(kOutOfMemory);
        } else if (section_ == Section::javaOptions && std::strcmp(key, "java-options") == 0) {
            list = &config_->javaOptions;
        } else if (section_ == Section::argOptions && std::strcmp(key, "arguments") == 0) {
            list = &config_->arguments;
        } else {
            formatError(error_, errorSize_, "line %zu: unsupported key %s", number, key);
            return false;
        }
        // nbListAdd returns 1 on success; anything else becomes "out of memory".
        return nbListAdd(list, value) == 1 || fail(kOutOfMemory);
    }

    LauncherConfig* config_;
    char* error_;
    std::size_t errorSize_;
    // Persists across lines, so entries go to the section of the latest header.
    Section section_ = Section::none;
};

}  // namespace

char* nbReadFile(const char* path, char* error, std::size_t errorSize) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        formatError(error, errorSize, "could not open %s", path);
        return nullptr;
    }
    // The terminating NUL always fits, because at least kPiece + 1 bytes are free before each
    // read.
    std::size_t capacity = kFirstBuffer;
    std::size_t length = 0;
    auto* text = static_cast<char*>(allocate(capacity));
    bool outOfMemory = text == nullptr;
    while (!outOfMemory) {
        // Grow before the next piece and the terminating NUL would not fit.
        if (capacity - length < kPiece + 1) {
            std::size_t grown = capacity;
            while (grown != 0 && grown - length < kPiece + 1) {
                // If doubling would pass SIZE_MAX, grown becomes 0, which ends the loop and is
                // reported as out of memory.
                grown = grown > SIZE_MAX / 2 ? 0 : grown * 2;
            }
            auto* bigger = grown == 0 ? nullptr : static_cast<char*>(reallocate(text, grown));
            if (bigger == nullptr) {
                outOfMemory = true;
                break;
            }
            text = bigger;
            capacity = grown;
        }
        const std::size_t read = std::fread(text + length, 1, kPiece, file);
        length += read;
        // A short read ends the loop both at end of file and on error; ferror tells the two apart
        // below.
        if (read < kPiece) break;
    }
    const bool readFailed = !outOfMemory && std::ferror(file) != 0;
    std::fclose(file);
    if (outOfMemory || readFailed) {
        std::free(text);
        if (outOfMemory) {
            formatError(error, errorSize, "%s", kOutOfMemory);
        } else {
            formatError(error, errorSize, "could not read %s", path);
        }
        return nullptr;
    }
    text[length] = '\0';
    return text;
}

// The config is zeroed before anything can fail, so nbCfgFree on any failure path only frees what
// was added.
int nbCfgParse(const char* text, LauncherConfig* config, char* error, std::size_t errorSize) {
    *config = LauncherConfig{};
    Parser parser(config, error, errorSize);
    // The parser writes NULs into the lines and strips the carriage returns, so it works on a copy
    // and leaves the caller's text unchanged.
    char* copy = duplicate(text);
    if (copy == nullptr) {
        parser.fail(kOutOfMemory);
        return 0;
    }

    bool ok = true;
    std::size_t number = 0;
    // Every line counts, empty and comment lines too; the text after the last line feed is the
    // last line.
    for (char* line = copy; ok && line != nullptr;) {
        // Every line counts, so the numbers in messages match the file even across comments and
        // empty lines.
        ++number;
        char* feed = std::strchr(line, '\n');
        char* next = nullptr;
        if (feed != nullptr) {
            *feed = '\0';
            next = feed + 1;
        }
        ok = parser.line(line, number);
        line = next;
    }
    std::free(copy);
    if (ok) ok = parser.finish();
    if (!ok) nbCfgFree(config);
    return ok ? 1 : 0;
}

// Also valid on a zeroed config, since freeing a null pointer does nothing; the record is zeroed
// afterwards so a second call is harmless.
void nbCfgFree(LauncherConfig* config) {
    nbListFree(&config->classPath);
    std::free(config->mainClass);
    nbListFree(&config->javaOptions);
    nbListFree(&config->arguments);
    *config = LauncherConfig{};
}

}  // namespace tessel::launcher
