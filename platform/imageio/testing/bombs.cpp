/*
 * Builds the costly files declared alongside. pngWithCompressedText splices copies of one zTXt
 * chunk in after a PNG's IHDR. avifGridOfFlatTiles encodes a single flat tile with writeHeif and
 * lifts its av1C and mdat bodies. It then lays them out again with layHeif as a grid item that
 * refers to columns x rows tile items, all holding those same bytes.
 */
#include "platform/imageio/testing/bombs.h"

#include <zlib.h>

#include <cstdint>
#include <vector>

#include "platform/imageio/testing/heif_layout.h"
#include "platform/imageio/testing/heif_writer.h"

namespace imageio::testing {
namespace {

// The length counts the data only. The CRC-32 covers the type and the data, as PNG requires.
std::string pngChunk(const std::string& type, const std::string& data) {
    const std::string typed = type + data;
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()));
    return bigEndian(data.size(), 4) + typed + bigEndian(crc, 4);
}

}  // namespace

std::string pngWithCompressedText(const std::string& png, int chunks, std::size_t inflatedBytes) {
    const std::string zeros(inflatedBytes, '\0');
    std::vector<Bytef> packed(compressBound(uLong(zeros.size())));
    uLongf packedSize = uLongf(packed.size());
    if (compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(zeros.data()),
                  uLong(zeros.size()), Z_BEST_COMPRESSION) != Z_OK)
        return {};
    // Keyword, its NUL, compression method 0 (zlib), then the compressed text.
    const std::string chunk =
        pngChunk("zTXt", std::string("Comment\0\0", 9) +
                             std::string(reinterpret_cast<const char*>(packed.data()), packedSize));
    // 8 signature bytes, plus 12 for the IHDR chunk's length, type and CRC, plus its 13-byte body,
    // gives 33. The text chunks go in right after IHDR, ahead of whatever followed it.
    constexpr std::size_t kAfterHeader = 8 + 12 + 13;  // signature, IHDR
    std::string file = png.substr(0, kAfterHeader);
    for (int i = 0; i < chunks; ++i) file += chunk;
    return file + png.substr(kAfterHeader);
}

std::string avifGridOfFlatTiles(int columns, int rows, int tileWidth, int tileHeight) {
    HeifPicture flat;
    flat.width = tileWidth;
    flat.height = tileHeight;
    flat.colour = [](int, int) { return Rgb{255, 255, 255}; };
    flat.avif = true;
    const std::string tile = writeHeif(flat);
    // If either body is missing, the tile cannot be reused, so the result is empty.
    const std::string av1C = bodyOf(tile, "av1C"), data = bodyOf(tile, "mdat");
    if (av1C.empty() || data.empty()) return {};
    const std::uint32_t width = std::uint32_t(columns * tileWidth),
                        height = std::uint32_t(rows * tileHeight);
    // A side above 65535 needs flag 1 and 4-byte fields. For example, 256 columns of 300 pixels
    // make 76800.
    const bool wide = width > 0xFFFF || height > 0xFFFF;
    // Version 0, flags (1: 32-bit sides), rows and columns less one, the canvas's sides.
    const std::string grid = std::string(1, '\0') + char(wide ? 1 : 0) + char(rows - 1) +
                             char(columns - 1) + bigEndian(width, wide ? 4 : 2) +
                             bigEndian(height, wide ? 4 : 2);
    auto ispe = [](std::uint32_t w, std::uint32_t h) {
        return box("ispe", bigEndian(0, 4) + bigEndian(w, 4) + bigEndian(h, 4));
    };
    // Properties: 1 the tile's AV1 configuration, 2 the tile's size, 3 the canvas's size.
    const std::string properties = box("av1C", av1C) +
                                   ispe(std::uint32_t(tileWidth), std::uint32_t(tileHeight)) +
                                   ispe(width, height);
    // The grid item holds no coded data of its own. It is associated, non-essential, with property
    // 3, the canvas size. Each tile is associated with property 1 (marked essential) and property
    // 2.
    std::vector<HeifItem> items{{1, "grid", grid, "\x03"}};
    std::vector<std::uint16_t> tiles;
    for (int i = 0; i < columns * rows; ++i) {
        const auto id = std::uint16_t(2 + i);
        items.push_back({id, "av01", data, "\x81\x02"});
        tiles.push_back(id);
    }
    // Item 1 is linked by dimg to the tiles in id order, which the grid reads row by row.
    std::string file = layHeif(items, properties, reference("dimg", 1, tiles));
    // An AVIF's brands in place of the HEIC ones layHeif writes.
    file.replace(file.find("heic"), 4, "avif");
    file.replace(file.find("mif1heic"), 8, "mif1avif");
    return file;
}

}  // namespace imageio::testing
