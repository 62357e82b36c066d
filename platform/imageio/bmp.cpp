#include "platform/imageio/bmp.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <bit>
#include <vector>

#include "platform/imageio/bytes.h"

namespace imageio {
namespace {

// Layout as the BMP format defines it; every number is little-endian.
constexpr std::size_t kFileHeaderSize = 14;  // "BM", file size, reserved, offset of the pixels
constexpr std::size_t kPixelOffsetAt = 10;
constexpr std::uint32_t kCoreHeaderSize = 12;  // OS/2 1.x: 16-bit sizes, 3-byte palette entries
constexpr std::uint32_t kInfoHeaderSize = 40;  // Windows 3.x
constexpr std::uint32_t kOs2HeaderSize = 64;   // OS/2 2.x, whose compression 3 is not bit fields
// Windows' later headers: 40 plus the colour masks (52), plus the alpha mask (56), V4 and V5.
constexpr std::uint32_t kKnownHeaderSizes[] = {
    kCoreHeaderSize, kInfoHeaderSize, 52, 56, kOs2HeaderSize, 108, 124};
constexpr std::size_t kMasksAt = kFileHeaderSize + kInfoHeaderSize;

constexpr std::uint32_t kUncompressed = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kAlphaBitFields = 6;

// Escape codes of the run-length encodings (a zero count followed by one of these).
constexpr std::uint8_t kEndOfLine = 0;
constexpr std::uint8_t kEndOfBitmap = 1;
constexpr std::uint8_t kDelta = 2;

std::uint32_t u16(const std::uint8_t* at) {
    return std::uint32_t(littleEndian(at, 2));
}
std::uint32_t u32(const std::uint8_t* at) {
    return std::uint32_t(littleEndian(at, 4));
}

// One colour channel of a 16 or 32-bit pixel, scaled to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0, bits = 0;
    explicit Channel(std::uint32_t m = 0) : mask(m) {
        if (mask == 0) return;
        shift = std::countr_zero(mask);
        bits = std::bit_width(mask >> shift);
    }
    std::uint32_t of(std::uint32_t pixel) const {
        if (bits == 0) return 0;
        std::uint32_t value = (pixel & mask) >> shift;
        if (bits >= 8) return value >> (bits - 8);
        return value * 255 / ((1u << bits) - 1);
    }
};

struct Layout {
    std::int64_t width = 0, height = 0;
    bool topDown = false;
    std::uint32_t bitsPerPixel = 0;
    std::uint32_t compression = kUncompressed;
    Channel red, green, blue, alpha;
    std::size_t paletteAt = 0, paletteEntries = 0, paletteEntrySize = 4;
    std::size_t pixelsAt = 0;
};

bool validDepth(std::uint32_t compression, std::uint32_t bits) {
    switch (compression) {
        case kUncompressed:
            return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
        case kRle8:
            return bits == 8;
        case kRle4:
            return bits == 4;
        case kBitFields:
        case kAlphaBitFields:
            return bits == 16 || bits == 32;
        default:
            return false;  // JPEG or PNG inside, OS/2 Huffman or RLE24
    }
}

std::optional<Layout> readLayout(const std::uint8_t* data, std::size_t size) {
    if (!looksLikeBmp(data, size)) return std::nullopt;
    std::uint32_t headerSize = u32(data + kFileHeaderSize);
    if (size < kFileHeaderSize + headerSize) return std::nullopt;
    Layout layout;
    layout.pixelsAt = u32(data + kPixelOffsetAt);
    layout.paletteAt = kFileHeaderSize + headerSize;
    const std::uint8_t* header = data + kFileHeaderSize;
    if (headerSize == kCoreHeaderSize) {
        layout.width = u16(header + 4);
        layout.height = u16(header + 6);
        layout.bitsPerPixel = u16(header + 10);
        layout.paletteEntrySize = 3;
    } else {
        layout.width = std::int32_t(u32(header + 4));
        std::int64_t height = std::int32_t(u32(header + 8));
        layout.topDown = height < 0;
        layout.height = height < 0 ? -height : height;
        layout.bitsPerPixel = u16(header + 14);
        layout.compression = u32(header + 16);
        if (headerSize == kOs2HeaderSize && layout.compression == kBitFields) return std::nullopt;
        std::uint32_t coloursUsed = u32(header + 32);
        if (layout.bitsPerPixel <= 8 && coloursUsed != 0)
            layout.paletteEntries = std::min<std::size_t>(coloursUsed, 1u << layout.bitsPerPixel);
    }
    if (layout.width <= 0 || layout.height <= 0) return std::nullopt;
    if (!validDepth(layout.compression, layout.bitsPerPixel)) return std::nullopt;
    // Run-length encoded images are stored bottom-up only.
    bool runLength = layout.compression == kRle8 || layout.compression == kRle4;
    if (runLength && layout.topDown) return std::nullopt;

    if (layout.compression == kBitFields || layout.compression == kAlphaBitFields) {
        // A 40-byte header is followed by its masks; later headers hold them.
        std::size_t masks = layout.compression == kAlphaBitFields ? 4 : 3;
        if (headerSize == kInfoHeaderSize)
            layout.paletteAt += 4 * masks;
        else if (headerSize >= 56)
            masks = 4;
        if (size < kMasksAt + 4 * masks) return std::nullopt;
        layout.red = Channel(u32(data + kMasksAt));
        layout.green = Channel(u32(data + kMasksAt + 4));
        layout.blue = Channel(u32(data + kMasksAt + 8));
        if (masks == 4) layout.alpha = Channel(u32(data + kMasksAt + 12));
    } else if (layout.bitsPerPixel == 16) {
        layout.red = Channel(0x7C00), layout.green = Channel(0x03E0), layout.blue = Channel(0x1F);
    } else if (layout.bitsPerPixel == 32) {
        layout.red = Channel(0xFF0000), layout.green = Channel(0xFF00), layout.blue = Channel(0xFF);
    }
    if (layout.bitsPerPixel <= 8) {
        if (layout.paletteEntries == 0) layout.paletteEntries = 1u << layout.bitsPerPixel;
        if (layout.paletteAt > size ||
            (size - layout.paletteAt) / layout.paletteEntrySize < layout.paletteEntries)
            return std::nullopt;
    }
    return layout;
}

l_uint32 rgb(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    l_uint32 pixel = 0;
    composeRGBPixel(l_int32(red), l_int32(green), l_int32(blue), &pixel);
    return pixel;
}

// Writes decoded pixels into the Pix, stored row `y` (counted as the file stores them) at a time.
class Canvas {
public:
    Canvas(Pix* pix, const Layout& layout, std::vector<l_uint32> palette)
        : pixels_(pixGetData(pix)),
          wpl_(pixGetWpl(pix)),
          layout_(layout),
          palette_(std::move(palette)) {}

    l_uint32* row(std::int64_t y) const {
        std::int64_t shown = layout_.topDown ? y : layout_.height - 1 - y;
        return pixels_ + shown * wpl_;
    }
    // A palette index outside the palette shows black, as the platform's decoders do.
    l_uint32 colour(std::uint32_t index) const {
        return index < palette_.size() ? palette_[index] : rgb(0, 0, 0);
    }
    l_uint32 colourOf(std::uint32_t pixel) const {
        std::uint32_t r = layout_.red.of(pixel), g = layout_.green.of(pixel),
                      b = layout_.blue.of(pixel);
        if (layout_.alpha.bits > 0) {
            const std::uint32_t a = layout_.alpha.of(pixel);
            r = onWhite(r, a);
            g = onWhite(g, a);
            b = onWhite(b, a);
        }
        return rgb(r, g, b);
    }

private:
    l_uint32* pixels_;
    std::int64_t wpl_;
    const Layout& layout_;
    std::vector<l_uint32> palette_;
};

bool decodeRows(const std::uint8_t* data, std::size_t size, const Layout& layout,
                const Canvas& canvas) {
    std::int64_t stride = (layout.width * layout.bitsPerPixel + 31) / 32 * 4;
    if (layout.pixelsAt > size || std::int64_t(size - layout.pixelsAt) / stride < layout.height)
        return false;
    // One loop per pixel layout, chosen once for the image.
    auto everyPixel = [&](auto pixelAt) {
        for (std::int64_t y = 0; y < layout.height; ++y) {
            const std::uint8_t* in = data + layout.pixelsAt + y * stride;
            l_uint32* out = canvas.row(y);
            for (std::int64_t x = 0; x < layout.width; ++x) out[x] = pixelAt(in, x);
        }
    };
    const unsigned bits = layout.bitsPerPixel;
    if (bits <= 8) {
        const unsigned mask = (1u << bits) - 1;
        everyPixel([&](const std::uint8_t* in, std::int64_t x) {
            const std::int64_t bit = x * bits;
            const unsigned shift = 8 - bits - unsigned(bit % 8);
            return canvas.colour((in[bit / 8] >> shift) & mask);
        });
    } else if (bits == 24) {
        everyPixel([](const std::uint8_t* in, std::int64_t x) {
            const std::uint8_t* bgr = in + 3 * x;
            return rgb(bgr[2], bgr[1], bgr[0]);
        });
    } else if (bits == 16) {
        everyPixel([&](const std::uint8_t* in, std::int64_t x) {
            return canvas.colourOf(u16(in + 2 * x));
        });
    } else {
        everyPixel([&](const std::uint8_t* in, std::int64_t x) {
            return canvas.colourOf(u32(in + 4 * x));
        });
    }
    return true;
}

// RLE8 and RLE4: pairs of a count and a value (a repeated index, or two alternating 4-bit
// ones); a zero count escapes to the end of a line, the end of the image, a jump ahead, or a
// literal run padded to 16 bits. Each input pair makes at most 255 pixels.
void decodeRuns(const std::uint8_t* data, std::size_t size, const Layout& layout,
                const Canvas& canvas) {
    const bool four = layout.compression == kRle4;
    std::int64_t x = 0, y = 0;
    auto put = [&](std::uint32_t index) {
        if (x < layout.width) canvas.row(y)[x] = canvas.colour(index);
        ++x;
    };
    auto indexIn = [&](std::uint8_t byte, unsigned i) -> std::uint32_t {
        if (!four) return byte;
        return i % 2 == 0 ? byte >> 4 : byte & 0x0F;
    };
    std::size_t at = layout.pixelsAt;
    while (at < size && size - at >= 2 && y < layout.height) {
        std::uint8_t count = data[at], value = data[at + 1];
        at += 2;
        if (count > 0) {
            for (unsigned i = 0; i < count; ++i) put(indexIn(value, i));
        } else if (value == kEndOfLine) {
            x = 0;
            ++y;
        } else if (value == kEndOfBitmap) {
            return;
        } else if (value == kDelta) {
            if (size - at < 2) return;
            x += data[at];
            y += data[at + 1];
            at += 2;
        } else {
            std::size_t bytes = four ? (value + 1u) / 2 : value;
            for (unsigned i = 0; i < value; ++i) {
                std::size_t byteAt = at + (four ? i / 2 : i);
                if (byteAt >= size) return;
                put(indexIn(data[byteAt], i));
            }
            at += bytes + bytes % 2;
        }
    }
}

}  // namespace

bool looksLikeBmp(const std::uint8_t* data, std::size_t size) {
    if (size < kFileHeaderSize + 4 || data[0] != 'B' || data[1] != 'M') return false;
    std::uint32_t headerSize = u32(data + kFileHeaderSize);
    return std::find(std::begin(kKnownHeaderSizes), std::end(kKnownHeaderSizes), headerSize) !=
           std::end(kKnownHeaderSizes);
}

std::optional<std::int64_t> bmpPixels(const std::uint8_t* data, std::size_t size) {
    auto layout = readLayout(data, size);
    if (!layout) return std::nullopt;
    return layout->width * layout->height;
}

Pix* decodeBmp(const std::uint8_t* data, std::size_t size) {
    auto layout = readLayout(data, size);
    if (!layout) return nullptr;
    std::vector<l_uint32> palette;
    for (std::size_t i = 0; i < layout->paletteEntries; ++i) {
        const std::uint8_t* bgr = data + layout->paletteAt + i * layout->paletteEntrySize;
        palette.push_back(rgb(bgr[2], bgr[1], bgr[0]));
    }
    Pix* pix = pixCreateNoInit(l_int32(layout->width), l_int32(layout->height), 32);
    if (pix == nullptr) return nullptr;
    Canvas canvas(pix, *layout, std::move(palette));
    if (layout->compression == kRle8 || layout->compression == kRle4) {
        pixSetAllArbitrary(pix, rgb(255, 255, 255));
        decodeRuns(data, size, *layout, canvas);
    } else if (!decodeRows(data, size, *layout, canvas)) {
        pixDestroy(&pix);
    }
    return pix;
}

}  // namespace imageio
