#pragma once
// Probe then fetch, checked: the dump result can change between the probe and the fetch (a new
// request clears it, a new dump replaces it), so the fetch's own answer decides. -1 means no
// text now; an answer that did not fit means a longer text arrived, fetched again with its
// size, since a cut text could end inside a character.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace tessel::ui {

// Fetches made at most: a probe and fetches that each find a still longer text.
inline constexpr int kWholeTextCalls = 4;

// fetch(buffer, capacity) answers the text's full length (negative when there is none) and
// copies what fits with a NUL, as the bounded text copy does. None when there is no text, or
// it kept growing over kWholeTextCalls calls.
template <typename Fetch>
std::optional<std::string> fetchWholeText(Fetch&& fetch) {
    char probe[1] = {0};
    std::int32_t length = fetch(probe, 1);
    for (int call = 1; call < kWholeTextCalls; ++call) {
        if (length < 0 || length == std::numeric_limits<std::int32_t>::max()) return std::nullopt;
        std::string buffer(std::size_t(length) + 1, '\0');
        const std::int32_t answer = fetch(buffer.data(), length + 1);
        if (answer < 0) return std::nullopt;
        if (answer <= length) return buffer.substr(0, std::size_t(answer));
        length = answer;
    }
    return std::nullopt;
}

}  // namespace tessel::ui
