#pragma once
// One echo-cancelling processor of the audio-processing library, configured as the canceller
// needs it: the high-pass filter and the full (not the mobile) echo canceller on, every other
// stage at the library's defaults. This header is independent of the library's series; one
// adapter source implements it for the series the machine has.
//
// Thread safety: every member may be called from any thread; the frames of one processor are
// processed one at a time.

#include <memory>

namespace tessel::aec {

// The library's own codes that the canceller also answers itself.
inline constexpr int kUnspecifiedError = -1;
inline constexpr int kNullPointerError = -5;
inline constexpr int kBadSampleRateError = -7;
inline constexpr int kBadDataLengthError = -8;

class EchoProcessor {
public:
    // A new processor, or none when the library could not make one.
    static std::shared_ptr<EchoProcessor> create();
    ~EchoProcessor();
    EchoProcessor(const EchoProcessor&) = delete;
    EchoProcessor& operator=(const EchoProcessor&) = delete;

    // Whether the library can process 10 ms frames at the rate (Hz).
    static bool runsAt(int rate);

    // One 10 ms mono frame at a rate for which runsAt holds, rate / 100 samples in each array:
    // the far end (what the machine plays) goes through the reverse stream into farOut; when
    // that succeeded, the near end (the microphone) through the forward stream into nearOut.
    // Returns 0, or the library's negative code of the call that failed.
    int processFrame(int rate, const float* far, float* farOut, const float* near, float* nearOut);

private:
    struct Library;
    explicit EchoProcessor(std::unique_ptr<Library> library);
    std::unique_ptr<Library> library_;
};

}  // namespace tessel::aec
