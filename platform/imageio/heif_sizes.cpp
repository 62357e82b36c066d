/*
 * Estimates, without decoding, the largest number of pixels any image decoded for a HEIF file's
 * primary item covers. heifDecodedPixels finds the top-level 'meta' box and hands it to Items,
 * whose constructor reads item types, data locations, derivation and auxiliary references and
 * property associations into maps. largestImage then walks from the primary item through derived
 * inputs and alpha auxiliaries. It takes the larger of each derived canvas and the coded sizes
 * read through Bits from HEVC sequence parameter sets or AV1 sequence headers. An unreadable size,
 * a cycle, a derivation too deep, or too many items or decodes on that walk gives no answer rather
 * than a partial one.
 */
#include "platform/imageio/heif_sizes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/imageio/heif_boxes.h"

namespace imageio {
namespace {

// Derived images (grids, overlays, identities) of derived images are read this deep.
constexpr int kMaxDerivation = 4;
// The part of an item's data read for its headers: a grid's or overlay's header, or the OBUs
// in front of an AV1 image's first frame.
constexpr std::size_t kHeaderBytes = 4096;
// Matched against the low six bits of each hvcC array's type byte.
constexpr std::uint8_t kHevcSpsType = 33;
// Matched against the four type bits of an OBU header byte, bits 3 to 6.
constexpr std::uint8_t kAv1SequenceHeader = 1;

using heif::Box;
using heif::boxesIn;
using heif::Bytes;
using heif::find;

// Reads bits from the start of a range, most significant first.
class Bits {
public:
    // Bits holds its own bytes, so the HEVC path can hand it a payload with the
    // emulation-prevention bytes taken out.
    explicit Bits(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    // On running out, read gives none, keeping the bits it consumed before that; n may be up to
    // 64.
    std::optional<std::uint64_t> read(int n) {
        std::uint64_t value = 0;
        for (int i = 0; i < n; ++i, ++at_) {
            if (at_ / 8 >= bytes_.size()) return std::nullopt;
            value = value << 1 | ((bytes_[at_ / 8] >> (7 - at_ % 8)) & 1);
        }
        return value;
    }
    // Moves without reading; stopping exactly at the end of the bytes still counts as inside, one
    // bit past it does not.
    bool skip(std::size_t n) {
        at_ += n;
        return at_ / 8 <= bytes_.size();
    }
    // An unsigned Exp-Golomb number (HEVC's ue(v)).
    std::optional<std::uint64_t> expGolomb() {
        // Counts leading zeros up to the first 1, then reads that many more bits; e.g. 00101 has 2
        // zeros and a rest of 1, giving 3 + 1 = 4.
        int zeros = 0;
        for (;;) {
            auto bit = read(1);
            if (!bit) return std::nullopt;
            if (*bit == 1) break;
            if (++zeros > 32) return std::nullopt;
        }
        auto rest = read(zeros);
        if (!rest) return std::nullopt;
        return (std::uint64_t(1) << zeros) - 1 + *rest;
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// The coded picture size an HEVC sequence parameter set gives (after its two-byte header).
std::optional<std::int64_t> hevcSpsPixels(Bytes nal) {
    // The payload without its emulation-prevention bytes (0x000003).
    std::vector<std::uint8_t> payload;
    // After two zero bytes, a 3 is dropped and the count restarts, so 00 00 03 01 becomes 00 00
    // 01.
    int zeros = 0;
    for (std::size_t i = 2; i < nal.size(); ++i) {
        const std::uint8_t byte = nal.data()[i];
        if (zeros >= 2 && byte == 3) {
            zeros = 0;
            continue;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        payload.push_back(byte);
    }
    Bits bits(std::move(payload));
    bits.skip(4);  // sps_video_parameter_set_id
    auto subLayers = bits.read(3);
    // After the three sub-layer bits come the nesting flag, then the general profile (88 bits) and
    // level (8 bits).
    if (!subLayers || !bits.skip(1) || !bits.skip(88 + 8)) return std::nullopt;  // general tier
    // All sub-layers' presence flags come first and their payloads only after the padding, so the
    // flags are kept until then.
    std::vector<std::pair<bool, bool>> present;
    for (std::uint64_t i = 0; i < *subLayers; ++i) {
        auto profile = bits.read(1), level = bits.read(1);
        if (!profile || !level) return std::nullopt;
        present.push_back({*profile == 1, *level == 1});
    }
    // Each unused slot up to eight is padded by two reserved bits; e.g. 3 sub-layers skip 2 × 5 =
    // 10 bits.
    if (*subLayers > 0 && !bits.skip(2 * (8 - *subLayers))) return std::nullopt;
    for (auto [profile, level] : present) {
        if (!bits.skip((profile ? 88 : 0) + (level ? 8 : 0))) return std::nullopt;
    }
    if (!bits.expGolomb()) return std::nullopt;  // sps_seq_parameter_set_id
    auto chroma = bits.expGolomb();
    // Chroma format 3 puts the separate-colour-plane flag before the picture size.
    if (!chroma || (*chroma == 3 && !bits.skip(1))) return std::nullopt;
    auto width = bits.expGolomb(), height = bits.expGolomb();
    // Refusing zero sides and sides over 65535 keeps the product well inside 64 bits.
    if (!width || !height || *width == 0 || *height == 0 || *width > 65535 || *height > 65535)
        return std::nullopt;
    return std::int64_t(*width) * std::int64_t(*height);
}

// The picture size an HEVC configuration ('hvcC') gives, from its sequence parameter set.
std::optional<std::int64_t> hvcCPixels(Bytes hvcC) {
    // The record's fixed fields fill 22 bytes, then the array count; each array has a type byte, a
    // 16-bit unit count and length-prefixed NAL units.
    auto arrays = hvcC.be(22, 1);
    if (!arrays) return std::nullopt;
    std::size_t at = 23;
    for (std::uint64_t a = 0; a < *arrays; ++a) {
        auto type = hvcC.be(at, 1), count = hvcC.be(at + 1, 2);
        if (!type || !count) return std::nullopt;
        at += 3;
        for (std::uint64_t n = 0; n < *count; ++n) {
            auto length = hvcC.be(at, 2);
            if (!length || !hvcC.has(at + 2, *length)) return std::nullopt;
            // The first sequence parameter set found decides the size, and later ones are not
            // read.
            if ((*type & 0x3F) == kHevcSpsType) return hevcSpsPixels(hvcC.sub(at + 2, *length));
            at += 2 + *length;
        }
    }
    return std::nullopt;
}

// AV1's variable-length sizes.
std::optional<std::uint64_t> leb128(Bytes range, std::size_t& at) {
    // Seven bits per byte, least significant group first, for at most 8 bytes; e.g. 0x96 0x01
    // gives 0x16 + (1 << 7) = 150.
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        auto byte = range.be(at++, 1);
        if (!byte) return std::nullopt;
        value |= (*byte & 0x7F) << (7 * i);
        if ((*byte & 0x80) == 0) return value;
    }
    return std::nullopt;
}

// The largest frame an AV1 sequence header allows.
std::optional<std::int64_t> av1SequencePixels(Bytes header) {
    Bits bits(std::vector<std::uint8_t>(header.data(), header.data() + header.size()));
    auto profile = bits.read(3), still = bits.read(1), reduced = bits.read(1);
    if (!profile || !still || !reduced) return std::nullopt;
    // A reduced still-picture header has only the 5-bit level before the size fields.
    if (*reduced == 1) {
        if (!bits.skip(5)) return std::nullopt;
    } else {
        auto timing = bits.read(1);
        if (!timing) return std::nullopt;
        bool decoderModel = false;
        std::uint64_t delayLength = 0;
        if (*timing == 1) {
            // These 64 bits are the display tick and the time scale.
            if (!bits.skip(64)) return std::nullopt;
            auto equal = bits.read(1);
            if (!equal) return std::nullopt;
            if (*equal == 1) {  // num_ticks_per_picture_minus_1, uvlc()
                // uvlc: leading zeros are counted up to the terminating 1, then that many value
                // bits are skipped; 32 zeros are refused.
                int zeros = 0;
                for (auto bit = bits.read(1); bit && *bit == 0; bit = bits.read(1)) {
                    if (++zeros >= 32) return std::nullopt;
                }
                if (!bits.skip(std::size_t(zeros))) return std::nullopt;
            }
            auto model = bits.read(1);
            if (!model) return std::nullopt;
            decoderModel = *model == 1;
            if (decoderModel) {
                auto length = bits.read(5);
                // The 5-bit buffer delay length comes first, then a 32-bit decoding tick and two
                // 5-bit lengths; each delay per operating point is that length plus one bits.
                if (!length || !bits.skip(32 + 5 + 5)) return std::nullopt;
                delayLength = *length + 1;
            }
        }
        auto displayDelay = bits.read(1), points = bits.read(5);
        if (!displayDelay || !points) return std::nullopt;
        // points holds the count minus one, hence <=; a value of 0 still reads one operating
        // point.
        for (std::uint64_t i = 0; i <= *points; ++i) {
            bits.skip(12);  // operating_point_idc
            auto level = bits.read(5);
            // Levels above 7 are followed by a tier bit.
            if (!level || (*level > 7 && !bits.skip(1))) return std::nullopt;
            if (decoderModel) {
                auto present = bits.read(1);
                // A present decoder model holds two delays of delayLength bits each and a
                // low-delay flag.
                if (!present || (*present == 1 && !bits.skip(2 * delayLength + 1)))
                    return std::nullopt;
            }
            if (*displayDelay == 1) {
                auto present = bits.read(1);
                if (!present || (*present == 1 && !bits.skip(4))) return std::nullopt;
            }
        }
    }
    auto widthBits = bits.read(4), heightBits = bits.read(4);
    if (!widthBits || !heightBits) return std::nullopt;
    // Each side is stored minus one in the given bit count plus one; e.g. widthBits 11 reads 12
    // bits, and a stored 4031 means 4032 wide.
    auto width = bits.read(int(*widthBits) + 1), height = bits.read(int(*heightBits) + 1);
    if (!width || !height) return std::nullopt;
    return std::int64_t(*width + 1) * std::int64_t(*height + 1);
}

// The sequence header among OBUs laid end to end.
std::optional<std::int64_t> av1ObusPixels(Bytes obus) {
    // Each OBU is a header byte, an optional extension byte and an optional leb128 size, then its
    // body.
    for (std::size_t at = 0; obus.has(at, 1);) {
        const std::uint8_t header = *obus.be(at++, 1);
        const int type = (header >> 3) & 0x0F;
        if ((header & 0x04) != 0) ++at;  // extension
        // Without a size field, the OBU runs to the end of the range.
        std::uint64_t length = obus.size() - std::min(at, obus.size());
        if ((header & 0x02) != 0) {
            auto sized = leb128(obus, at);
            if (!sized) return std::nullopt;
            length = *sized;
        }
        // An extension byte or a size field can carry the position past the end.
        if (at > obus.size()) return std::nullopt;
        // A stated size larger than what remains is cut to what remains.
        length = std::min<std::uint64_t>(length, obus.size() - at);
        if (type == kAv1SequenceHeader) return av1SequencePixels(obus.sub(at, std::size_t(length)));
        at += std::size_t(length);
    }
    return std::nullopt;
}

// The items of the 'meta' box: types, properties, locations and derivations.
class Items {
public:
    // 'meta' is a full box, so its child boxes start after four bytes of version and flags.
    Items(Bytes file, Bytes meta) : file_(file) {
        auto boxes = boxesIn(meta.from(4));
        if (const Box* pitm = find(boxes, "pitm")) {
            // A version 0 'pitm' holds a 16-bit item id and later versions a 32-bit one, both
            // after version and flags.
            primary_ = pitm->body.be(4, pitm->body.size() > 0 && pitm->body.data()[0] == 0 ? 2 : 4);
        }
        if (const Box* idat = find(boxes, "idat")) idat_ = idat->body;
        if (const Box* iinf = find(boxes, "iinf")) readTypes(iinf->body);
        if (const Box* iloc = find(boxes, "iloc")) readLocations(iloc->body);
        if (const Box* iref = find(boxes, "iref")) readDerivations(iref->body);
        if (const Box* iprp = find(boxes, "iprp")) readProperties(iprp->body);
    }

    // Gives none when there is no primary item, when a count exceeded kMaxHeifItems, or when
    // decoding would decode more than kMaxHeifCodedImages coded images.
    std::optional<std::int64_t> largestImage() const {
        if (!primary_ || tooManyItems_) return std::nullopt;
        auto sized = largest(*primary_);
        if (!sized || sized->decodes > kMaxHeifCodedImages) return std::nullopt;
        return sized->pixels;
    }

private:
    // An item's largest image, how many derivations deep its inputs go, and how many coded
    // images decoding it decodes (an input listed twice is decoded twice).
    struct Sized {
        std::int64_t pixels;
        int depth;
        std::int64_t decodes;
    };

    // Counts of decodes add up to no more than one past the bound.
    static std::int64_t addDecodes(std::int64_t a, std::int64_t b) {
        // A shared input listed many times could make the sum grow without end; capping it one
        // past the bound keeps it finite and still over the limit.
        return std::min(a + b, kMaxHeifCodedImages + 1);
    }

    // Each item is sized once, however many derived images share it as an input; an item met
    // again while it is being sized (a cycle) has no size.
    std::optional<Sized> largest(std::uint64_t item) const {
        if (auto known = sized_.find(item); known != sized_.end()) return known->second;
        // Storing none before measuring means an item reached again through its own inputs returns
        // none, and the failure spreads up to the primary.
        sized_[item] = std::nullopt;
        const auto sized = measure(item);
        sized_[item] = sized;
        return sized;
    }

    std::optional<Sized> measure(std::uint64_t item) const {
        auto own = coded(item);
        if (!own) return std::nullopt;
        Sized sized = *own;
        // An image's alpha is decoded with it at its own coded size (its other auxiliary
        // images, such as depth, only on request).
        if (auto auxiliaries = auxiliaries_.find(item); auxiliaries != auxiliaries_.end()) {
            // Only alpha auxiliaries count; a non-alpha auxiliary is passed over even when its
            // size cannot be read.
            for (std::uint64_t alpha : auxiliaries->second) {
                if (!isAlpha(alpha)) continue;
                auto alphaSized = largest(alpha);
                if (!alphaSized) return std::nullopt;
                sized.pixels = std::max(sized.pixels, alphaSized->pixels);
                sized.depth = std::max(sized.depth, alphaSized->depth);
                sized.decodes = addDecodes(sized.decodes, alphaSized->decodes);
            }
        }
        return sized;
    }

    // The largest image decoding the item itself makes: a coded image, or a derived image's
    // canvas and its inputs.
    std::optional<Sized> coded(std::uint64_t item) const {
        auto type = types_.find(item);
        if (type == types_.end()) return std::nullopt;
        auto codedAs = [](std::optional<std::int64_t> pixels) -> std::optional<Sized> {
            if (!pixels) return std::nullopt;
            return Sized{*pixels, 0, 1};
        };
        // An HEVC image's size comes only from the 'hvcC' property associated with it.
        if (type->second == "hvc1") {
            const Box* hvcC = property(item, "hvcC");
            return hvcC == nullptr ? std::nullopt : codedAs(hvcCPixels(hvcC->body));
        }
        if (type->second == "av01") {
            // The configuration's OBUs hold the sequence header where the writer put one there;
            // else the image's own data starts with it.
            if (const Box* av1C = property(item, "av1C")) {
                // The 'av1C' property has four configuration bytes before its OBUs.
                if (auto pixels = av1ObusPixels(av1C->body.from(4))) return codedAs(pixels);
            }
            return codedAs(av1ObusPixels(data(item)));
        }
        std::int64_t canvas = 0;
        if (type->second == "grid" || type->second == "iovl") {
            // Version and flags, then a grid's rows and columns or an overlay's fill colour,
            // then the canvas's width and height, 16 or 32 bits each by flag 1.
            const Bytes header = data(item);
            auto flags = header.be(1, 1);
            if (!flags) return std::nullopt;
            const int bytes = (*flags & 1) != 0 ? 4 : 2;
            // A grid has rows and columns in bytes 2 and 3, so its size starts at byte 4; an
            // overlay has four 16-bit fill channels, so its size starts at byte 10.
            const std::size_t at = type->second == "grid" ? 4 : 2 + 8;
            auto width = header.be(at, bytes), height = header.be(at + std::size_t(bytes), bytes);
            if (!width || !height) return std::nullopt;
            // Two 32-bit sides multiply within 64 unsigned bits.
            canvas = std::int64_t(std::min<std::uint64_t>(*width * *height, INT64_MAX));
        } else if (type->second != "iden") {
            return std::nullopt;
        }
        auto inputs = derivations_.find(item);
        // A derived image with no inputs listed in 'dimg' has no size.
        if (inputs == derivations_.end() || inputs->second.empty()) return std::nullopt;
        Sized sized{canvas, 0, 0};
        for (std::uint64_t input : inputs->second) {
            auto inputSized = largest(input);
            // Coded images have depth 0, so a grid of coded tiles has depth 1, and an input
            // already at depth 4 cannot be used.
            if (!inputSized || inputSized->depth + 1 > kMaxDerivation) return std::nullopt;
            sized.pixels = std::max(sized.pixels, inputSized->pixels);
            sized.depth = std::max(sized.depth, inputSized->depth + 1);
            sized.decodes = addDecodes(sized.decodes, inputSized->decodes);
        }
        return sized;
    }

    // Whether the auxiliary image's type ('auxC') is one of the two names of alpha.
    bool isAlpha(std::uint64_t item) const {
        const Box* auxC = property(item, "auxC");
        if (auxC == nullptr) return false;
        const Bytes name = auxC->body.from(4);
        const auto* start = reinterpret_cast<const char*>(name.data());
        // strnlen keeps the name within the box even without a terminating zero.
        const std::string type(start, strnlen(start, name.size()));
        return type == "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha" ||
               type == "urn:mpeg:hevc:2015:auxid:1";
    }

    const Box* property(std::uint64_t item, const char* type) const {
        auto found = associations_.find(item);
        if (found == associations_.end()) return nullptr;
        for (std::size_t index : found->second) {
            // Association indices count from 1; 0 and indices past the property list match
            // nothing.
            if (index >= 1 && index <= properties_.size() && properties_[index - 1].type == type)
                return &properties_[index - 1];
        }
        return nullptr;
    }

    // The first part of an item's data (its first extent), up to kHeaderBytes.
    Bytes data(std::uint64_t item) const {
        auto found = locations_.find(item);
        if (found == locations_.end()) return {file_.data(), 0};
        const Location& location = found->second;
        const Bytes source = location.inIdat ? idat_ : file_;
        // An offset beyond the source gives an empty range, and the size readers then give none.
        if (location.offset > source.size()) return {file_.data(), 0};
        // A length of 0 means up to the end of the source; e.g. length 10000 at offset 100 in a
        // 50000-byte file is cut to 4096.
        const std::size_t length = std::size_t(std::min<std::uint64_t>(
            {location.length == 0 ? source.size() - location.offset : location.length,
             source.size() - location.offset, kHeaderBytes}));
        return source.sub(std::size_t(location.offset), length);
    }

    void readTypes(Bytes iinf) {
        auto version = iinf.be(0, 1);
        if (!version) return;
        // A version 0 'iinf' holds a 16-bit entry count, later versions a 32-bit one, and its
        // 'infe' boxes come after that count.
        const std::size_t start = *version == 0 ? 6 : 8;
        auto count = iinf.be(4, *version == 0 ? 2 : 4);
        if (count && *count > kMaxHeifItems) tooManyItems_ = true;
        for (const Box& infe : boxesIn(iinf.from(start))) {
            if (infe.type != "infe") continue;
            auto infeVersion = infe.body.be(0, 1);
            // Entries before version 2 carry no item type and are skipped; version 2 has 16-bit
            // ids, later versions 32-bit ones.
            if (!infeVersion || *infeVersion < 2) continue;
            const int idBytes = *infeVersion == 2 ? 2 : 4;
            auto id = infe.body.be(4, idBytes);
            const std::size_t typeAt = 4 + std::size_t(idBytes) + 2;
            if (!id || !infe.body.has(typeAt, 4)) continue;
            types_[*id] = std::string(reinterpret_cast<const char*>(infe.body.data() + typeAt), 4);
        }
    }

    void readLocations(Bytes iloc) {
        auto version = iloc.be(0, 1), sizes = iloc.be(4, 1), more = iloc.be(5, 1);
        if (!version || !sizes || !more || *version > 2) return;
        // Field sizes are in bytes; a size of 0 makes be return 0, so a missing base offset reads
        // as 0.
        const int offsetSize = int(*sizes >> 4), lengthSize = int(*sizes & 0xF);
        const int baseSize = int(*more >> 4), indexSize = *version > 0 ? int(*more & 0xF) : 0;
        std::size_t at = 6;
        auto count = iloc.be(at, *version < 2 ? 2 : 4);
        if (!count) return;
        if (*count > kMaxHeifItems) tooManyItems_ = true;
        at += *version < 2 ? 2 : 4;
        for (std::uint64_t i = 0; i < *count; ++i) {
            const int idBytes = *version < 2 ? 2 : 4;
            auto id = iloc.be(at, idBytes);
            if (!id) return;
            at += std::size_t(idBytes);
            std::uint64_t method = 0;
            if (*version > 0) {
                auto construction = iloc.be(at, 2);
                if (!construction) return;
                method = *construction & 0xF;
                at += 2;
            }
            // The 16-bit data reference index is stepped over; the base offset and the extent
            // count come after it.
            auto base = iloc.be(at + 2, baseSize),
                 extents = iloc.be(at + 2 + std::size_t(baseSize), 2);
            if (!base || !extents) return;
            at += 2 + std::size_t(baseSize) + 2;
            for (std::uint64_t e = 0; e < *extents; ++e) {
                at += std::size_t(indexSize);
                auto offset = iloc.be(at, offsetSize),
                     length = iloc.be(at + std::size_t(offsetSize), lengthSize);
                if (!offset || !length) return;
                at += std::size_t(offsetSize + lengthSize);
                // Only the first extent of items stored in the file (method 0) or in 'idat'
                // (method 1) is kept; the other extents are still read past.
                if (e == 0 && method <= 1) {
                    locations_[*id] = {*base + *offset, *length, method == 1};
                }
            }
        }
    }

    void readDerivations(Bytes iref) {
        auto version = iref.be(0, 1);
        if (!version) return;
        // A version 0 'iref' uses 16-bit item ids, later versions 32-bit ones, in each reference
        // box.
        const int idBytes = *version == 0 ? 2 : 4;
        for (const Box& reference : boxesIn(iref.from(4))) {
            const bool input = reference.type == "dimg", auxiliary = reference.type == "auxl";
            if (!input && !auxiliary) continue;
            auto from = reference.body.be(0, idBytes),
                 count = reference.body.be(std::size_t(idBytes), 2);
            if (!from || !count) continue;
            for (std::uint64_t i = 0; i < *count; ++i) {
                auto to =
                    reference.body.be(std::size_t(idBytes) + 2 + i * std::size_t(idBytes), idBytes);
                if (!to) break;
                // A derived image lists its inputs; an auxiliary image (alpha, depth) names the
                // images it belongs to.
                if (input)
                    derivations_[*from].push_back(*to);
                else
                    auxiliaries_[*to].push_back(*from);
            }
        }
    }

    void readProperties(Bytes iprp) {
        auto boxes = boxesIn(iprp);
        if (const Box* ipco = find(boxes, "ipco")) properties_ = boxesIn(ipco->body);
        for (const Box& ipma : boxes) {
            if (ipma.type != "ipma") continue;
            auto version = ipma.body.be(0, 1), flags = ipma.body.be(3, 1),
                 entries = ipma.body.be(4, 4);
            if (!version || !flags || !entries) continue;
            // With flag 1 set, indices are 15 bits under an essential bit, otherwise 7 bits; the
            // mask drops the essential bit.
            const int itemBytes = *version < 1 ? 2 : 4, indexBytes = (*flags & 1) != 0 ? 2 : 1;
            if (*entries > kMaxHeifItems) tooManyItems_ = true;
            std::size_t at = 8;
            for (std::uint64_t e = 0; e < *entries; ++e) {
                auto item = ipma.body.be(at, itemBytes),
                     count = ipma.body.be(at + std::size_t(itemBytes), 1);
                if (!item || !count) break;
                at += std::size_t(itemBytes) + 1;
                for (std::uint64_t i = 0; i < *count; ++i, at += std::size_t(indexBytes)) {
                    auto index = ipma.body.be(at, indexBytes);
                    if (!index) break;
                    associations_[*item].push_back(
                        std::size_t(*index & (indexBytes == 2 ? 0x7FFFu : 0x7Fu)));
                }
            }
        }
    }

    struct Location {
        std::uint64_t offset, length;
        bool inIdat;
    };
    Bytes file_;
    Bytes idat_{nullptr, 0};
    std::optional<std::uint64_t> primary_;
    std::map<std::uint64_t, std::string> types_;
    std::map<std::uint64_t, Location> locations_;
    std::map<std::uint64_t, std::vector<std::uint64_t>> derivations_;
    std::map<std::uint64_t, std::vector<std::uint64_t>> auxiliaries_;
    std::map<std::uint64_t, std::vector<std::size_t>> associations_;
    std::vector<Box> properties_;
    bool tooManyItems_ = false;
    // Filled by largest while sizing, so it is mutable behind the const walk; none means failed or
    // still in progress.
    mutable std::map<std::uint64_t, std::optional<Sized>> sized_;
};

}  // namespace

// Only the top-level 'meta' box is consulted; a file without one has no size.
std::optional<std::int64_t> heifDecodedPixels(const std::uint8_t* data, std::size_t size) {
    const Bytes file(data, size);
    const Box* meta = nullptr;
    const auto top = boxesIn(file);
    meta = find(top, "meta");
    if (meta == nullptr) return std::nullopt;
    return Items(file, meta->body).largestImage();
}

}  // namespace imageio
