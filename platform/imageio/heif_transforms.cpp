#include "platform/imageio/heif_transforms.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/imageio/heif_boxes.h"

namespace imageio {
namespace {

// A transform of the plane as a matrix over (x, y), y pointing down: x' = a x + b y,
// y' = c x + d y.
struct Matrix {
    int a, b, c, d;
    bool operator==(const Matrix&) const = default;
    // This transform applied after `first`.
    Matrix after(const Matrix& first) const {
        return {a * first.a + b * first.c, a * first.b + b * first.d, c * first.a + d * first.c,
                c * first.b + d * first.d};
    }
};

// How the stored image is shown under each EXIF orientation value 1 to 8.
constexpr Matrix kExifOrientations[] = {
    {1, 0, 0, 1}, {-1, 0, 0, 1}, {-1, 0, 0, -1}, {1, 0, 0, -1},
    {0, 1, 1, 0}, {0, -1, 1, 0}, {0, -1, -1, 0}, {0, 1, -1, 0},
};
constexpr Matrix kQuarterAnticlockwise = kExifOrientations[7];
// 'imir' axis 0 turns the image upside down, 1 swaps left and right: so libheif writes the
// EXIF orientations 4 and 2 and shows them (the format's wording of the axis is read both ways).
constexpr Matrix kMirrorBy[] = {kExifOrientations[3], kExifOrientations[1]};

// The primary item's properties in the order its associations list them; none when the boxes
// that lead to them do not parse.
std::optional<std::vector<heif::Box>> primaryProperties(const std::uint8_t* data,
                                                        std::size_t size) {
    using heif::Box;
    const auto top = heif::boxesIn({data, size});
    const Box* meta = heif::find(top, "meta");
    if (meta == nullptr || meta->body.size() < 4) return std::nullopt;
    const auto inMeta = heif::boxesIn(meta->body.from(4));  // after version and flags
    const Box* pitm = heif::find(inMeta, "pitm");
    const Box* iprp = heif::find(inMeta, "iprp");
    if (pitm == nullptr || iprp == nullptr || pitm->body.size() < 6) return std::nullopt;
    const auto primary = pitm->body.be(4, pitm->body.data()[0] == 0 ? 2 : 4);
    if (!primary) return std::nullopt;

    const auto inIprp = heif::boxesIn(iprp->body);
    const Box* ipco = heif::find(inIprp, "ipco");
    if (ipco == nullptr) return std::nullopt;
    const auto properties = heif::boxesIn(ipco->body);

    std::vector<Box> listed;
    for (const Box& ipma : inIprp) {
        if (ipma.type != "ipma") continue;
        const heif::Bytes& body = ipma.body;
        const auto version = body.be(0, 1), flags = body.be(3, 1), entries = body.be(4, 4);
        if (!version || !flags || !entries) return std::nullopt;
        const bool wideIndex = (*flags & 1) != 0;
        const int itemBytes = *version < 1 ? 2 : 4, associationBytes = wideIndex ? 2 : 1;
        std::size_t at = 8;
        for (std::uint64_t e = 0; e < *entries; ++e) {
            const auto item = body.be(at, itemBytes),
                       count = body.be(at + std::size_t(itemBytes), 1);
            if (!item || !count) return std::nullopt;
            at += std::size_t(itemBytes) + 1;
            if (!body.has(at, *count * std::size_t(associationBytes))) return std::nullopt;
            for (std::uint64_t i = 0; i < *count; ++i, at += std::size_t(associationBytes)) {
                if (*item != *primary) continue;
                // The top bit marks the property essential; the rest is its 1-based index.
                const std::uint64_t index =
                    *body.be(at, associationBytes) & (wideIndex ? 0x7FFFu : 0x7Fu);
                if (index == 0 || index > properties.size()) continue;
                if (properties[index - 1].body.size() == 0) continue;
                listed.push_back(properties[index - 1]);
            }
        }
    }
    return listed;
}

// The rotation or mirror a property applies, or none for other properties.
std::optional<Matrix> transformOf(const heif::Box& property) {
    const std::uint8_t value = property.body.data()[0];
    if (property.type == "irot") {
        Matrix turned = kExifOrientations[0];
        for (int turn = 0; turn < (value & 3); ++turn) turned = kQuarterAnticlockwise.after(turned);
        return turned;
    }
    if (property.type == "imir") return kMirrorBy[value & 1];
    return std::nullopt;
}

using Wide = __int128;

// A fraction of the clean aperture box: a 32-bit numerator (signed for the offsets) over a
// 32-bit denominator.
struct Fraction {
    Wide numerator, denominator;
};

// floor(n / d) for d > 0.
Wide floorDivide(Wide n, Wide d) {
    return n / d - (n % d != 0 && n < 0 ? 1 : 0);
}

// The first pixel and the pixel count the aperture keeps along one side of `length` pixels:
// centred at offset + (length - 1) / 2, its first pixel rounded down, its size rounded.
std::pair<Wide, Wide> apertureAlong(Fraction size, Fraction offset, int length) {
    // first = offset + (length - 1) / 2 - (size - 1) / 2, over 2 * the two denominators.
    const Wide over = 2 * offset.denominator * size.denominator;
    const Wide first = 2 * offset.numerator * size.denominator + Wide(length - 1) * over / 2 -
                       (size.numerator - size.denominator) * offset.denominator;
    const Wide kept = floorDivide(2 * size.numerator + size.denominator, 2 * size.denominator);
    return {floorDivide(first, over), kept};
}

}  // namespace

std::optional<std::uint32_t> heifTransformOrientation(const std::uint8_t* data, std::size_t size) {
    const auto properties = primaryProperties(data, size);
    if (!properties) return std::nullopt;
    Matrix shown = kExifOrientations[0];
    bool transformed = false;
    for (const heif::Box& property : *properties) {
        if (auto transform = transformOf(property)) {
            shown = transform->after(shown);
            transformed = true;
        }
    }
    if (!transformed) return std::nullopt;
    for (std::uint32_t i = 0; i < 8; ++i)
        if (kExifOrientations[i] == shown) return i + 1;
    return std::nullopt;
}

std::optional<HeifCrop> heifCleanAperture(const std::uint8_t* data, std::size_t size, int width,
                                          int height) {
    const auto properties = primaryProperties(data, size);
    if (!properties) return std::nullopt;
    Matrix before = kExifOrientations[0];
    for (const heif::Box& property : *properties) {
        if (auto transform = transformOf(property)) {
            before = transform->after(before);
            continue;
        }
        if (property.type != "clap") continue;
        // Eight 32-bit numbers: width, height, horizontal and vertical offset, each a numerator
        // and a denominator; the offsets' numerators are signed.
        Wide field[8];
        for (int i = 0; i < 8; ++i) {
            const auto value = property.body.be(std::size_t(4 * i), 4);
            if (!value) return HeifCrop{};
            field[i] =
                (i == 4 || i == 6) ? Wide(std::int32_t(std::uint32_t(*value))) : Wide(*value);
        }
        if (field[1] == 0 || field[3] == 0 || field[5] == 0 || field[7] == 0) return HeifCrop{};
        // The crop is taken in the image as the transforms before it have turned it.
        const bool swapped = before.a == 0;
        const int shownWidth = swapped ? height : width, shownHeight = swapped ? width : height;
        auto [x, keptWidth] = apertureAlong({field[0], field[1]}, {field[4], field[5]}, shownWidth);
        auto [y, keptHeight] =
            apertureAlong({field[2], field[3]}, {field[6], field[7]}, shownHeight);
        // Kept within the image.
        const Wide left = std::max<Wide>(x, 0), top = std::max<Wide>(y, 0);
        const Wide right = std::min<Wide>(x + keptWidth, shownWidth),
                   bottom = std::min<Wide>(y + keptHeight, shownHeight);
        if (right <= left || bottom <= top) return HeifCrop{};
        // Back into the stored image: corners in doubled coordinates about the centre, turned
        // by the inverse (the transpose) of the transforms before the crop.
        auto stored = [&](Wide px, Wide py) {
            const Wide cx = 2 * px - (shownWidth - 1), cy = 2 * py - (shownHeight - 1);
            const Wide sx = before.a * cx + before.c * cy, sy = before.b * cx + before.d * cy;
            return std::pair<Wide, Wide>{(sx + width - 1) / 2, (sy + height - 1) / 2};
        };
        const auto [x0, y0] = stored(left, top);
        const auto [x1, y1] = stored(right - 1, bottom - 1);
        HeifCrop crop;
        crop.left = int(std::min(x0, x1));
        crop.top = int(std::min(y0, y1));
        crop.width = int(std::max(x0, x1) - crop.left + 1);
        crop.height = int(std::max(y0, y1) - crop.top + 1);
        return crop;
    }
    return std::nullopt;
}

}  // namespace imageio
