#include "platform/imageio/heif_transforms.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "platform/imageio/testing/heif_layout.h"

namespace imageio {
namespace {

using testing::bigEndian;
using testing::box;

// The boxes of a file whose primary item 1 has the associations `ipma` lists, to the properties
// irot 90° anticlockwise (index 1) and imir (index 2); `meta` wraps the meta box's body.
std::string heif(
    const std::string& ipmaBody, std::string (*meta)(const std::string& body) =
                                     [](const std::string& body) { return box("meta", body); }) {
    const std::string fullBox = std::string(4, '\0');  // version 0, no flags
    const std::string properties =
        box("ipco", box("irot", "\x01") + box("imir", std::string(1, '\0')));
    const std::string body = fullBox + box("pitm", fullBox + bigEndian(1, 2)) +
                             box("iprp", properties + box("ipma", ipmaBody));
    return box("ftyp", "heic" + bigEndian(0, 4)) + meta(body);
}

// Version 0 and one-byte associations: item 1 (or `item`) with the given association bytes.
std::string ipma(const std::string& associations, std::uint64_t entries = 1,
                 std::uint64_t item = 1) {
    return std::string(4, '\0') + bigEndian(entries, 4) + bigEndian(item, 2) +
           char(associations.size()) + associations;
}

std::optional<std::uint32_t> orientationOf(const std::string& file) {
    return heifTransformOrientation(reinterpret_cast<const std::uint8_t*>(file.data()),
                                    file.size());
}

// Properties hand-laid, the box sizes in each of their forms, and the ways a box can be cut or
// point past what is there: only whole properties of the primary item count.
TEST(HeifTransforms, ReadsTheRotationAndMirrorOfThePrimaryItemOnly) {
    struct Case {
        const char* name;
        std::string file;
        std::optional<std::uint32_t> expected;
    };
    const Case cases[] = {
        {"rotation, essential", heif(ipma("\x81")), 8},
        {"mirror upside down", heif(ipma("\x02")), 4},
        {"meta box sized to the end of the file",
         heif(ipma("\x81"),
              [](const std::string& body) { return bigEndian(0, 4) + "meta" + body; }),
         8},
        {"meta box with a 64-bit size",
         heif(ipma("\x81"),
              [](const std::string& body) {
                  return bigEndian(1, 4) + "meta" + bigEndian(16 + body.size(), 8) + body;
              }),
         8},
        {"another item's rotation", heif(ipma("\x81", 1, 2)), std::nullopt},
        {"an index past the properties", heif(ipma("\x05")), std::nullopt},
        {"index 0, no property", heif(ipma(std::string(1, '\0'))), std::nullopt},
        {"more entries than the box holds", heif(ipma("\x81", 2)), std::nullopt},
        {"associations cut short", heif(ipma("\x81").substr(0, 10)), std::nullopt},
        {"no associations", heif(ipma("")), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(orientationOf(c.file), c.expected) << c.name;
    // Every cut of a file stops at a box that does not fit, never past the bytes.
    const std::string whole = heif(ipma("\x81\x02"));
    for (std::size_t size = 0; size < whole.size(); ++size) {
        const std::string cut = whole.substr(0, size);
        EXPECT_EQ(orientationOf(cut), std::nullopt) << size;
    }
}

// A file whose primary item lists `before` (by index: 1 a quarter turn anticlockwise, 2 a mirror
// swapping left and right) and then a clean aperture of these eight numbers.
std::string withAperture(const std::array<std::int64_t, 8>& clap, const std::string& before = "") {
    std::string body;
    for (std::int64_t field : clap) body += bigEndian(std::uint64_t(std::uint32_t(field)), 4);
    const std::string fullBox = std::string(4, '\0');
    const std::string properties =
        box("ipco", box("irot", "\x01") + box("imir", "\x01") + box("clap", body));
    const std::string associations = before + "\x83";
    const std::string ipmaBody =
        fullBox + bigEndian(1, 4) + bigEndian(1, 2) + char(associations.size()) + associations;
    const std::string meta = fullBox + box("pitm", fullBox + bigEndian(1, 2)) +
                             box("iprp", properties + box("ipma", ipmaBody));
    return box("ftyp", "heic" + bigEndian(0, 4)) + box("meta", meta);
}

// The crop of a 64 x 48 stored image: centred by the offsets, first pixel rounded down, size
// rounded, kept within the image, and taken in the turned image when a turn comes first.
TEST(HeifTransforms, ReadsTheCleanAperture) {
    struct Case {
        const char* name;
        std::string file;
        std::optional<HeifCrop> expected;
    };
    const Case cases[] = {
        {"centred", withAperture({32, 1, 24, 1, 0, 1, 0, 1}), HeifCrop{16, 12, 32, 24}},
        {"moved right 8 and up 4", withAperture({32, 1, 24, 1, 8, 1, -4, 1}),
         HeifCrop{24, 8, 32, 24}},
        {"odd sizes, as libheif writes for odd pictures",
         withAperture({63, 1, 47, 1, -1, 2, -1, 2}), HeifCrop{0, 0, 63, 47}},
        {"a fractional size rounds", withAperture({63, 2, 47, 2, 0, 1, 0, 1}),
         HeifCrop{16, 12, 32, 24}},
        {"hanging over the left and top edges", withAperture({64, 1, 48, 1, -20, 1, -30, 1}),
         HeifCrop{0, 0, 44, 18}},
        {"wholly outside", withAperture({8, 1, 8, 1, 100, 1, 0, 1}), HeifCrop{}},
        {"a zero denominator", withAperture({32, 0, 24, 1, 0, 1, 0, 1}), HeifCrop{}},
        {"after a quarter turn anticlockwise", withAperture({16, 1, 32, 1, 0, 1, 0, 1}, "\x81"),
         HeifCrop{16, 16, 32, 16}},
        {"a mirror before it, moved right", withAperture({32, 1, 24, 1, 8, 1, 0, 1}, "\x82"),
         HeifCrop{8, 12, 32, 24}},
        {"no aperture", heif(ipma("\x81")), std::nullopt},
        {"cut short",
         [] {
             const std::string whole = withAperture({32, 1, 24, 1, 0, 1, 0, 1});
             return whole.substr(0, whole.size() - 3);
         }(),
         std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(heifCleanAperture(reinterpret_cast<const std::uint8_t*>(c.file.data()),
                                    c.file.size(), 64, 48),
                  c.expected)
            << c.name;
    }
}

}  // namespace
}  // namespace imageio
