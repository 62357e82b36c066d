#pragma once
// The machine's sound server, reached through libpulse (PipeWire answers the same protocol),
// as the audio-file player sends sound to it. Internal to the stand-in.
//
// One connection per process, made in the background on libpulse's own thread: nothing here
// waits for the server. A connection that fails, or is not ready within kConnectTimeout, is
// dropped and tried again on the next request. Every operation may be called from any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace avfaudio {

class SoundSource;

// The sound of one playback: decoded frames streamed to the server from a starting frame until
// the file ends or the stream is destroyed. A server that goes away ends the sound, nothing else.
class ServerStream {
public:
    // Stops the sound at once (what the server still holds is dropped).
    ~ServerStream();
    ServerStream(const ServerStream&) = delete;
    ServerStream& operator=(const ServerStream&) = delete;

    struct Feed;

private:
    friend class SoundServer;
    explicit ServerStream(std::shared_ptr<Feed> feed) : feed_(std::move(feed)) {}
    std::shared_ptr<Feed> feed_;
};

class SoundServer {
public:
    // The process's connection, made on first use and never destroyed.
    static SoundServer& shared();

    // Starts connecting to the server at the address (none: libpulse's default server) unless
    // a connection to it is ready or being made. Returns at once.
    void connectSoon(const std::optional<std::string>& address);
    // The source's sound from the frame on, when a connection to the server at the address is
    // ready and takes the stream; else null (and a connection is started for next time).
    std::unique_ptr<ServerStream> play(const std::shared_ptr<const SoundSource>& source,
                                       std::int64_t frame,
                                       const std::optional<std::string>& address);

    struct State;

private:
    SoundServer();
    State* state_;  // lives as long as the process
};

}  // namespace avfaudio
