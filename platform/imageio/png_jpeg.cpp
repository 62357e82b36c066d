#include "platform/imageio/png_jpeg.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <csetjmp>
#include <jpeglib.h>
// clang-format on
#include <leptonica/allheaders.h>
#include <png.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/imageio/bytes.h"

namespace imageio {
namespace {

// What libpng may allocate for one ancillary chunk (text, ICC profile, ...): far more than any
// real image carries, far less than the 2 GiB a chunk's length field may claim. A larger
// ancillary chunk is skipped; the image still reads.
constexpr png_alloc_size_t kMaxPngChunkBytes = 8 * 1024 * 1024;

// What a decoder library may hold at once for one call, beyond the image it writes into: a
// base for its state, tables and metadata, and as much again per pixel as the largest working
// buffer of a valid image needs (libpng's two rows of up to 8 bytes a pixel, expanded; libjpeg's
// coefficients of a progressive CMYK image, 4 components of 2 bytes, with its blocks' padding).
// Before the header is read the pixels are not known, and only the base is allowed.
constexpr std::size_t kDecoderBaseBytes = 16 * 1024 * 1024;
constexpr std::size_t kDecoderBytesPerPixel = 10;

std::size_t decoderBudget(std::int64_t pixels) {
    return kDecoderBaseBytes +
           kDecoderBytesPerPixel * std::size_t(std::max<std::int64_t>(0, pixels));
}

// libpng's memory, taken from a budget: every allocation it makes for the call, for any chunk
// known or not and for its rows, is counted, and one that would pass the budget fails (which
// libpng reports as an error, or for an ancillary chunk as a warning and the chunk skipped).
struct PngBudget {
    std::size_t limit = kDecoderBaseBytes, used = 0;
};

// Each block starts with its size, so that freeing it gives it back to the budget.
constexpr std::size_t kBlockHeader = alignof(std::max_align_t);

png_voidp pngAllocate(png_structp png, png_alloc_size_t size) {
    auto* budget = static_cast<PngBudget*>(png_get_mem_ptr(png));
    if (size > budget->limit - budget->used || size > budget->limit - kBlockHeader) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(kBlockHeader + size));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &size, sizeof size);
    budget->used += size;
    return block + kBlockHeader;
}

void pngFree(png_structp png, png_voidp memory) {
    if (memory == nullptr) return;
    auto* block = static_cast<unsigned char*>(memory) - kBlockHeader;
    png_alloc_size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    static_cast<PngBudget*>(png_get_mem_ptr(png))->used -= size;
    std::free(block);
}

// libpng's reader over bytes in memory, made to jump back instead of exiting and to print
// nothing, its memory taken from `budget`. `work` runs with the reader set up; it must own no
// objects with destructors across libpng calls, since a failure jumps out of it.
struct PngSource {
    const std::uint8_t* data;
    std::size_t size, at;
};

void readPng(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->size - source->at) png_error(png, "read past the end");
    std::memcpy(out, source->data + source->at, length);
    source->at += length;
}
void pngFailed(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void pngWarning(png_structp, png_const_charp) {}

template <typename Work>
bool withPng(const std::uint8_t* data, std::size_t size, PngBudget& budget, Work&& work) {
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, &pngFailed,
                                               &pngWarning, &budget, &pngAllocate, &pngFree);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    PngSource source{data, size, 0};
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, info == nullptr ? nullptr : &info, nullptr);
        return false;
    }
    png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
    // Only the chunks the pixels need are read (the header, palette, transparency and image
    // data); every other chunk is skipped unread, however much it would inflate to: text,
    // profiles and metadata are never used here (the orientation is read apart).
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_read_fn(png, &source, &readPng);
    png_read_info(png, info);
    const bool done = work(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    return done;
}

// The most scans a JPEG may have. Encoders write one per component, or about ten for a
// progressive image (libjpeg's and mozjpeg's scripts stay well below this); each scan costs a
// pass over every block, so a file that repeats a tiny scan thousands of times costs time
// growing with the square of its size. djpeg's -maxscans refuses such files the same way.
constexpr int kMaxJpegScans = 100;

// libjpeg's error manager, made to jump back instead of exiting and to print nothing.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jumpBack(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

void limitScans(j_common_ptr info) {
    if (info->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxJpegScans) {
        jumpBack(info);
    }
}
void noMessage(j_common_ptr, int) {}
void noOutput(j_common_ptr) {}

// Runs `work` on a decompressor reading `data`; false when libjpeg fails. `work` must own no
// objects with destructors across libjpeg calls, since a failure jumps out of it.
template <typename Work>
bool withJpeg(const std::uint8_t* data, std::size_t size, Work&& work) {
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jumpBack;
    error.manager.emit_message = noMessage;
    error.manager.output_message = noOutput;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = limitScans;
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    info.progress = &progress;
    info.mem->max_memory_to_use = long(kDecoderBaseBytes);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    bool done = work(info);
    jpeg_destroy_decompress(&info);
    return done;
}

}  // namespace

std::optional<std::int64_t> pngPixels(const std::uint8_t* data, std::size_t size) {
    // The size is read from the header chunk that follows the signature, by hand: libpng would
    // read every chunk before the image data, which decoding reads once more. A header that is
    // damaged otherwise is found when the image is decoded.
    constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    constexpr std::size_t kHeaderEnd = 8 + 8 + 13;
    constexpr std::uint64_t kMaxSide = 0x7FFFFFFF;  // the format's limit on either side
    if (size < kHeaderEnd || std::memcmp(data, kSignature, sizeof kSignature) != 0 ||
        bigEndian(data + 8, 4) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return std::nullopt;
    const std::uint64_t width = bigEndian(data + 16, 4), height = bigEndian(data + 20, 4);
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return std::nullopt;
    return std::int64_t(width * height);
}

Pix* decodePng(const std::uint8_t* data, std::size_t size) {
    Pix* pix = nullptr;
    png_bytep* rows = nullptr;
    PngBudget budget;
    const bool read = withPng(data, size, budget, [&](png_structp png, png_infop info) {
        budget.limit = decoderBudget(std::int64_t(png_get_image_width(png, info)) *
                                     png_get_image_height(png, info));
        // Every image becomes 8-bit grey, grey and alpha, colour, or colour and alpha: palettes
        // and small grey depths expanded, a transparent colour made an alpha channel, 16-bit
        // samples reduced to their high bytes (libpng's ordinary reader; its simplified one
        // reduces 16-bit interlaced images wrongly in 1.6.39), interlaced passes put together.
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        const int channels = png_get_channels(png, info);
        const l_int32 width = l_int32(png_get_image_width(png, info));
        const l_int32 height = l_int32(png_get_image_height(png, info));
        if (channels < 1 || channels > 4 || png_get_bit_depth(png, info) != 8) return false;
        // A grey image stays 8-bit: a quarter of the memory, and all that recognition reads.
        pix = pixCreateNoInit(width, height, channels == 1 ? 8 : 32);
        rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * std::size_t(height)));
        if (pix == nullptr || rows == nullptr) return false;
        // libpng writes the rows straight into the image's words; no other full-size buffer.
        auto* first = reinterpret_cast<std::uint8_t*>(pixGetData(pix));
        const std::size_t stride = std::size_t(pixGetWpl(pix)) * 4;
        for (l_int32 y = 0; y < height; ++y) rows[y] = first + std::size_t(y) * stride;
        png_read_image(png, rows);
        if (channels == 1) {
            // Leptonica keeps the bytes of each word in the machine's word order.
            pixEndianByteSwap(pix);
            return true;
        }
        // Each row holds `channels` bytes per pixel at its start; spread them into words from
        // the right end, so that no pixel is overwritten before it is read. Transparent pixels
        // are laid on white, as the platform shows them.
        for (l_int32 y = 0; y < height; ++y) {
            const std::uint8_t* row = rows[y];
            auto* words = reinterpret_cast<l_uint32*>(rows[y]);
            for (l_int32 x = width - 1; x >= 0; --x) {
                const std::uint8_t* in = row + std::size_t(channels) * std::size_t(x);
                const bool colour = channels >= 3;
                const std::uint32_t alpha = channels == 2 || channels == 4 ? in[channels - 1] : 255;
                const std::uint32_t r = onWhite(in[0], alpha);
                const std::uint32_t g = colour ? onWhite(in[1], alpha) : r;
                const std::uint32_t b = colour ? onWhite(in[2], alpha) : r;
                l_uint32 pixel = 0;
                composeRGBPixel(l_int32(r), l_int32(g), l_int32(b), &pixel);
                words[x] = pixel;
            }
        }
        return true;
    });
    std::free(rows);
    if (!read) pixDestroy(&pix);
    return pix;
}

std::optional<std::int64_t> jpegPixels(const std::uint8_t* data, std::size_t size) {
    std::int64_t pixels = 0;
    bool read = withJpeg(data, size, [&](jpeg_decompress_struct& info) {
        if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
        pixels = std::int64_t(info.image_width) * info.image_height;
        return true;
    });
    if (!read || pixels <= 0) return std::nullopt;
    return pixels;
}

Pix* decodeJpeg(const std::uint8_t* data, std::size_t size) {
    Pix* pix = nullptr;
    JSAMPROW row = nullptr;
    bool read = withJpeg(data, size, [&](jpeg_decompress_struct& info) {
        if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
        bool grey = info.num_components == 1;
        bool cmyk = info.num_components == 4;
        info.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
        // libjpeg holds a multi-scan image's coefficients in arrays it counts against this.
        info.mem->max_memory_to_use =
            long(decoderBudget(std::int64_t(info.image_width) * info.image_height));
        jpeg_start_decompress(&info);
        pix = pixCreate(l_int32(info.output_width), l_int32(info.output_height), grey ? 8 : 32);
        row = static_cast<JSAMPROW>(
            std::malloc(std::size_t(info.output_width) * std::size_t(info.output_components)));
        if (pix == nullptr || row == nullptr) return false;
        l_uint32* pixels = pixGetData(pix);
        l_int32 wpl = pixGetWpl(pix);
        while (info.output_scanline < info.output_height) {
            l_uint32* line = pixels + std::size_t(info.output_scanline) * wpl;
            if (jpeg_read_scanlines(&info, &row, 1) != 1) return false;
            for (JDIMENSION x = 0; x < info.output_width; ++x) {
                if (grey) {
                    SET_DATA_BYTE(line, x, row[x]);
                } else if (cmyk) {
                    // Adobe's CMYK JPEGs store the inks inverted.
                    const JSAMPLE* ink = row + 4 * x;
                    composeRGBPixel(ink[0] * ink[3] / 255, ink[1] * ink[3] / 255,
                                    ink[2] * ink[3] / 255, line + x);
                } else {
                    composeRGBPixel(row[3 * x], row[3 * x + 1], row[3 * x + 2], line + x);
                }
            }
        }
        jpeg_finish_decompress(&info);
        return true;
    });
    std::free(row);
    if (!read) pixDestroy(&pix);
    return pix;
}

}  // namespace imageio
