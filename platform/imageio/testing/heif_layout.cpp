/*
 * Lays out HEIF bytes by hand. bigEndian and box are the primitives that the other helpers build
 * on. bodyOf pulls a box's body out of bytes that libheif wrote by searching for the type's four
 * letters. layHeif assembles ftyp and meta, keeping every item's data in idat so that extents are
 * offsets within idat rather than within the file.
 */
#include "platform/imageio/testing/heif_layout.h"

namespace imageio::testing {

std::string bigEndian(std::uint64_t value, int bytes) {
    std::string out;
    // Most significant byte first; bits above `bytes` bytes are dropped. For example, (0x0102, 2)
    // gives 01 02.
    for (int i = bytes - 1; i >= 0; --i) out += char(value >> (8 * i) & 0xFF);
    return out;
}

std::string box(const std::string& type, const std::string& body) {
    // The size counts the 8-byte header too, so an empty body gives 8.
    return bigEndian(8 + body.size(), 4) + type + body;
}

std::string bodyOf(const std::string& file, const std::string& type) {
    // This is a plain text search, so the first place these four letters appear is taken, and the
    // 4 bytes before it are read as the size.
    const std::size_t at = file.find(type);
    if (at == std::string::npos || at < 4) return "";
    std::uint64_t size = 0;
    for (std::size_t i = at - 4; i < at; ++i) size = size << 8 | std::uint8_t(file[i]);
    // The box starts at at - 4, so at + size - 4 is its end, which must lie within the bytes.
    if (size < 8 || at + size - 4 > file.size()) return "";
    return file.substr(at + 4, size - 8);
}

std::string reference(const char* type, std::uint16_t from, const std::vector<std::uint16_t>& to) {
    std::string body = bigEndian(from, 2) + bigEndian(to.size(), 2);
    for (std::uint16_t id : to) body += bigEndian(id, 2);
    return box(type, body);
}

std::string layHeif(const std::vector<HeifItem>& items, const std::string& properties,
                    const std::string& references) {
    const std::string fullBox(4, '\0');  // version 0, no flags
    std::string infes, locations, idat, associations;
    std::uint64_t located = 0, associated = 0;
    for (const HeifItem& item : items) {
        // infe version 2: version byte 2, zero flags, the 16-bit id, protection index 0, then the
        // four-letter type.
        infes += box("infe", std::string("\x02\0\0\0", 4) + bigEndian(item.id, 2) +
                                 bigEndian(0, 2) + item.type);
        if (!item.data.empty()) {
            // Construction method 1 (in 'idat'), no base offset, one extent.
            locations += bigEndian(item.id, 2) + bigEndian(1, 2) + bigEndian(0, 2) +
                         bigEndian(1, 2) + bigEndian(idat.size(), 4) +
                         bigEndian(item.data.size(), 4);
            idat += item.data;
            ++located;
        }
        if (!item.associations.empty()) {
            // One count byte, then one byte per association, since ipma's zero flags mean 7-bit
            // indices plus the essential bit.
            associations +=
                bigEndian(item.id, 2) + char(item.associations.size()) + item.associations;
            ++associated;
        }
    }
    // meta is a full box. hdlr holds 8 zero bytes before "pict", then 12 reserved bytes and the
    // name's single NUL, making 13.
    const std::string meta =
        fullBox + box("hdlr", std::string(8, '\0') + "pict" + std::string(13, '\0')) +
        box("pitm", fullBox + bigEndian(1, 2)) +
        box("iinf", fullBox + bigEndian(items.size(), 2) + infes) +
        // Version 1, 4-byte offsets and lengths, no base offset or index.
        box("iloc", std::string("\x01\0\0\0", 4) + "\x44" + std::string(1, '\0') +
                        bigEndian(located, 2) + locations) +
        box("idat", idat) + (references.empty() ? "" : box("iref", fullBox + references)) +
        box("iprp", box("ipco", properties) +
                        box("ipma", fullBox + bigEndian(associated, 4) + associations));
    return box("ftyp", "heic" + bigEndian(0, 4) + "mif1heic") + box("meta", meta);
}

}  // namespace imageio::testing
