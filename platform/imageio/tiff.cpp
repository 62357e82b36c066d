#include "platform/imageio/tiff.h"

#include <leptonica/allheaders.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace imageio {
namespace {

// What libtiff may allocate at once for its own buffers (a strip, a tile, a directory's
// arrays): far above what any real image of the pixel bound needs.
constexpr tmsize_t kMaxTiffAllocation = 256 * 1024 * 1024;

// The bytes libtiff reads, as a file.
struct Memory {
    const std::uint8_t* data;
    std::uint64_t size, at = 0;
};

tmsize_t readMemory(thandle_t handle, void* out, tmsize_t length) {
    auto* memory = static_cast<Memory*>(handle);
    const std::uint64_t left = memory->size - std::min(memory->at, memory->size);
    const auto n = std::uint64_t(length) < left ? std::uint64_t(length) : left;
    if (n == 0) return 0;
    std::memcpy(out, memory->data + memory->at, n);
    memory->at += n;
    return tmsize_t(n);
}
tmsize_t writeNothing(thandle_t, void*, tmsize_t) {
    return -1;
}
toff_t seekMemory(thandle_t handle, toff_t offset, int whence) {
    auto* memory = static_cast<Memory*>(handle);
    const std::uint64_t base = whence == SEEK_CUR   ? memory->at
                               : whence == SEEK_END ? memory->size
                                                    : 0;
    memory->at = base + offset;
    return memory->at;
}
int closeNothing(thandle_t) {
    return 0;
}
toff_t sizeOf(thandle_t handle) {
    return static_cast<Memory*>(handle)->size;
}
// The bytes are in memory already: libtiff reads them in place as it would a mapped file (its
// reading without a mapping refuses some valid uncompressed tiled files).
int mapMemory(thandle_t handle, void** base, toff_t* size) {
    auto* memory = static_cast<Memory*>(handle);
    *base = const_cast<std::uint8_t*>(memory->data);
    *size = memory->size;
    return 1;
}
void unmapNothing(thandle_t, void*, toff_t) {}
int quiet(TIFF*, void*, const char*, const char*, va_list) {
    return 1;  // handled: libtiff prints nothing
}

struct Close {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// The file opened over the bytes (its first directory read), or null.
std::unique_ptr<TIFF, Close> open(Memory& memory) {
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                         TIFFOpenOptionsFree);
    if (!options) return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxTiffAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &quiet, nullptr);
    return std::unique_ptr<TIFF, Close>(
        TIFFClientOpenExt("memory", "r", &memory, &readMemory, &writeNothing, &seekMemory,
                          &closeNothing, &sizeOf, &mapMemory, &unmapNothing, options.get()));
}

// A colour channel laid on white as libtiff's RGBA reader lays RGB with alpha (its raster
// premultiplied, rounded to the nearest, then what the alpha leaves uncovered made white): the
// one rule for every kind of image here, associated alpha or not.
std::uint32_t onWhite(std::uint32_t channel, std::uint32_t alpha, bool associated) {
    if (!associated) channel = (channel * alpha + 127) / 255;
    return std::min<std::uint32_t>(255, channel + 255 - alpha);
}

// A sample of `bits` bits reduced to 8, to the nearest (libtiff's own reduction of 16 bits).
inline std::uint32_t toEight(std::uint64_t value, int bits) {
    if (bits == 8) return std::uint32_t(value);
    const std::uint64_t top = (std::uint64_t(1) << bits) - 1;
    return std::uint32_t((value * 255 + top / 2) / top);
}

// A floating-point sample, 0 to 1 as black to white, reduced to 8 bits.
std::uint32_t toEight(double value) {
    if (!(value > 0)) return 0;  // NaN too
    return value >= 1 ? 255 : std::uint32_t(value * 255 + 0.5);
}

double halfToDouble(std::uint16_t half) {
    const int exponent = half >> 10 & 0x1F, fraction = half & 0x3FF;
    const double sign = (half & 0x8000) != 0 ? -1 : 1;
    if (exponent == 0) return sign * std::ldexp(fraction, -24);
    if (exponent == 31) return fraction == 0 ? sign * HUGE_VAL : NAN;
    return sign * std::ldexp(fraction + 1024, exponent - 25);
}

// How an image's samples are stored, for the kinds read here sample by sample: grey, RGB,
// palette and CMYK images of unsigned samples of 1 to 16 or 32 bits, or of 16-, 32- or 64-bit
// floating point, with or without alpha. libtiff's RGBA reader refuses 12-bit and float
// samples and CMYK of more than 8 bits, and lays grey and palette images' alpha wrongly or not
// at all; it is left only the kinds this does not read (YCbCr, CIE L*a*b*, LogLuv, ...).
struct Layout {
    std::uint32_t width = 0, height = 0;
    std::uint16_t photometric = 0, bits = 0, format = SAMPLEFORMAT_UINT, samples = 0;
    bool planar = false;
    int colours = 0;
    int alpha = -1;  // the alpha sample's index, if any
    bool associated = false;
    // A palette's red, green and blue, and whether they hold 8-bit values (as old writers
    // store them) rather than 16-bit ones.
    const std::uint16_t* palette[3] = {};
    bool palette8 = false;

    // The samples a pixel is made of, its colours then its alpha; the others are never read.
    int kept() const { return colours + (alpha >= 0 ? 1 : 0); }
    // The index among a pixel's stored samples of the kept one at `slot`.
    int sampleOf(int slot) const { return slot < colours ? slot : alpha; }
};

std::optional<Layout> layoutOf(TIFF* tiff) {
    Layout layout;
    std::uint16_t planar = PLANARCONFIG_CONTIG, inks = INKSET_CMYK;
    if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width) != 1 ||
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height) != 1 ||
        TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout.photometric) != 1)
        return std::nullopt;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &layout.format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inks);
    layout.planar = planar == PLANARCONFIG_SEPARATE;
    switch (layout.photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_PALETTE:
            layout.colours = 1;
            break;
        case PHOTOMETRIC_RGB:
            layout.colours = 3;
            break;
        case PHOTOMETRIC_SEPARATED:
            if (inks != INKSET_CMYK) return std::nullopt;
            layout.colours = 4;
            break;
        default:
            return std::nullopt;
    }
    if (layout.format == SAMPLEFORMAT_VOID) layout.format = SAMPLEFORMAT_UINT;
    const bool wholeNumbers = layout.format == SAMPLEFORMAT_UINT &&
                              ((layout.bits >= 1 && layout.bits <= 16) || layout.bits == 32);
    const bool real = layout.format == SAMPLEFORMAT_IEEEFP &&
                      (layout.bits == 16 || layout.bits == 32 || layout.bits == 64);
    if (!wholeNumbers && !(real && layout.photometric != PHOTOMETRIC_PALETTE)) return std::nullopt;
    if (layout.samples < layout.colours || layout.width == 0 || layout.height == 0)
        return std::nullopt;
    if (layout.photometric == PHOTOMETRIC_PALETTE) {
        if (layout.bits > 16 || TIFFGetField(tiff, TIFFTAG_COLORMAP, &layout.palette[0],
                                             &layout.palette[1], &layout.palette[2]) != 1)
            return std::nullopt;
        layout.palette8 = true;
        for (const std::uint16_t* channel : layout.palette)
            for (std::size_t i = 0, n = std::size_t(1) << layout.bits; i < n; ++i)
                layout.palette8 = layout.palette8 && channel[i] < 256;
    }
    // The first extra sample is alpha when it says so; libtiff's RGBA reader takes an
    // unspecified one for associated alpha when there are more than three samples.
    std::uint16_t extras = 0;
    const std::uint16_t* kinds = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extras, &kinds) == 1 && extras > 0 &&
        layout.colours + extras <= layout.samples) {
        const int at = layout.samples - extras;
        if (kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA ||
            (kinds[0] == EXTRASAMPLE_UNSPECIFIED && layout.samples > 3)) {
            layout.alpha = at;
            layout.associated = kinds[0] != EXTRASAMPLE_UNASSALPHA;
        }
    }
    return layout;
}

// Turns rows of stored samples into pixels laid on white.
class Pixels {
public:
    explicit Pixels(const Layout& layout) : layout_(layout) {}

    // Reads one kept sample of `count` pixels of a row as stored (packed bits start the row;
    // samples of 16 bits and more are in the machine's order, as libtiff hands them over): the
    // row's sample `sample` of every `stride`, into `eight` (8-bit) and `raw` (the stored whole
    // number, for palette indices) at `slot` of each pixel.
    void unpack(const std::uint8_t* row, std::size_t count, std::size_t sample, std::size_t stride,
                std::size_t slot) {
        // One loop for each kind of sample, so that the common depths cost a read and a
        // division by a constant.
        const std::size_t kept = std::size_t(layout_.kept());
        auto each = [&](auto&& sampleAt) {
            for (std::size_t x = 0, i = sample, to = slot; x < count; ++x, i += stride, to += kept)
                sampleAt(i, to);
        };
        // Whole numbers of 16 or 32 bits, as wide as Word.
        auto words = [&](auto zero) {
            using Word = decltype(zero);
            each([&](std::size_t i, std::size_t to) {
                Word word = zero;
                std::memcpy(&word, row + sizeof(Word) * i, sizeof(Word));
                raw_[to] = word;
                eight_[to] = std::uint8_t(toEight(word, int(8 * sizeof(Word))));
            });
        };
        const int bits = layout_.bits;
        if (layout_.format == SAMPLEFORMAT_IEEEFP) {
            each([&](std::size_t i, std::size_t to) {
                double real = 0;
                if (bits == 16) {
                    std::uint16_t half = 0;
                    std::memcpy(&half, row + 2 * i, 2);
                    real = halfToDouble(half);
                } else if (bits == 32) {
                    float single = 0;
                    std::memcpy(&single, row + 4 * i, 4);
                    real = single;
                } else {
                    std::memcpy(&real, row + 8 * i, 8);
                }
                eight_[to] = std::uint8_t(toEight(real));
            });
        } else if (bits == 8) {
            each([&](std::size_t i, std::size_t to) { raw_[to] = eight_[to] = row[i]; });
        } else if (bits == 16) {
            words(std::uint16_t{0});
        } else if (bits == 32) {
            words(std::uint32_t{0});
        } else {
            // Packed from the row's first bit, most significant first.
            each([&](std::size_t i, std::size_t to) {
                std::uint32_t value = 0;
                const std::size_t first = i * std::size_t(bits);
                for (std::size_t b = first; b < first + std::size_t(bits); ++b)
                    value = value << 1 | (row[b / 8] >> (7 - b % 8) & 1);
                raw_[to] = value;
                eight_[to] = std::uint8_t(toEight(value, bits));
            });
        }
    }

    // Makes room for `count` pixels of the kept samples.
    void resize(std::size_t count) {
        raw_.resize(count * std::size_t(layout_.kept()));
        eight_.resize(count * std::size_t(layout_.kept()));
    }

    // The `count` pixels unpacked, laid on white, into `out`.
    void compose(std::size_t count, l_uint32* out) const {
        const std::size_t n = std::size_t(layout_.kept());
        for (std::size_t x = 0; x < count; ++x) {
            const std::uint8_t* sample = eight_.data() + x * n;
            std::uint32_t r = sample[0], g = r, b = r;
            switch (layout_.photometric) {
                case PHOTOMETRIC_MINISWHITE:
                    r = g = b = 255 - r;
                    break;
                case PHOTOMETRIC_RGB:
                    g = sample[1];
                    b = sample[2];
                    break;
                case PHOTOMETRIC_PALETTE: {
                    const std::uint32_t index = raw_[x * n];
                    const int shift = layout_.palette8 ? 0 : 8;
                    r = layout_.palette[0][index] >> shift;
                    g = layout_.palette[1][index] >> shift;
                    b = layout_.palette[2][index] >> shift;
                    break;
                }
                case PHOTOMETRIC_SEPARATED: {
                    // As libtiff's RGBA reader turns ink into light.
                    const std::uint32_t k = 255 - sample[3];
                    r = k * (255 - sample[0]) / 255;
                    g = k * (255 - sample[1]) / 255;
                    b = k * (255 - sample[2]) / 255;
                    break;
                }
                default:
                    break;
            }
            if (layout_.alpha >= 0) {
                const std::uint32_t alpha = sample[layout_.colours];
                r = onWhite(r, alpha, layout_.associated);
                g = onWhite(g, alpha, layout_.associated);
                b = onWhite(b, alpha, layout_.associated);
            }
            // Leptonica's word of a colour (composeRGBPixel's, without a call a pixel).
            out[x] = r << L_RED_SHIFT | g << L_GREEN_SHIFT | b << L_BLUE_SHIFT;
        }
    }

private:
    const Layout& layout_;
    std::vector<std::uint32_t> raw_;
    std::vector<std::uint8_t> eight_;
};

using Buffer = std::unique_ptr<std::uint8_t[]>;

// The largest strip of interleaved samples decoded whole; a taller one is read row by row.
constexpr std::uint64_t kWholeStripBytes = 16 * 1024 * 1024;

// A buffer of `size` bytes for libtiff to decode into, or null when the size is 0 or more
// than libtiff itself may allocate at once.
Buffer bufferOf(std::uint64_t size) {
    if (size == 0 || size > std::uint64_t(kMaxTiffAllocation)) return nullptr;
    return Buffer(new (std::nothrow) std::uint8_t[size]);
}

// The image read sample by sample into `pix` (width x height, 32 bits); false on a failure.
bool readSamples(TIFF* tiff, const Layout& layout, Pix* pix) {
    // Planar: a buffer for each plane a pixel is made of, the other planes never decoded (a
    // file may list thousands); interleaved: one, holding every sample.
    const std::size_t kept = std::size_t(layout.kept());
    const std::size_t buffers = layout.planar ? kept : 1;
    const std::size_t stride = layout.planar ? 1 : layout.samples;
    auto planeOf = [&](std::size_t buffer) {
        return layout.planar ? std::uint16_t(layout.sampleOf(int(buffer))) : std::uint16_t(0);
    };
    l_uint32* first = pixGetData(pix);
    const std::size_t wpl = std::size_t(pixGetWpl(pix));
    Pixels pixels(layout);
    // The kept samples of `count` pixels from `offset` on in the buffers.
    auto unpack = [&](const std::vector<Buffer>& from, std::uint64_t offset, std::size_t count) {
        for (std::size_t k = 0; k < kept; ++k) {
            const std::size_t sample = layout.planar ? 0 : std::size_t(layout.sampleOf(int(k)));
            pixels.unpack(from[layout.planar ? k : 0].get() + offset, count, sample, stride, k);
        }
    };
    auto allocate = [&](std::vector<Buffer>& into, std::uint64_t size) {
        for (std::size_t b = 0; b < buffers; ++b) {
            into.push_back(bufferOf(size));
            if (!into.back()) return false;
        }
        return true;
    };
    if (TIFFIsTiled(tiff)) {
        std::uint32_t tileWidth = 0, tileHeight = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
        const std::uint64_t rowBytes = std::uint64_t(TIFFTileRowSize64(tiff));
        if (tileWidth == 0 || tileHeight == 0 || rowBytes == 0) return false;
        std::vector<Buffer> tiles;
        if (!allocate(tiles, std::uint64_t(TIFFTileSize64(tiff)))) return false;
        pixels.resize(tileWidth);
        for (std::uint32_t y = 0; y < layout.height; y += tileHeight)
            for (std::uint32_t x = 0; x < layout.width; x += tileWidth) {
                for (std::size_t b = 0; b < buffers; ++b)
                    if (TIFFReadTile(tiff, tiles[b].get(), x, y, 0, planeOf(b)) < 0) return false;
                const std::uint32_t across = std::min(tileWidth, layout.width - x);
                const std::uint32_t down = std::min(tileHeight, layout.height - y);
                for (std::uint32_t row = 0; row < down; ++row) {
                    unpack(tiles, row * rowBytes, across);
                    pixels.compose(across, first + (y + row) * wpl + x);
                }
            }
        return true;
    }
    const std::uint64_t rowBytes = std::uint64_t(TIFFScanlineSize64(tiff));
    pixels.resize(layout.width);
    const std::uint64_t stripBytes = std::uint64_t(TIFFStripSize64(tiff));
    if (!layout.planar && stripBytes > kWholeStripBytes) {
        // A tall strip row by row: a row's buffer, at a cost in speed.
        std::vector<Buffer> row;
        if (!allocate(row, rowBytes)) return false;
        for (std::uint32_t y = 0; y < layout.height; ++y) {
            if (TIFFReadScanline(tiff, row[0].get(), y, 0) != 1) return false;
            unpack(row, 0, layout.width);
            pixels.compose(layout.width, first + y * wpl);
        }
        return true;
    }
    // Strip by strip, each plane's strip decoded whole (libtiff decodes a strip twice as fast
    // whole as row by row, and a plane's row by row would decode each strip again from its
    // start for every row).
    std::uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::min(std::max<std::uint32_t>(rowsPerStrip, 1), layout.height);
    const std::uint32_t stripsPerPlane = (layout.height + rowsPerStrip - 1) / rowsPerStrip;
    std::vector<Buffer> strips;
    if (!allocate(strips, stripBytes)) return false;
    for (std::uint32_t strip = 0; strip < stripsPerPlane; ++strip) {
        for (std::size_t b = 0; b < buffers; ++b)
            if (TIFFReadEncodedStrip(tiff, std::uint32_t(planeOf(b)) * stripsPerPlane + strip,
                                     strips[b].get(), tmsize_t(stripBytes)) < 0)
                return false;
        const std::uint32_t top = strip * rowsPerStrip;
        for (std::uint32_t row = 0; row < std::min(rowsPerStrip, layout.height - top); ++row) {
            unpack(strips, row * rowBytes, layout.width);
            pixels.compose(layout.width, first + (top + row) * wpl);
        }
    }
    return true;
}

// The image through libtiff's RGBA reader, for the kinds readSamples does not read.
bool readRgba(TIFF* tiff, Pix*& pix) {
    char message[1024] = {};
    TIFFRGBAImage image{};
    if (TIFFRGBAImageOK(tiff, message) != 1 || TIFFRGBAImageBegin(&image, tiff, 0, message) != 1)
        return false;
    // The stored rows, in their stored order: the orientation is a property, as on the
    // platform, not something the decoder applies.
    image.req_orientation = image.orientation;
    const auto width = l_int32(image.width), height = l_int32(image.height);
    pix = width > 0 && height > 0 ? pixCreateNoInit(width, height, 32) : nullptr;
    // A 32-bit image's rows are its width in words, as libtiff's raster's are.
    const bool read = pix != nullptr && pixGetWpl(pix) == width &&
                      TIFFRGBAImageGet(&image, pixGetData(pix), image.width, image.height) == 1;
    TIFFRGBAImageEnd(&image);
    if (!read) return false;
    // libtiff's raster holds each pixel as A, B, G, R from the high byte down, its colour
    // multiplied by its alpha; laid on white here.
    l_uint32* pixels = pixGetData(pix);
    for (std::size_t i = 0, n = std::size_t(width) * std::size_t(height); i < n; ++i) {
        const std::uint32_t abgr = pixels[i], alpha = TIFFGetA(abgr);
        composeRGBPixel(l_int32(onWhite(TIFFGetR(abgr), alpha, true)),
                        l_int32(onWhite(TIFFGetG(abgr), alpha, true)),
                        l_int32(onWhite(TIFFGetB(abgr), alpha, true)), pixels + i);
    }
    return true;
}

}  // namespace

std::optional<std::int64_t> tiffPixels(const std::uint8_t* data, std::size_t size) {
    Memory memory{data, size};
    auto tiff = open(memory);
    std::uint32_t width = 0, height = 0;
    if (!tiff || TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
        TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) != 1 || width == 0 || height == 0)
        return std::nullopt;
    return std::int64_t(width) * height;
}

Pix* decodeTiff(const std::uint8_t* data, std::size_t size) {
    Memory memory{data, size};
    auto tiff = open(memory);
    if (!tiff) return nullptr;
    Pix* pix = nullptr;
    bool read = false;
    if (auto layout = layoutOf(tiff.get())) {
        pix = pixCreateNoInit(l_int32(layout->width), l_int32(layout->height), 32);
        read = pix != nullptr && readSamples(tiff.get(), *layout, pix);
    } else {
        read = readRgba(tiff.get(), pix);
    }
    if (!read) pixDestroy(&pix);
    return pix;
}

std::optional<std::int64_t> tiffOrientation(const std::uint8_t* data, std::size_t size) {
    Memory memory{data, size};
    auto tiff = open(memory);
    std::uint16_t orientation = 0;
    // Only a stored tag counts (TIFFGetFieldDefaulted would give 1 for a missing one).
    if (!tiff || TIFFGetField(tiff.get(), TIFFTAG_ORIENTATION, &orientation) != 1)
        return std::nullopt;
    return orientation;
}

}  // namespace imageio
