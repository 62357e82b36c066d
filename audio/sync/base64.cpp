#include "audio/sync/base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

// Our own decoder: OpenSSL's is unfit for reading the JVM's documents. EVP_DecodeBlock takes
// "Zg=a", "Z===" and "Zg==Zg==" (padding inside the text or before data), trims white space
// and line breaks around the text ("Zm9v\n"), and returns a length that counts the padding
// ("Zg==" gives 3 bytes for 1), so the caller would have to recount it; the EVP_Decode*
// stream skips white space inside the text ("Zm 9v"). The platform's decoder refuses all of it.
namespace tessel::sync {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> kValues = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 64; ++i) values[std::uint8_t(kAlphabet[i])] = std::int8_t(i);
    return values;
}();

}  // namespace

// Encoding is OpenSSL's: standard alphabet, "=" padding, no line breaks, as the JVM expects.
std::string encodeBase64(const Bytes& bytes) {
    // EVP_EncodeBlock counts in int and writes a terminating NUL: whole groups of 3 bytes in
    // chunks, the NUL into the room of the next chunk or the spare byte at the end.
    constexpr std::size_t kChunk = 3 << 20;
    std::string text((bytes.size() + 2) / 3 * 4 + 1, '\0');
    auto* out = reinterpret_cast<unsigned char*>(text.data());
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
        const auto n = std::min(kChunk, bytes.size() - at);
        out += EVP_EncodeBlock(out, bytes.data() + at, int(n));
    }
    text.pop_back();
    return text;
}

std::optional<Bytes> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    const std::size_t data = text.size() - padding;  // characters that carry bits
    Bytes bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < data; ++i) {
        const std::int8_t value = kValues[std::uint8_t(text[i])];
        if (value < 0) return std::nullopt;  // outside the alphabet, or "=" before the end
        group = group << 6 | std::uint32_t(value);
        if (i % 4 == 3) {
            bytes.push_back(std::uint8_t(group >> 16));
            bytes.push_back(std::uint8_t(group >> 8));
            bytes.push_back(std::uint8_t(group));
            group = 0;
        }
    }
    // A final group of two or three data characters gives one or two bytes.
    if (padding == 2) {
        bytes.push_back(std::uint8_t(group >> 4));
    } else if (padding == 1) {
        bytes.push_back(std::uint8_t(group >> 10));
        bytes.push_back(std::uint8_t(group >> 2));
    }
    return bytes;
}

}  // namespace tessel::sync
