#include "platform/imageio/image_source.h"

#include <leptonica/allheaders.h>

#include <exiv2/exiv2.hpp>
#include <mutex>
#include <utility>

#include "platform/imageio/gif_frames.h"
#include "platform/imageio/png_jpeg.h"

namespace imageio {
namespace {

// Leptonica and libexiv2 report problems on standard error, which belongs to the JVM program;
// a malformed file is an ordinary outcome here, reported by the return values alone.
void silenceLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        setMsgSeverity(L_SEVERITY_NONE);
        leptSetStderrHandler([](const char*) {});
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        // libexiv2's XMP parser must be set up once before concurrent use.
        Exiv2::XmpParser::initialize();
    });
}

bool isSupported(int format) {
    return format == IFF_PNG || format == IFF_JFIF_JPEG || L_FORMAT_IS_TIFF(format) ||
           format == IFF_GIF || format == IFF_WEBP;
}

// The first image's pixel count from its header, read without decoding pixels; none when the
// header cannot be read.
std::optional<std::int64_t> headerPixels(const std::uint8_t* data, std::size_t size, int format) {
    l_int32 w = 0, h = 0, bps = 0, spp = 0, res = 0, cmap = 0, tiffFormat = 0;
    l_ok failed = 1;
    if (format == IFF_PNG) {
        return pngPixels(data, size);
    } else if (format == IFF_JFIF_JPEG) {
        return jpegPixels(data, size);
    } else if (L_FORMAT_IS_TIFF(format)) {
        failed = readHeaderMemTiff(data, size, 0, &w, &h, &bps, &spp, &res, &cmap, &tiffFormat);
    } else if (format == IFF_WEBP) {
        failed = readHeaderMemWebP(data, size, &w, &h, &spp);
    } else if (format == IFF_GIF) {
        // Leptonica decodes every frame of a GIF before it keeps the first, so the bound holds
        // the frames together.
        return gifFramePixels(data, size);
    }
    if (failed != 0 || w <= 0 || h <= 0) return std::nullopt;
    return std::int64_t(w) * std::int64_t(h);
}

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

}  // namespace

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
    silenceLibraries();
    if (bytes == nullptr || length == 0) return nullptr;
    l_int32 format = IFF_UNKNOWN;
    if (findFileFormatBuffer(bytes, &format) != 0 || !isSupported(format)) return nullptr;
    Header header;
    header.format = format;
    header.pixels = headerPixels(bytes, length, format).value_or(0);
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
    if (index >= count() || header_.pixels > kMaxImagePixels) return nullptr;
    Pix* pix = nullptr;
    if (header_.format == IFF_PNG)
        pix = decodePng(data(), bytes_.size());
    else if (header_.format == IFF_JFIF_JPEG)
        pix = decodeJpeg(data(), bytes_.size());
    else if (L_FORMAT_IS_TIFF(header_.format))
        pix = pixReadMemTiff(data(), bytes_.size(), 0);
    else
        pix = pixReadMem(data(), bytes_.size());
    if (pix == nullptr) return nullptr;
    return std::make_unique<Image>(pix);
}

ImageProperties ImageSource::copyPropertiesAtIndex(std::size_t index) const {
    ImageProperties properties;
    if (index >= count()) return properties;
    try {
        auto image = Exiv2::ImageFactory::open(data(), long(bytes_.size()));
        if (image.get() == nullptr) return properties;
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        auto found = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (found != exif.end()) properties.orientation = valueOf(found->value());
    } catch (...) {
        // Unreadable metadata is no orientation, as on the platform.
        properties.orientation.reset();
    }
    return properties;
}

}  // namespace imageio
