#include "platform/imageio/png_jpeg.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <csetjmp>
#include <jpeglib.h>
// clang-format on
#include <leptonica/allheaders.h>
#include <png.h>

namespace imageio {
namespace {

// libpng's simplified interface keeps its messages in the image structure.
struct PngImage {
    png_image image{};
    PngImage() { image.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&image); }
    bool begin(const std::uint8_t* data, std::size_t size) {
        return png_image_begin_read_from_memory(&image, data, size) != 0;
    }
};

// libjpeg's error manager, made to jump back instead of exiting and to print nothing.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jumpBack(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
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
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    bool done = work(info);
    jpeg_destroy_decompress(&info);
    return done;
}

}  // namespace

std::optional<std::int64_t> pngPixels(const std::uint8_t* data, std::size_t size) {
    PngImage png;
    if (!png.begin(data, size)) return std::nullopt;
    return std::int64_t(png.image.width) * png.image.height;
}

Pix* decodePng(const std::uint8_t* data, std::size_t size) {
    PngImage png;
    if (!png.begin(data, size)) return nullptr;
    // A grey image stays 8-bit: a quarter of the memory, and all that recognition reads of it.
    bool grey = (png.image.format & PNG_FORMAT_FLAG_COLOR) == 0;
    png.image.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    const png_color white = {255, 255, 255};
    l_int32 width = l_int32(png.image.width), height = l_int32(png.image.height);
    Pix* pix = pixCreateNoInit(width, height, grey ? 8 : 32);
    if (pix == nullptr) return nullptr;
    // libpng writes the rows straight into the image's words (the stride counts 8-bit
    // components); no other full-size buffer is made.
    std::uint8_t* rows = reinterpret_cast<std::uint8_t*>(pixGetData(pix));
    std::size_t stride = std::size_t(pixGetWpl(pix)) * 4;
    if (png_image_finish_read(&png.image, &white, rows, png_int_32(stride), nullptr) == 0) {
        pixDestroy(&pix);
        return nullptr;
    }
    if (grey) {
        // Leptonica keeps the bytes of each word in the machine's word order.
        pixEndianByteSwap(pix);
        return pix;
    }
    // Each row holds three bytes per pixel at its start; spread them into words from the right
    // end, so that no pixel is overwritten before it is read.
    for (l_int32 y = 0; y < height; ++y) {
        std::uint8_t* row = rows + std::size_t(y) * stride;
        l_uint32* words = reinterpret_cast<l_uint32*>(row);
        for (l_int32 x = width - 1; x >= 0; --x) {
            const std::uint8_t* rgb = row + 3 * std::size_t(x);
            l_uint32 pixel = 0;
            composeRGBPixel(rgb[0], rgb[1], rgb[2], &pixel);
            words[x] = pixel;
        }
    }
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
