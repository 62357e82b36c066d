/*
 * Wraps a copy of an image file's bytes so its images and orientation can be read later. Creation
 * sniffs the format and reads the first image's pixel count from its header without decoding; that
 * count alone decides whether the source holds one image or none. Decoding picks the format's
 * decoder and hands the resulting Leptonica image to an Image that owns it. Orientation comes from
 * HEIF's transform properties before its Exif block, from libtiff for TIFF, and from libexiv2 for
 * every other format. The libraries are silenced on each creation before any of them runs.
 */
#include "platform/imageio/image_source.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <exiv2/exiv2.hpp>
#include <mutex>
#include <utility>

#include "platform/imageio/bmp.h"
#include "platform/imageio/gif.h"
#include "platform/imageio/heif.h"
#include "platform/imageio/heif_transforms.h"
#include "platform/imageio/png_jpeg.h"
#include "platform/imageio/tiff.h"
#include "platform/imageio/webp.h"

namespace imageio {
namespace {

// Leptonica and libexiv2 report problems on standard error, which belongs to the JVM program;
// a malformed file is an ordinary outcome here, reported by the return values alone.
void silenceLibraries() {
    // std::call_once runs the lambda once even when several threads create sources at the same
    // time; later calls return without doing anything.
    static std::once_flag once;
    std::call_once(once, [] {
        setMsgSeverity(L_SEVERITY_NONE);
        leptSetStderrHandler([](const char*) {});
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        // libexiv2's XMP parser must be set up once before concurrent use.
        Exiv2::XmpParser::initialize();
    });
}

// Only single values convert; a tag holding two numbers gives none. For example, an orientation
// stored as SHORT 6 becomes the integer 6, a rational becomes a double, and any other type becomes
// its string form.
std::optional<PropertyValue> valueOf(const Exiv2::Value& value) {
    if (value.count() != 1) return std::nullopt;
    switch (value.typeId()) {
        case Exiv2::unsignedByte:
        case Exiv2::unsignedShort:
        case Exiv2::unsignedLong:
        case Exiv2::signedByte:
        case Exiv2::signedShort:
        case Exiv2::signedLong:
            return PropertyValue(std::int64_t(value.toLong(0)));
        case Exiv2::unsignedRational:
        case Exiv2::signedRational:
        case Exiv2::tiffFloat:
        case Exiv2::tiffDouble:
            return PropertyValue(double(value.toFloat(0)));
        default:
            return PropertyValue(value.toString());
    }
}

// The header stores this as an int and createImageAtIndex casts it back, so each enumerator's
// position ties a header to its decoder.
enum class Format : int { png, jpeg, tiff, gif, webp, bmp, heif };

// Leptonica's format sniffing reads up to 12 bytes whatever the input's length.
constexpr std::size_t kSniffedBytes = 16;

// The format of the bytes, or none when they are no image of a kind the source opens.
std::optional<Format> formatOf(const std::uint8_t* bytes, std::size_t length) {
    // BMP and HEIF are recognised by their own checks before Leptonica's sniffing is asked.
    if (looksLikeBmp(bytes, length)) return Format::bmp;
    if (looksLikeHeif(bytes, length)) return Format::heif;
    // Leptonica reads a fixed number of bytes, so they are copied into a zeroed buffer. A 5-byte
    // input, for example, is followed by 11 zero bytes rather than a read past its end.
    std::uint8_t start[kSniffedBytes] = {};
    std::copy_n(bytes, std::min(length, kSniffedBytes), start);
    l_int32 format = IFF_UNKNOWN;
    // A nonzero return means Leptonica could not tell the format.
    if (findFileFormatBuffer(start, &format) != 0) return std::nullopt;
    if (format == IFF_PNG) return Format::png;
    if (format == IFF_JFIF_JPEG) return Format::jpeg;
    if (L_FORMAT_IS_TIFF(format)) return Format::tiff;
    if (format == IFF_GIF) return Format::gif;
    if (format == IFF_WEBP) return Format::webp;
    return std::nullopt;
}

// The first image's pixel count from its header, read without decoding pixels; none when the
// header cannot be read.
std::optional<std::int64_t> headerPixels(const std::uint8_t* data, std::size_t size,
                                         Format format) {
    switch (format) {
        case Format::png:
            return pngPixels(data, size);
        case Format::jpeg:
            return jpegPixels(data, size);
        case Format::bmp:
            return bmpPixels(data, size);
        case Format::heif:
            return heifPixels(data, size);
        case Format::gif:
            return gifPixels(data, size);
        case Format::tiff:
            return tiffPixels(data, size);
        case Format::webp:
            return webpPixels(data, size);
    }
    // Reached only for a value outside the enumerators, since the switch returns for every one.
    return std::nullopt;
}

// None when the tag is absent; otherwise the single value valueOf gives.
std::optional<PropertyValue> exifOrientation(const Exiv2::ExifData& exif) {
    auto found = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (found == exif.end()) return std::nullopt;
    return valueOf(found->value());
}

}  // namespace

// The Image takes ownership of `pix` and frees it in its destructor.
Image::Image(Pix* pix) : pix_(pix) {}

Image::~Image() {
    pixDestroy(&pix_);
}

int Image::width() const {
    return pixGetWidth(pix_);
}

int Image::height() const {
    return pixGetHeight(pix_);
}

std::unique_ptr<ImageSource> ImageSource::createWithData(const std::uint8_t* bytes,
                                                         std::size_t length) {
    // Runs first, so even rejected input leaves the libraries silenced.
    silenceLibraries();
    if (bytes == nullptr || length == 0) return nullptr;
    auto format = formatOf(bytes, length);
    if (!format) return nullptr;
    Header header;
    header.format = int(*format);
    // An unreadable header gives 0 pixels, which makes count() 0: the source opens but yields no
    // image.
    header.pixels = headerPixels(bytes, length, *format).value_or(0);
    // The bytes are copied, so the caller's buffer need not outlive the source.
    return std::unique_ptr<ImageSource>(
        new ImageSource(std::string(reinterpret_cast<const char*>(bytes), length), header));
}

ImageSource::ImageSource(std::string bytes, Header header)
    : bytes_(std::move(bytes)), header_(header) {}

ImageSource::~ImageSource() = default;

const std::uint8_t* ImageSource::data() const {
    return reinterpret_cast<const std::uint8_t*>(bytes_.data());
}

std::size_t ImageSource::count() const {
    return header_.pixels > 0 ? 1 : 0;
}

std::unique_ptr<Image> ImageSource::createImageAtIndex(std::size_t index) const {
    // A header count over kMaxImagePixels refuses the decode before any decoder starts.
    if (index >= count() || header_.pixels > kMaxImagePixels) return nullptr;
    Pix* pix = nullptr;
    switch (Format(header_.format)) {
        case Format::png:
            pix = decodePng(data(), bytes_.size());
            break;
        case Format::jpeg:
            pix = decodeJpeg(data(), bytes_.size());
            break;
        case Format::bmp:
            pix = decodeBmp(data(), bytes_.size());
            break;
        case Format::heif:
            pix = decodeHeif(data(), bytes_.size());
            break;
        case Format::tiff:
            pix = decodeTiff(data(), bytes_.size());
            break;
        case Format::gif:
            pix = decodeGif(data(), bytes_.size());
            break;
        case Format::webp:
            pix = decodeWebp(data(), bytes_.size());
            break;
    }
    // A decoder that fails gives no Image rather than an empty one.
    if (pix == nullptr) return nullptr;
    return std::make_unique<Image>(pix);
}

ImageProperties ImageSource::copyPropertiesAtIndex(std::size_t index) const {
    ImageProperties properties;
    if (index >= count()) return properties;
    // libexiv2 reports malformed metadata by throwing, so every metadata read sits inside this
    // block.
    try {
        if (Format(header_.format) == Format::heif) {
            // HEIF shows its image by the rotation and mirror properties; the Exif block's
            // orientation counts only where the image has neither.
            if (auto shown = heifTransformOrientation(data(), bytes_.size())) {
                properties.orientation = PropertyValue(std::int64_t(*shown));
                return properties;
            }
            std::string tiff = heifExif(data(), bytes_.size());
            // A HEIF file with no Exif block has no orientation.
            if (tiff.empty()) return properties;
            Exiv2::ExifData exif;
            Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(tiff.data()),
                                      std::uint32_t(tiff.size()));
            properties.orientation = exifOrientation(exif);
            return properties;
        }
        if (Format(header_.format) == Format::tiff) {
            // libtiff reads the tag whatever its type, in BigTIFF too (libexiv2 reads neither).
            if (auto orientation = tiffOrientation(data(), bytes_.size())) {
                properties.orientation = PropertyValue(*orientation);
            }
            return properties;
        }
        // libexiv2 opens the remaining formats from memory; when it cannot, the properties stay
        // empty.
        auto image = Exiv2::ImageFactory::open(data(), long(bytes_.size()));
        if (image.get() == nullptr) return properties;
        image->readMetadata();
        properties.orientation = exifOrientation(image->exifData());
    } catch (...) {
        // Unreadable metadata is no orientation, as on the platform.
        properties.orientation.reset();
    }
    return properties;
}

}  // namespace imageio
