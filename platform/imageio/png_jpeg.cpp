#include "platform/imageio/png_jpeg.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <csetjmp>
#include <jpeglib.h>
// clang-format on
#include <leptonica/allheaders.h>
#include <png.h>

#include <vector>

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
    png.image.format = PNG_FORMAT_RGB;
    const png_color white = {255, 255, 255};
    std::size_t width = png.image.width, height = png.image.height;
    std::vector<std::uint8_t> rgb(width * height * 3);
    if (png_image_finish_read(&png.image, &white, rgb.data(), 0, nullptr) == 0) return nullptr;
    Pix* pix = pixCreate(l_int32(width), l_int32(height), 32);
    if (pix == nullptr) return nullptr;
    l_uint32* pixels = pixGetData(pix);
    l_int32 wpl = pixGetWpl(pix);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* row = rgb.data() + y * width * 3;
        for (std::size_t x = 0; x < width; ++x)
            composeRGBPixel(row[3 * x], row[3 * x + 1], row[3 * x + 2], pixels + y * wpl + x);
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
