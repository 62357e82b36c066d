#include "platform/imageio/heif_transforms.h"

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

}  // namespace

std::optional<std::uint32_t> heifTransformOrientation(const std::uint8_t* data, std::size_t size) {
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

    Matrix shown = kExifOrientations[0];
    bool transformed = false;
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
                const Box& property = properties[index - 1];
                if (property.body.size() == 0) continue;
                const std::uint8_t value = property.body.data()[0];
                if (property.type == "irot") {
                    for (int turn = 0; turn < (value & 3); ++turn)
                        shown = kQuarterAnticlockwise.after(shown);
                    transformed = true;
                } else if (property.type == "imir") {
                    shown = kMirrorBy[value & 1].after(shown);
                    transformed = true;
                }
            }
        }
    }
    if (!transformed) return std::nullopt;
    for (std::uint32_t i = 0; i < 8; ++i)
        if (kExifOrientations[i] == shown) return i + 1;
    return std::nullopt;
}

}  // namespace imageio
