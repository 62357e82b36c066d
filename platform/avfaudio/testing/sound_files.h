#pragma once
// Audio files for tests, made at test time by programs nobody here wrote (sox, espeak-ng, lame),
// in a folder of their own that goes away with the object.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace avfaudio::testing {

class SoundFiles {
public:
    // Makes a fresh folder under the system's temporary folder; throws when it cannot.
    SoundFiles();
    // Removes the folder and everything in it.
    ~SoundFiles();
    SoundFiles(const SoundFiles&) = delete;
    SoundFiles& operator=(const SoundFiles&) = delete;

    const std::string& folder() const { return folder_; }
    // A 440 Hz tone of exactly `frames` frames made by sox, in the format the name's extension
    // names (.wav, .aiff, .flac, .ogg ...). Returns the path; throws when sox fails.
    std::string tone(const std::string& name, int rate, int channels, std::int64_t frames) const;
    // One stretch of a sequence: what sox's synth makes ("sine 440", "whitenoise"), and how long.
    struct Stretch {
        std::string sound;
        double seconds;
    };
    // The stretches one after the other, mono at the rate, made by sox in the format the name's
    // extension names, at half full scale. Returns the path; throws when sox fails.
    std::string sequence(const std::string& name, int rate,
                         const std::vector<Stretch>& stretches) const;
    // The audio file `from` (WAV or AIFF) encoded to MP3 by lame with its options ("-b 128",
    // "-V 2 -t" ...). Returns the path; throws when lame fails.
    std::string mp3(const std::string& name, const std::string& from,
                    const std::string& options) const;
    // The text spoken by espeak-ng into a WAV file. Returns the path; throws when it fails.
    std::string speech(const std::string& name, const std::string& text) const;
    // A file holding the bytes. Returns the path.
    std::string file(const std::string& name, std::string_view bytes) const;

    // The frame count and rate of an audio file as sox reads them (soxi); throws when it fails.
    struct Info {
        std::int64_t frames;
        int rate;
    };
    static Info soxInfo(const std::string& path);

private:
    std::string folder_;
};

}  // namespace avfaudio::testing
