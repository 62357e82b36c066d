/*
 * Turns a Bmp description into file bytes. The info header comes first: the 12-byte form with
 * 16-bit sides, or the longer form followed by the masks. Then come the palette and the pixels.
 * All of it sits behind a 14-byte file header whose total size and pixel offset are counted from
 * what follows. Every field is written low byte first.
 */
#include "platform/imageio/testing/bmp_writer.h"

namespace imageio::testing {
namespace {

// Only the low 16 bits of v are written, low byte first.
void put16(std::string& out, std::uint32_t v) {
    out += char(v & 0xFF);
    out += char(v >> 8 & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

}  // namespace

std::string Bmp::bytes() const {
    std::string info;
    if (headerSize == 12) {
        put16(info, std::uint32_t(width));
        put16(info, std::uint32_t(height));
        put16(info, 1);
        put16(info, bits);
    } else {
        put32(info, std::uint32_t(width));
        put32(info, std::uint32_t(height));
        put16(info, 1);
        put16(info, bits);
        put32(info, compression);
        put32(info, std::uint32_t(pixels.size()));
        put32(info, 2835);
        put32(info, 2835);
        put32(info, std::uint32_t(palette.size()));
        put32(info, 0);
        // At this point info holds 36 bytes, and the size field adds 4 more. A longer header
        // therefore leaves headerSize - 40 bytes for the masks: 108 gives 68, the four masks' 16
        // bytes and then 52 zeros.
        std::string masksField;
        for (std::uint32_t m : masks) put32(masksField, m);
        // Later headers hold the masks; a 40-byte header is followed by them.
        if (headerSize > 40) masksField.resize(headerSize - 4 - 36, '\0');
        info += masksField;
    }
    std::string table;
    for (std::uint32_t colour : palette) {
        table += char(colour & 0xFF);
        table += char(colour >> 8 & 0xFF);
        table += char(colour >> 16 & 0xFF);
        // The 12-byte header's palette entries are three bytes each; every other header's entries
        // are four.
        if (headerSize != 12) table += '\0';
    }
    std::string out = "BM";
    // File header, header size field, rest of header, palette. For example, 14 + 4 + 36 + 1024 =
    // 1078 for a 40-byte header with 256 colours.
    std::uint32_t offset = 14 + 4 + std::uint32_t(info.size() + table.size());
    put32(out, offset + std::uint32_t(pixels.size()));
    put32(out, 0);
    put32(out, offset);
    put32(out, headerSize);
    return out + info + table + pixels;
}

}  // namespace imageio::testing
