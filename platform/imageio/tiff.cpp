#include "platform/imageio/tiff.h"

#include <leptonica/allheaders.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>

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
    char message[1024] = {};
    TIFFRGBAImage image{};
    if (TIFFRGBAImageOK(tiff.get(), message) != 1 ||
        TIFFRGBAImageBegin(&image, tiff.get(), 0, message) != 1)
        return nullptr;
    // The stored rows, in their stored order: the orientation is a property, as on the
    // platform, not something the decoder applies.
    image.req_orientation = image.orientation;
    const auto width = l_int32(image.width), height = l_int32(image.height);
    Pix* pix = width > 0 && height > 0 ? pixCreateNoInit(width, height, 32) : nullptr;
    // A 32-bit image's rows are its width in words, as libtiff's raster's are.
    const bool read = pix != nullptr && pixGetWpl(pix) == width &&
                      TIFFRGBAImageGet(&image, pixGetData(pix), image.width, image.height) == 1;
    TIFFRGBAImageEnd(&image);
    if (!read) {
        pixDestroy(&pix);
        return nullptr;
    }
    // libtiff's raster holds each pixel as A, B, G, R from the high byte down, its colour
    // multiplied by its alpha; laid on white here.
    l_uint32* pixels = pixGetData(pix);
    for (std::size_t i = 0, n = std::size_t(width) * std::size_t(height); i < n; ++i) {
        const std::uint32_t abgr = pixels[i];
        const std::uint32_t clear = 255 - TIFFGetA(abgr);
        auto channel = [clear](std::uint32_t value) {
            return l_int32(std::min(255u, value + clear));
        };
        composeRGBPixel(channel(TIFFGetR(abgr)), channel(TIFFGetG(abgr)), channel(TIFFGetB(abgr)),
                        pixels + i);
    }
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
