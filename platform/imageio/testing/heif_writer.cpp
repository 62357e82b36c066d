#include "platform/imageio/testing/heif_writer.h"

#include "platform/imageio/testing/heif_layout.h"

#include <libheif/heif.h>

#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#define TESSEL_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSEL_LEAK_CHECKED 1
#endif
#endif
#ifdef TESSEL_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace imageio::testing {
namespace {

// A little-endian TIFF structure with one directory entry: Orientation (SHORT) = value.
std::string exifBlock(int orientation) {
    std::string tiff("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 18);
    tiff += char(orientation);
    tiff += std::string(7, '\0');  // value padding and no next directory
    return tiff;
}

heif_error appendTo(heif_context*, const void* data, size_t size, void* userdata) {
    static_cast<std::string*>(userdata)->append(static_cast<const char*>(data), size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// libx265 keeps a few allocations of each encoder past its release; they are the library's,
// made in this test helper only, so the leak checker is told to pass over them.
class LeakCheckPaused {
public:
#ifdef TESSEL_LEAK_CHECKED
    LeakCheckPaused() {
        __lsan_disable();
    }
    ~LeakCheckPaused() {
        __lsan_enable();
    }
#endif
};

// The single image libheif wrote, laid out again with its data in 'idat' (so that no offset
// into the file moves) and the clean aperture among its properties.
std::string withCleanAperture(const std::string& encoded, const HeifPicture& picture) {
    const std::string hvcC = bodyOf(encoded, "hvcC"), ispe = bodyOf(encoded, "ispe"),
                      data = bodyOf(encoded, "mdat");
    if (hvcC.empty() || ispe.empty() || data.empty()) return {};
    std::string clap;
    for (std::int32_t field : *picture.cleanAperture) clap += bigEndian(std::uint32_t(field), 4);
    // Properties: 1 hvcC, 2 ispe, 3 clap, 4 irot (a quarter turn anticlockwise).
    std::string associations = "\x81\x02";
    associations += picture.turnedBeforeAperture ? "\x84\x83" : "\x83";
    return layHeif({{1, "hvc1", data, associations}},
                   box("hvcC", hvcC) + box("ispe", ispe) + box("clap", clap) + box("irot", "\x01"),
                   "");
}

}  // namespace

std::string writeHeif(const HeifPicture& picture) {
    [[maybe_unused]] LeakCheckPaused paused;
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                        heif_context_free);
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(
            context.get(), picture.avif ? heif_compression_AV1 : heif_compression_HEVC, &encoder)
            .code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_encoder, decltype(&heif_encoder_release)> ownedEncoder(
        encoder, heif_encoder_release);
    heif_encoder_set_lossy_quality(encoder, 95);

    heif_image* raw = nullptr;
    if (heif_image_create(picture.width, picture.height, heif_colorspace_RGB,
                          heif_chroma_interleaved_RGB, &raw)
            .code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(raw, heif_image_release);
    heif_image_add_plane(raw, heif_channel_interleaved, picture.width, picture.height, 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(raw, heif_channel_interleaved, &stride);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            Rgb rgb = picture.colour(x, y);
            for (int c = 0; c < 3; ++c) plane[y * stride + 3 * x + c] = rgb[std::size_t(c)];
        }

    std::unique_ptr<heif_encoding_options, decltype(&heif_encoding_options_free)> options(
        heif_encoding_options_alloc(), heif_encoding_options_free);
    options->image_orientation = heif_orientation(picture.orientation);
    heif_image_handle* handle = nullptr;
    if (heif_context_encode_image(context.get(), raw, encoder, options.get(), &handle).code !=
        heif_error_Ok)
        return {};
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> ownedHandle(
        handle, heif_image_handle_release);
    if (picture.exifOrientation != 0) {
        std::string exif = exifBlock(picture.exifOrientation);
        if (heif_context_add_exif_metadata(context.get(), handle, exif.data(), int(exif.size()))
                .code != heif_error_Ok)
            return {};
    }
    std::string bytes;
    heif_writer writer{1, appendTo};
    if (heif_context_write(context.get(), &writer, &bytes).code != heif_error_Ok) return {};
    if (picture.cleanAperture) {
        if (picture.avif || picture.orientation != 1 || picture.exifOrientation != 0) return {};
        return withCleanAperture(bytes, picture);
    }
    return bytes;
}

}  // namespace imageio::testing
