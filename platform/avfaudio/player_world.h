#pragma once
// Where audio-file players send their sound and what clock moves them: the machine's sound
// server and real time, unless a test has chosen silence and its own clock (control.h).
// Internal to the stand-in; thread-safe.

#include <memory>
#include <optional>
#include <string>

namespace avfaudio {

// Seconds that only grow.
class PlayerClock {
public:
    virtual ~PlayerClock() = default;
    virtual double now() const = 0;
};

struct PlayerSetting {
    std::shared_ptr<PlayerClock> clock;
    bool toServer;                       // false: silence
    std::optional<std::string> address;  // the server's, none for libpulse's default
};

// The setting a player made now takes for its whole life.
PlayerSetting currentPlayerSetting();

}  // namespace avfaudio
