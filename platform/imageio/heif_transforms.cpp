#include "platform/imageio/heif_transforms.h"

#include <cstring>
#include <vector>

#include "platform/imageio/bytes.h"

namespace imageio {
namespace {

// A box: its four-character type and the byte range of its body.
struct Box {
    char type[4];
    std::size_t body, end;
    bool is(const char* name) const { return std::memcmp(type, name, 4) == 0; }
};

// The boxes laid end to end in [begin, end); parsing stops at the first that does not fit.
std::vector<Box> boxesIn(const std::uint8_t* data, std::size_t begin, std::size_t end) {
    std::vector<Box> boxes;
    std::size_t at = begin;
    while (end - at >= 8) {
        std::uint64_t size = bigEndian(data + at, 4);
        std::size_t header = 8;
        if (size == 1) {
            if (end - at < 16) break;
            size = bigEndian(data + at + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = end - at;  // to the end of the enclosing range
        }
        if (size < header || size > end - at) break;
        Box box;
        std::memcpy(box.type, data + at + 4, 4);
        box.body = at + header;
        box.end = at + std::size_t(size);
        boxes.push_back(box);
        at = box.end;
    }
    return boxes;
}

const Box* find(const std::vector<Box>& boxes, const char* type) {
    for (const Box& box : boxes)
        if (box.is(type)) return &box;
    return nullptr;
}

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
    auto top = boxesIn(data, 0, size);
    const Box* meta = find(top, "meta");
    if (meta == nullptr || meta->end - meta->body < 4) return std::nullopt;
    auto inMeta = boxesIn(data, meta->body + 4, meta->end);  // after version and flags
    const Box* pitm = find(inMeta, "pitm");
    const Box* iprp = find(inMeta, "iprp");
    if (pitm == nullptr || iprp == nullptr || pitm->end - pitm->body < 6) return std::nullopt;
    int idBytes = data[pitm->body] == 0 ? 2 : 4;
    if (pitm->end - pitm->body < std::size_t(4 + idBytes)) return std::nullopt;
    std::uint64_t primary = bigEndian(data + pitm->body + 4, idBytes);

    auto inIprp = boxesIn(data, iprp->body, iprp->end);
    const Box* ipco = find(inIprp, "ipco");
    if (ipco == nullptr) return std::nullopt;
    auto properties = boxesIn(data, ipco->body, ipco->end);

    Matrix shown = kExifOrientations[0];
    bool transformed = false;
    for (const Box& ipma : inIprp) {
        if (!ipma.is("ipma")) continue;
        std::size_t at = ipma.body, end = ipma.end;
        if (end - at < 8) return std::nullopt;
        int version = data[at];
        bool wideIndex = (data[at + 3] & 1) != 0;
        std::uint64_t entries = bigEndian(data + at + 4, 4);
        at += 8;
        int itemBytes = version < 1 ? 2 : 4, associationBytes = wideIndex ? 2 : 1;
        for (std::uint64_t e = 0; e < entries; ++e) {
            if (end - at < std::size_t(itemBytes + 1)) return std::nullopt;
            std::uint64_t item = bigEndian(data + at, itemBytes);
            std::size_t count = data[at + itemBytes];
            at += itemBytes + 1;
            if ((end - at) / associationBytes < count) return std::nullopt;
            for (std::size_t i = 0; i < count; ++i, at += associationBytes) {
                if (item != primary) continue;
                // The top bit marks the property essential; the rest is its 1-based index.
                std::uint64_t index =
                    bigEndian(data + at, associationBytes) & (wideIndex ? 0x7FFFu : 0x7Fu);
                if (index == 0 || index > properties.size()) continue;
                const Box& property = properties[index - 1];
                if (property.end == property.body) continue;
                std::uint8_t value = data[property.body];
                if (property.is("irot")) {
                    for (int turn = 0; turn < (value & 3); ++turn)
                        shown = kQuarterAnticlockwise.after(shown);
                    transformed = true;
                } else if (property.is("imir")) {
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
