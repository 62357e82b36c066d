// Any bytes as an audio file through the player's decoders: libsndfile's formats, the MPEG
// detection and libmpg123, the MP3 scan for the exact length and its seek index, and seeks
// with and without that index. At most a few seconds of sound are decoded, so that a file
// claiming hours does not slow fuzzing down.
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/avfaudio/sound_file.h"

namespace {

constexpr std::int64_t kMaxFrames = 4 * 48000;

void readSome(avfaudio::Decoder& decoder) {
    std::vector<float> block(std::size_t(4096) * std::size_t(decoder.channels()));
    for (std::int64_t done = 0; done < kMaxFrames;) {
        const std::int64_t got = decoder.read(block.data(), 4096);
        if (got <= 0) break;
        done += got;
    }
}

}  // namespace

// libsndfile leaves libvorbis's stream information allocated when it gives up on a damaged
// Ogg file: a leak of that library, not of the decoders here.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:vorbis_info_init\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The decoders read a file: the bytes go into one in memory.
    const int fd = ::memfd_create("sound", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (::write(fd, data, size) != ssize_t(size)) {
        ::close(fd);
        return 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    auto source = avfaudio::SoundSource::open(path, nullptr);
    ::close(fd);
    if (!source) return 0;
    auto decoder = avfaudio::Decoder::open(source);
    if (!decoder || decoder->channels() > 16) return 0;
    readSome(*decoder);
    if (!decoder->lengthIsExact()) {
        auto scanner = avfaudio::Decoder::open(source);
        auto scan = scanner ? scanner->scan() : nullptr;
        auto indexed = avfaudio::Decoder::open(source, scan);
        if (indexed && indexed->seek(indexed->frames() / 2)) readSome(*indexed);
    } else if (decoder->seek(decoder->frames() / 2)) {
        readSome(*decoder);
    }
    return 0;
}
