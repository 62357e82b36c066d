/*
 * Builds test audio files by running sox, lame and espeak-ng through the shell, each writing into
 * the temporary folder that the constructor creates with mkdtemp and the destructor removes. Every
 * path handed to the shell passes through quoted first. Each command goes through run, which turns
 * a failed launch, a signal or a non-zero exit into std::runtime_error. soxInfo instead reads
 * soxi's printed output through output and parses the numbers.
 */
#include "platform/avfaudio/testing/sound_files.h"

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace avfaudio::testing {

namespace {

// Quotes a text for the shell.
std::string quoted(const std::string& text) {
    // Wraps the text in single quotes, where nothing is special to the shell; each embedded quote
    // becomes '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

void run(const std::string& command) {
    // Bounded, so that a tool that misbehaves fails the test instead of hanging it.
    const int status = std::system(("timeout 60 " + command + " 2>/dev/null").c_str());
    // std::system gives -1 when no shell could start; otherwise the wait macros decode the status,
    // so a command killed by a signal or stopped by timeout counts as failed too.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("failed: " + command);
    }
}

std::string output(const std::string& command) {
    // Standard error is discarded, so only the command's standard output is collected.
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run: " + command);
    std::string text;
    std::array<char, 256> chunk{};
    while (std::fgets(chunk.data(), int(chunk.size()), pipe) != nullptr) text += chunk.data();
    // pclose yields the command's wait status; anything but a clean zero exit throws and drops the
    // text.
    if (::pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
    return text;
}

}  // namespace

SoundFiles::SoundFiles() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern is copied into a writable,
    // null-terminated buffer first.
    std::string pattern = (std::filesystem::temp_directory_path() / "tessel-sound-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = buffer.data();
}

SoundFiles::~SoundFiles() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(folder_, ignored);
}

std::string SoundFiles::tone(const std::string& name, int rate, int channels,
                             std::int64_t frames) const {
    const std::string path = folder_ + "/" + name;
    // The options stand before the null input, so the tone is made at the rate and not
    // resampled; "synth 0s" would never end, hence the trim to the exact count.
    const std::string count = std::to_string(frames) + "s";
    // For example, frames 1000 gives synth 1000s sine 440 trim 0 1000s; with frames 0, synth still
    // gets 1s and the trim asks for 0s.
    run("sox -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -n " +
        quoted(path) + " synth " + std::to_string(std::max<std::int64_t>(frames, 1)) +
        "s sine 440 trim 0 " + count);
    return path;
}

std::string SoundFiles::sequence(const std::string& name, int rate,
                                 const std::vector<Stretch>& stretches) const {
    std::string parts;
    for (std::size_t i = 0; i < stretches.size(); ++i) {
        // Each stretch goes to its own hidden mono WAV named after the target and its index, such
        // as .song.ogg.0.wav, and stays in the folder until the destructor removes it.
        const std::string part = folder_ + "/." + name + "." + std::to_string(i) + ".wav";
        run("sox -r " + std::to_string(rate) + " -c 1 -n " + quoted(part) + " synth " +
            std::to_string(stretches[i].seconds) + " " + stretches[i].sound + " vol 0.5");
        parts += " " + quoted(part);
    }
    const std::string path = folder_ + "/" + name;
    // Given several inputs, sox joins them in order into the output, whose format follows its
    // extension.
    run("sox" + parts + " " + quoted(path));
    return path;
}

std::string SoundFiles::mp3(const std::string& name, const std::string& from,
                            const std::string& options) const {
    const std::string path = folder_ + "/" + name;
    // The options go in unquoted, so one string can carry several lame flags.
    run("lame --quiet " + options + " " + quoted(from) + " " + quoted(path));
    return path;
}

std::string SoundFiles::speech(const std::string& name, const std::string& text) const {
    const std::string path = folder_ + "/" + name;
    run("espeak-ng -w " + quoted(path) + " " + quoted(text));
    return path;
}

std::string SoundFiles::file(const std::string& name, std::string_view bytes) const {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

SoundFiles::Info SoundFiles::soxInfo(const std::string& path) {
    // soxi -s prints the sample count per channel, which is the frame count, and -r prints the
    // rate; stoll and stoi stop at the trailing newline and throw when no number was printed.
    return {std::stoll(output("soxi -s " + quoted(path))),
            std::stoi(output("soxi -r " + quoted(path)))};
}

}  // namespace avfaudio::testing
