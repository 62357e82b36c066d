#pragma once
// Standard Base64 (RFC 4648, section 4): the form of every byte string in the sync documents.

#include <optional>
#include <string>
#include <string_view>

#include "audio/sync/wire_types.h"

namespace tessel::sync {

// The text with "=" padding and no line breaks.
std::string encodeBase64(const Bytes& bytes);

// The bytes of a text that the platform's decoder accepts, else none: only the RFC 4648
// alphabet, a length that is a multiple of four, "=" only as the last one or two characters
// (of a final group that then holds at least two data characters), no white space or line
// breaks. The unused low bits of the last data character are not checked: RFC 4648 leaves
// that to the decoder, and the JVM's encoder always leaves them zero.
std::optional<Bytes> decodeBase64(std::string_view text);

}  // namespace tessel::sync
