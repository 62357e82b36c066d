#include "platform/imageio/heif.h"

#include <leptonica/allheaders.h>
#include <libheif/heif.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "platform/imageio/bytes.h"
#include "platform/imageio/heif_sizes.h"
#include "platform/imageio/heif_transforms.h"

namespace imageio {
namespace {

// libheif reads a length as an int.
int lengthOf(std::size_t size) {
    return size > std::size_t(INT_MAX) ? INT_MAX : int(size);
}

// A file opened over the caller's bytes, with its primary image's handle.
class File {
public:
    File() : context_(heif_context_alloc()) {}
    ~File() {
        if (handle_ != nullptr) heif_image_handle_release(handle_);
        if (context_ != nullptr) heif_context_free(context_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // The primary image's handle, or null when the bytes do not open.
    heif_image_handle* open(const std::uint8_t* data, std::size_t size) {
        if (context_ == nullptr ||
            heif_context_read_from_memory_without_copy(context_, data, size, nullptr).code !=
                heif_error_Ok ||
            heif_context_get_primary_image_handle(context_, &handle_).code != heif_error_Ok)
            return nullptr;
        return handle_;
    }

private:
    heif_context* context_;
    heif_image_handle* handle_ = nullptr;
};

struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

}  // namespace

bool looksLikeHeif(const std::uint8_t* data, std::size_t size) {
    // It says "maybe" for bytes too short to tell, which hold no file type box.
    if (size < 12 || std::memcmp(data + 4, "ftyp", 4) != 0) return false;
    const heif_filetype_result type = heif_check_filetype(data, lengthOf(size));
    if (type == heif_filetype_yes_supported) return true;
    // libheif says "maybe" for files whose main brand is the general mif1 (what many tools
    // write), and "unsupported" for an image sequence's (avis, msf1), though such a file holds
    // a still primary image too, which it reads. Any file that lists an image brand libheif
    // reads is tried: whether it holds an image, opening it tells.
    heif_brand2* brands = nullptr;
    int count = 0;
    if (heif_list_compatible_brands(data, lengthOf(size), &brands, &count).code != heif_error_Ok)
        return false;
    bool image = false;
    for (int i = 0; i < count && !image; ++i) {
        for (const char* still : {"mif1", "heic", "heix", "avif"})
            image = image || brands[i] == heif_fourcc_to_brand(still);
    }
    heif_free_list_of_compatible_brands(brands);
    return image;
}

std::optional<std::int64_t> heifPixels(const std::uint8_t* data, std::size_t size) {
    // The stated size may be anything; what libheif makes is what the coded images, and a
    // grid's or overlay's canvas, say. A file whose sizes cannot be read, or that asks for more
    // work than a photo, is not decoded, nor even handed to libheif, whose reading of the boxes
    // costs more than linear time in their number.
    auto decoded = heifDecodedPixels(data, size);
    if (!decoded) return std::nullopt;
    File file;
    heif_image_handle* handle = file.open(data, size);
    if (handle == nullptr) return std::nullopt;
    std::int64_t width = heif_image_handle_get_ispe_width(handle);
    std::int64_t height = heif_image_handle_get_ispe_height(handle);
    if (width <= 0 || height <= 0) return std::nullopt;
    return std::max(width * height, *decoded);
}

namespace {

// The primary image decoded to 8-bit interleaved RGB (RGBA with alpha), with or without its
// transformations (rotation, mirror and clean aperture); null when libheif fails.
std::unique_ptr<heif_image, ImageRelease> decodePrimary(heif_image_handle* handle, bool alpha,
                                                        bool transformed) {
    std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    if (!options) return nullptr;
    options->ignore_transformations = transformed ? 0 : 1;
    options->convert_hdr_to_8bit = 1;
    heif_image* decoded = nullptr;
    if (heif_decode_image(handle, &decoded, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                          options.get())
            .code != heif_error_Ok)
        return nullptr;
    return std::unique_ptr<heif_image, ImageRelease>(decoded);
}

// A decoded image, cropped to the clean aperture when `crop`, laid on white where transparent;
// null when it is not 8-bit or the crop keeps nothing.
Pix* toPix(const heif_image* image, bool alpha, const std::uint8_t* data, std::size_t size,
           bool crop) {
    int stride = 0;
    const std::uint8_t* plane =
        heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    int width = heif_image_get_width(image, heif_channel_interleaved);
    int height = heif_image_get_height(image, heif_channel_interleaved);
    if (plane == nullptr || width <= 0 || height <= 0 ||
        heif_image_get_bits_per_pixel_range(image, heif_channel_interleaved) != 8)
        return nullptr;
    HeifCrop shown{0, 0, width, height};
    if (crop) {
        if (auto aperture = heifCleanAperture(data, size, width, height)) shown = *aperture;
    }
    if (shown.width <= 0 || shown.height <= 0) return nullptr;
    Pix* pix = pixCreateNoInit(shown.width, shown.height, 32);
    if (pix == nullptr) return nullptr;
    l_uint32* pixels = pixGetData(pix);
    l_int32 wpl = pixGetWpl(pix);
    const int channels = alpha ? 4 : 3;
    for (int y = 0; y < shown.height; ++y) {
        const std::uint8_t* row = plane + std::size_t(shown.top + y) * std::size_t(stride) +
                                  std::size_t(channels) * std::size_t(shown.left);
        l_uint32* out = pixels + std::size_t(y) * std::size_t(wpl);
        for (int x = 0; x < shown.width; ++x) {
            const std::uint8_t* in = row + channels * x;
            if (alpha)
                composeRGBPixel(l_int32(onWhite(in[0], in[3])), l_int32(onWhite(in[1], in[3])),
                                l_int32(onWhite(in[2], in[3])), out + x);
            else
                composeRGBPixel(in[0], in[1], in[2], out + x);
        }
    }
    return pix;
}

// The shown image turned a quarter clockwise, then mirrored by `flip`: for pixFlipLR a
// transpose, for pixFlipTB the other one.
Pix* turnedThen(Pix* shown, Pix* (*flip)(Pix*, Pix*)) {
    Pix* turned = pixRotateOrth(shown, 1);
    Pix* back = turned == nullptr ? nullptr : flip(nullptr, turned);
    pixDestroy(&turned);
    return back;
}

// The shown image turned back by the inverse of its EXIF orientation into the stored one.
Pix* stored(Pix* shown, std::uint32_t orientation) {
    switch (orientation) {
        case 2:
            return pixFlipLR(nullptr, shown);
        case 3:
            return pixRotateOrth(shown, 2);
        case 4:
            return pixFlipTB(nullptr, shown);
        case 5:
            return turnedThen(shown, &pixFlipLR);
        case 6:
            return pixRotateOrth(shown, 3);
        case 7:
            return turnedThen(shown, &pixFlipTB);
        case 8:
            return pixRotateOrth(shown, 1);
        default:
            return pixClone(shown);
    }
}

}  // namespace

Pix* decodeHeif(const std::uint8_t* data, std::size_t size) {
    File file;
    heif_image_handle* handle = file.open(data, size);
    if (handle == nullptr) return nullptr;
    const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    // The platform's decoder hands over the stored image; its orientation is a property.
    // Without its transformations libheif also leaves out the crop: applied here, so that only
    // the picture shown is read (rotation and mirror stay the orientation property).
    if (auto image = decodePrimary(handle, alpha, false))
        return toPix(image.get(), alpha, data, size, true);
    // libheif 1.15 cannot put an alpha with a rotation of its own beside the colour it leaves
    // unturned; the image it shows is turned back into the stored one instead. Without an alpha
    // a failure is the file's, and a second decoding would only double its cost.
    if (!alpha) return nullptr;
    auto image = decodePrimary(handle, alpha, true);
    if (!image) return nullptr;
    Pix* shown = toPix(image.get(), alpha, data, size, false);
    if (shown == nullptr) return nullptr;
    Pix* pix = stored(shown, heifTransformOrientation(data, size).value_or(1));
    pixDestroy(&shown);
    return pix;
}

std::string heifExif(const std::uint8_t* data, std::size_t size) {
    File file;
    heif_image_handle* handle = file.open(data, size);
    if (handle == nullptr) return {};
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) != 1) return {};
    std::size_t length = heif_image_handle_get_metadata_size(handle, id);
    std::string block(length, '\0');
    if (length < 4 ||
        heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok)
        return {};
    // The block starts with the big-endian offset of the TIFF header after these four bytes.
    const std::uint64_t offset = bigEndian(reinterpret_cast<const std::uint8_t*>(block.data()), 4);
    if (offset > length - 4) return {};
    return block.substr(4 + offset);
}

}  // namespace imageio
