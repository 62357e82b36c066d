#pragma once
// ImageIO as the system uses it: an image source over a file's bytes, its first image decoded
// and the image's orientation property.
//
// PNG, JPEG, TIFF, GIF and WebP are decoded with libpng, libjpeg, libtiff, giflib and libwebp,
// HEIF (HEIC photos, AVIF) with libheif, and BMP (run-length encoded too) by our own decoder;
// transparent pixels are laid on white, and of an animation the first frame is read. As on the
// platform, the image is the stored pixels, never turned by its orientation: that is the
// orientation property, read with libexiv2 (for HEIF from its rotation and mirror properties,
// else its Exif block; for TIFF with libtiff). None of them prints anything. Bytes of any other
// kind, or bytes the libraries cannot read, give no source or no image; nothing an input holds can
// make a call crash, hang or take more memory than kMaxImagePixels allows.
//
// Every object is used by one thread at a time; different objects may be used concurrently.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

struct Pix;

namespace imageio {

// The largest image decoded, in pixels: a 48-megapixel camera photo fits, while the decoded
// 32-bit image of anything larger would pass 200 MB before recognition makes its own copies.
inline constexpr std::int64_t kMaxImagePixels = 50'000'000;

// A decoded image (CGImage). Non-copyable; owns its pixels.
class Image {
public:
    explicit Image(Pix* pix);  // adopts pix
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    int width() const;
    int height() const;
    // Leptonica's image, owned by this object (for the text recogniser).
    Pix* pix() const { return pix_; }

private:
    Pix* pix_;
};

// A property value as the metadata holds it: an integer, a real number or a text.
using PropertyValue = std::variant<std::int64_t, double, std::string>;

// The properties of one image that the system reads (CGImageSourceCopyPropertiesAtIndex).
struct ImageProperties {
    // The orientation (kCGImagePropertyOrientation) as the metadata stores it; none when absent
    // or unreadable.
    std::optional<PropertyValue> orientation;
};

// An image source over bytes (CGImageSource). Non-copyable.
class ImageSource {
public:
    // A source over a copy of the bytes, or null when they are not one of the formats above
    // (CGImageSourceCreateWithData).
    static std::unique_ptr<ImageSource> createWithData(const std::uint8_t* bytes,
                                                       std::size_t length);
    ~ImageSource();
    ImageSource(const ImageSource&) = delete;
    ImageSource& operator=(const ImageSource&) = delete;

    // The images the source offers (CGImageSourceGetCount): 1 when the first image's header
    // reads, else 0. Later images of a multi-image file are never offered.
    std::size_t count() const;

    // Decodes the image at `index` (CGImageSourceCreateImageAtIndex). Null when the index is
    // out of range, the image's header says it holds more than kMaxImagePixels (refused before
    // any pixel is decoded) or decoding fails.
    std::unique_ptr<Image> createImageAtIndex(std::size_t index) const;

    // The properties of the image at `index`; empty when there is none or its metadata cannot
    // be read.
    ImageProperties copyPropertiesAtIndex(std::size_t index) const;

private:
    struct Header {
        int format = 0;
        std::int64_t pixels = 0;
    };
    ImageSource(std::string bytes, Header header);
    const std::uint8_t* data() const;

    std::string bytes_;
    Header header_;
};

}  // namespace imageio
