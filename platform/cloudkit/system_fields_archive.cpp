/*
 * Turns a record's type, identifier and system fields into a little-endian byte string and parses
 * that string back. archiveSystemFields drives a Writer that appends the magic, the version, four
 * length-prefixed texts and three optional fields. unarchiveSystemFields reads the same fields in
 * the same order through a Reader whose first failure sticks. The individual reads therefore need
 * no checks, and one ok() and atEnd() test at the end decides. The Reader refuses counts beyond
 * the data, malformed UTF-8, presence bytes other than 0 or 1, and trailing bytes.
 */
#include "platform/cloudkit/system_fields_archive.h"

#include <array>
#include <string>

namespace cloudkit {
namespace {

// These make the first 5 bytes of every archive. A mismatch in either one rejects the input before
// any field is read.
constexpr std::array<std::uint8_t, 4> kMagic{'T', 'C', 'K', 'S'};
constexpr std::uint8_t kVersion = 1;

// Well-formed UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
bool wellFormedUtf8(const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        // The second byte defaults to the plain continuation range 80..BF. Four lead bytes narrow
        // it: E0 and F0 exclude overlong forms, ED excludes surrogates, and F4 excludes code
        // points above U+10FFFF. For example, ED A0 80 fails because A0 > 9F.
        std::uint8_t low = 0x80, high = 0xBF;  // bounds of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        } else {
            // C0, C1 and F5..FF are never valid leads, and neither is a bare continuation byte
            // 80..BF. So C0 AE is refused at its first byte.
            return false;
        }
        // Since i < n, n - i cannot wrap. The check runs before any byte after the lead is read.
        if (n - i < length) return false;
        if (p[i + 1] < low || p[i + 1] > high) return false;
        for (std::size_t k = 2; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

// Writes integers low byte first, so u32(5) appends 05 00 00 00. A text is its uint32 byte count
// followed by its bytes, and an optional is a presence byte followed by the value written through
// the given member.
class Writer {
public:
    void raw(const std::uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); }
    void byte(std::uint8_t b) { out.push_back(b); }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) byte(std::uint8_t(v >> (8 * i)));
    }
    void i64(std::int64_t v) {
        // Converting to unsigned writes a negative value such as -5 as its two's-complement bytes.
        // Reader::i64 turns those bytes back into -5.
        const auto u = std::uint64_t(v);
        for (int i = 0; i < 8; ++i) byte(std::uint8_t(u >> (8 * i)));
    }
    void text(const std::string& s) {
        u32(std::uint32_t(s.size()));
        raw(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    }
    template <typename T, typename F>
    void optional(const std::optional<T>& value, F write) {
        byte(value ? 1 : 0);
        if (value) (this->*write)(*value);
    }
    // Moves the buffer out, leaving it moved-from, so take is called once after the last field.
    Bytes take() { return std::move(out); }

private:
    Bytes out;
};

// Reads fields in order; the first failure sticks, and nothing is read past the end.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : p(data), left(size) {}

    bool ok() const { return good; }
    bool atEnd() const { return left == 0; }

    std::uint8_t byte() {
        // need() has already marked the failure, so the 0 returned here never counts as a real
        // byte.
        if (!need(1)) return 0;
        --left;
        return *p++;
    }
    std::uint32_t u32() {
        if (!need(4)) return 0;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t(p[i]) << (8 * i);
        p += 4;
        left -= 4;
        return v;
    }
    std::int64_t i64() {
        if (!need(8)) return 0;
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= std::uint64_t(p[i]) << (8 * i);
        p += 8;
        left -= 8;
        return std::int64_t(v);
    }
    std::string text() {
        const std::uint32_t n = u32();
        // The count is checked against the bytes left before any of them is touched. A count past
        // the end, such as one with 0x7F in its top byte, fails here without reading. If u32
        // already failed, need(0) fails too, because good is false.
        if (!need(n)) return {};
        if (!wellFormedUtf8(p, n)) {
            good = false;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(p), n);
        p += n;
        left -= n;
        return s;
    }
    // An optional field: a presence byte of exactly 0 or 1, then the value.
    template <typename F>
    auto optional(F read) -> std::optional<decltype((this->*read)())> {
        // A failed byte() returns 0 and so lands on the nullopt case, but good is already false
        // and the whole archive is rejected.
        switch (byte()) {
            case 0:
                return std::nullopt;
            case 1:
                return (this->*read)();
            default:
                good = false;
                return std::nullopt;
        }
    }
    bool expect(const std::uint8_t* bytes, std::size_t n) {
        // Stops at the first mismatch, because a false good also ends the loop.
        for (std::size_t i = 0; i < n && good; ++i) {
            if (byte() != bytes[i]) good = false;
        }
        return good;
    }

private:
    bool need(std::size_t n) {
        // Once good is false, every later need() fails, so no read can start after a failure or go
        // past `left`.
        if (good && left >= n) return true;
        good = false;
        return false;
    }

    const std::uint8_t* p;
    std::size_t left;
    bool good = true;
};

}  // namespace

// Fields are written in exactly the order unarchiveSystemFields reads them, so any change to one
// function must be matched in the other.
Bytes archiveSystemFields(const CKRecord& record) {
    Writer w;
    w.raw(kMagic.data(), kMagic.size());
    w.byte(kVersion);
    w.text(record.recordType());
    w.text(record.recordID().recordName);
    w.text(record.recordID().zoneID.zoneName);
    w.text(record.recordID().zoneID.ownerName);
    const auto& system = record.systemFields();
    w.optional(system.recordChangeTag, &Writer::text);
    w.optional(system.creationDate, &Writer::i64);
    w.optional(system.modificationDate, &Writer::i64);
    return w.take();
}

std::optional<CKRecord> unarchiveSystemFields(const std::uint8_t* data, std::size_t size) {
    // A null pointer with size 0 is let through. The empty Reader then fails on the magic.
    if (data == nullptr && size != 0) return std::nullopt;
    Reader r(data, size);
    if (!r.expect(kMagic.data(), kMagic.size())) return std::nullopt;
    if (r.byte() != kVersion) return std::nullopt;
    // Every field is read even after a failure, because the Reader then returns empty values. The
    // single check after the last field decides the outcome.
    auto type = r.text();
    auto name = r.text();
    auto zone = r.text();
    auto owner = r.text();
    CKSystemFields system;
    system.recordChangeTag = r.optional(&Reader::text);
    system.creationDate = r.optional(&Reader::i64);
    system.modificationDate = r.optional(&Reader::i64);
    // atEnd rejects any trailing byte, so an archive with one extra byte fails even though every
    // field parsed.
    if (!r.ok() || !r.atEnd()) return std::nullopt;
    CKRecord record(std::move(type),
                    CKRecordID{std::move(name), {std::move(zone), std::move(owner)}});
    // The system fields are set directly on the record, and no values are ever added.
    record.system = std::move(system);
    return record;
}

}  // namespace cloudkit
