#pragma once
// Document and image text: the text recognised in an image file and the visible text of a
// Word 97-2004 document. Both take the file's bytes, run on the calling thread, keep no state
// and may be called from any thread concurrently.

#include <cstdint>
#include <optional>
#include <string>

namespace tessel::files {

// The recognition languages, in the order they are tried.
inline constexpr const char* kRecognitionLanguages[] = {"pt-BR", "en-US"};

// The text of the file's first image, its lines joined by LF ("" when none is recognised), with
// every NUL removed; none when the bytes are no image or recognition fails.
std::optional<std::string> recognizeImageText(const std::uint8_t* bytes, std::int32_t length);

// The number of hidden segments in decimal, LF, and the visible text, with every NUL removed;
// none when the bytes are no readable Word 97-2004 document.
std::optional<std::string> documentText(const std::uint8_t* bytes, std::int32_t length);

// The module functions of the C interface: the same as above as a text allocated with malloc,
// or null (also for a null pointer or a negative length).
char* nbFilesOcr(const std::uint8_t* bytes, std::int32_t length);
char* nbFilesDoc(const std::uint8_t* bytes, std::int32_t length);

}  // namespace tessel::files
