// The reader of Word 97-2004 binary documents: the file information block, the piece table,
// the character and paragraph property pages and the style sheet.
// Every offset and count read from the file is checked against the bytes that hold it.
#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "platform/appkit_text/attributed_string.h"
#include "platform/appkit_text/byte_view.h"
#include "platform/appkit_text/character_properties.h"
#include "platform/appkit_text/compound_file.h"
#include "platform/appkit_text/style_sheet.h"

namespace appkit {
namespace {

// File information block (FibBase, then three counted arrays).
constexpr std::uint16_t kWordIdent = 0xA5EC;
constexpr std::uint16_t kFirstWord97Fib = 0x00C0;  // Word 97's nFib is 0xC1; 0xC0 its beta
constexpr std::uint64_t kFibBaseSize = 32;
constexpr std::uint16_t kFlagEncrypted = 0x0100;
constexpr std::uint16_t kFlagTableStream1 = 0x0200;
constexpr std::uint16_t kFlagObfuscated = 0x8000;
constexpr std::size_t kCcpTextIndex = 3;  // in FibRgLw97
constexpr std::size_t kStshfIndex = 1;    // fc/lcb pairs of FibRgFcLcb97
constexpr std::size_t kPlcfBteChpxIndex = 12;
constexpr std::size_t kPlcfBtePapxIndex = 13;
constexpr std::size_t kSttbfFfnIndex = 15;
constexpr std::size_t kClxIndex = 33;

// Piece table.
constexpr std::uint8_t kClxtPrc = 0x01;
constexpr std::uint8_t kClxtPcdt = 0x02;
constexpr std::uint64_t kPcdSize = 8;
constexpr std::uint32_t kFcCompressed = 0x40000000;
constexpr std::uint32_t kFcMask = 0x3FFFFFFF;

// Character and paragraph property pages.
constexpr std::uint64_t kPageSize = 512;
constexpr std::uint32_t kPageNumberMask = 0x003FFFFF;
constexpr std::uint8_t kMaxRunsPerChpxPage = 0x65;
constexpr std::uint64_t kBxSize = 13;  // a paragraph's entry: its Papx offset and height cache

// Characters with a meaning of their own in the text.
constexpr char16_t kCellMark = 0x07;
constexpr char16_t kTab = 0x09;
constexpr char16_t kLineBreak = 0x0B;
constexpr char16_t kPageBreak = 0x0C;
constexpr char16_t kParagraphMark = 0x0D;
constexpr char16_t kColumnBreak = 0x0E;
constexpr char16_t kFieldBegin = 0x13;
constexpr char16_t kFieldSeparator = 0x14;
constexpr char16_t kFieldEnd = 0x15;
constexpr char16_t kNonBreakingHyphen = 0x1E;

// 8-bit pieces hold Windows-1252 text; these bytes differ from Latin-1.
struct Cp1252 {
    std::uint8_t byte;
    char16_t unit;
};
constexpr Cp1252 kCp1252[] = {
    {0x82, 0x201A}, {0x83, 0x0192}, {0x84, 0x201E}, {0x85, 0x2026}, {0x86, 0x2020}, {0x87, 0x2021},
    {0x88, 0x02C6}, {0x89, 0x2030}, {0x8A, 0x0160}, {0x8B, 0x2039}, {0x8C, 0x0152}, {0x91, 0x2018},
    {0x92, 0x2019}, {0x93, 0x201C}, {0x94, 0x201D}, {0x95, 0x2022}, {0x96, 0x2013}, {0x97, 0x2014},
    {0x98, 0x02DC}, {0x99, 0x2122}, {0x9A, 0x0161}, {0x9B, 0x203A}, {0x9C, 0x0153}, {0x9F, 0x0178},
};

char16_t fromCp1252(std::uint8_t byte) {
    for (const Cp1252& entry : kCp1252)
        if (entry.byte == byte) return entry.unit;
    return byte;
}

// Writes `c` as UTF-8 at `out` (room for four bytes); returns the number of bytes written.
std::size_t toUtf8(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | c >> 6);
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = char(0xE0 | c >> 12);
        out[1] = char(0x80 | (c >> 6 & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | c >> 18);
    out[1] = char(0x80 | (c >> 12 & 0x3F));
    out[2] = char(0x80 | (c >> 6 & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return 4;
}

// The Symbol font's characters, 0x20 to 0xFE, as Unicode (the font's own encoding; its
// pieces of tall brackets and arrows as their Unicode pieces). 0: no character.
constexpr std::array<char16_t, 0xDF> kSymbolFont = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217, 0x002B,
    0x002C, 0x2212, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x2245, 0x0391, 0x0392, 0x03A7,
    0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396, 0x005B,
    0x2234, 0x005D, 0x22A5, 0x005F, 0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3,
    0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF, 0x03C0, 0x03B8, 0x03C1, 0x03C3,
    0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0,
    0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,
    0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,      0,
    0,      0,      0,      0,      0,      0,      0,      0,      0x20AC, 0x03D2, 0x2032, 0x2264,
    0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193,
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, 0x00F7, 0x2260, 0x2261, 0x2248,
    0x2026, 0x23D0, 0x23AF, 0x21B5, 0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229,
    0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209, 0x2220, 0x2207, 0x00AE, 0x00A9,
    0x2122, 0x220F, 0x221A, 0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3,
    0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C, 0x239D, 0x23A1, 0x23A2, 0x23A3,
    0x23A7, 0x23A8, 0x23A9, 0x23AA, 0,      0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F,
    0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD,
};
constexpr char16_t kSymbolFontFirst = 0x20;
// Symbol fonts' characters are stored from U+F000 on (the font's code plus this).
constexpr char16_t kSymbolCodeBase = 0xF000;
// A font record (FFN) holds its name, in UTF-16 up to a NUL, after this many bytes.
constexpr std::uint64_t kFfnNameOffset = 39;

// Whether each font of the font table (SttbfFfn) is the Symbol font, by its index.
std::vector<bool> symbolFonts(std::optional<ByteView> table) {
    std::vector<bool> fonts;
    if (!table) return fonts;
    auto count = table->u16(0), extra = table->u16(2);
    if (!count || !extra || *count == 0xFFFF) return fonts;
    std::uint64_t at = 4;
    for (std::uint16_t i = 0; i < *count; ++i) {
        auto size = table->u8(at);
        if (!size) break;
        std::u16string name;
        for (std::uint64_t c = kFfnNameOffset; c + 2 <= *size; c += 2) {
            const auto unit = table->u16(at + 1 + c);
            if (!unit || *unit == 0) break;
            name += *unit < 0x80 ? char16_t(std::tolower(int(*unit))) : char16_t(*unit);
        }
        fonts.push_back(name == u"symbol");
        at += 1 + std::uint64_t(*size) + *extra;
    }
    return fonts;
}

// The character a symbol stands for: a Symbol font's code as Unicode; another font's character
// as it is.
char32_t symbolCharacter(const CharacterProperties::Symbol& symbol,
                         const std::vector<bool>& fonts) {
    const bool symbolFont = symbol.font < fonts.size() && fonts[symbol.font];
    if (!symbolFont) return symbol.character;
    const char16_t code = symbol.character >= kSymbolCodeBase
                              ? char16_t(symbol.character - kSymbolCodeBase)
                              : symbol.character;
    if (code < kSymbolFontFirst || std::size_t(code - kSymbolFontFirst) >= kSymbolFont.size())
        return 0xFFFD;
    const char16_t unit = kSymbolFont[code - kSymbolFontFirst];
    return unit == 0 ? 0xFFFD : unit;
}

struct Fib {
    bool tableStream1 = false;
    std::uint32_t ccpText = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> fcLcb;  // offset and size in the table
};

std::optional<Fib> readFib(ByteView word) {
    auto ident = word.u16(0), nFib = word.u16(2), flags = word.u16(0x0A);
    if (!ident || *ident != kWordIdent || !nFib || *nFib < kFirstWord97Fib || !flags)
        return std::nullopt;
    if ((*flags & (kFlagEncrypted | kFlagObfuscated)) != 0) return std::nullopt;
    Fib fib;
    fib.tableStream1 = (*flags & kFlagTableStream1) != 0;
    std::uint64_t at = kFibBaseSize;
    auto csw = word.u16(at);
    if (!csw) return std::nullopt;
    at += 2 + 2 * std::uint64_t(*csw);
    auto cslw = word.u16(at);
    if (!cslw || *cslw <= kCcpTextIndex) return std::nullopt;
    auto ccpText = word.u32(at + 2 + 4 * kCcpTextIndex);
    if (!ccpText) return std::nullopt;
    fib.ccpText = *ccpText;
    at += 2 + 4 * std::uint64_t(*cslw);
    auto pairs = word.u16(at);
    if (!pairs || *pairs <= kClxIndex) return std::nullopt;
    at += 2;
    for (std::size_t i = 0; i <= kClxIndex; ++i) {
        auto fc = word.u32(at + 8 * i), lcb = word.u32(at + 8 * i + 4);
        if (!fc || !lcb) return std::nullopt;
        fib.fcLcb.emplace_back(*fc, *lcb);
    }
    return fib;
}

std::optional<ByteView> tablePart(ByteView table, const Fib& fib, std::size_t index) {
    return table.slice(fib.fcLcb[index].first, fib.fcLcb[index].second);
}

struct Piece {
    std::uint32_t cpStart = 0, cpEnd = 0;
    std::uint32_t fc = 0;  // byte offset of the text in the WordDocument stream
    bool compressed = false;
    // The piece's own property modifiers: an index into the Prc lists, or none.
    std::optional<std::size_t> modifiers;
};

struct PieceTable {
    std::vector<CharacterSprms> modifierLists;  // the Prc entries, each read once
    std::vector<Piece> pieces;
};

std::optional<PieceTable> readPieces(ByteView clx) {
    PieceTable table;
    std::uint64_t at = 0;
    std::optional<ByteView> plcPcd;
    while (!plcPcd) {
        auto clxt = clx.u8(at);
        if (!clxt) return std::nullopt;
        if (*clxt == kClxtPrc) {
            auto size = clx.u16(at + 1);
            if (!size) return std::nullopt;
            auto grpprl = clx.slice(at + 3, *size);
            if (!grpprl) return std::nullopt;
            table.modifierLists.emplace_back(*grpprl);
            at += 3 + std::uint64_t(*size);
        } else if (*clxt == kClxtPcdt) {
            auto size = clx.u32(at + 1);
            if (!size) return std::nullopt;
            plcPcd = clx.slice(at + 5, *size);
            if (!plcPcd) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    // (n + 1) character positions, then n piece descriptors.
    if (plcPcd->size() < 4 || (plcPcd->size() - 4) % (4 + kPcdSize) != 0) return std::nullopt;
    std::size_t count = (plcPcd->size() - 4) / (4 + kPcdSize);
    std::uint64_t descriptors = 4 * (std::uint64_t(count) + 1);
    std::vector<Piece>& pieces = table.pieces;
    pieces.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Piece piece;
        piece.cpStart = *plcPcd->u32(4 * i);
        piece.cpEnd = *plcPcd->u32(4 * (i + 1));
        if (piece.cpEnd < piece.cpStart) return std::nullopt;
        std::uint32_t fc = *plcPcd->u32(descriptors + kPcdSize * i + 2);
        std::uint16_t prm = *plcPcd->u16(descriptors + kPcdSize * i + 6);
        piece.compressed = (fc & kFcCompressed) != 0;
        piece.fc = piece.compressed ? (fc & kFcMask) / 2 : fc & kFcMask;
        // A complex modifier names a list of the Prc entries; a single-sprm one is not read.
        if ((prm & 1) != 0 && (prm >> 1) < table.modifierLists.size()) piece.modifiers = prm >> 1;
        pieces.push_back(piece);
    }
    return table;
}

// A span of text bytes in the WordDocument stream with its direct character properties: an index
// into the lists read.
struct ChpxRun {
    std::uint32_t fcStart = 0, fcEnd = 0;
    std::uint32_t sprms = 0;  // lists are fewer than the runs of the pages
};

struct ChpxRuns {
    std::vector<CharacterSprms> lists{CharacterSprms()};  // [0] is the empty list
    std::vector<ChpxRun> runs;                            // sorted by start
};

// The entries of a bin table (PlcBte): the pages it names, each once.
std::vector<ByteView> pagesOf(ByteView word, ByteView plcBte) {
    std::vector<ByteView> pages;
    if (plcBte.size() < 4 || (plcBte.size() - 4) % 8 != 0) return pages;
    std::size_t count = (plcBte.size() - 4) / 8;
    std::set<std::uint32_t> pagesRead;  // a page listed twice is read once
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t pn = *plcBte.u32(4 * (count + 1) + 4 * i) & kPageNumberMask;
        if (!pagesRead.insert(pn).second) continue;
        if (auto page = word.slice(std::uint64_t(pn) * kPageSize, kPageSize))
            pages.push_back(*page);
    }
    return pages;
}

ChpxRuns readChpxRuns(ByteView word, ByteView plcBte) {
    ChpxRuns result;
    std::vector<ChpxRun>& runs = result.runs;
    std::vector<ByteView> pages = pagesOf(word, plcBte);
    // A run takes a few bytes of its page: the list of them is made at its size, not grown.
    std::size_t count = 0;
    for (ByteView page : pages)
        if (std::uint8_t crun = *page.u8(kPageSize - 1); crun <= kMaxRunsPerChpxPage) count += crun;
    runs.reserve(count);
    for (ByteView page : pages) {
        std::uint8_t crun = *page.u8(kPageSize - 1);
        if (crun == 0 || crun > kMaxRunsPerChpxPage) continue;
        std::uint64_t offsets = 4 * (std::uint64_t(crun) + 1);
        // Runs of a page often share a Chpx; each is read once.
        std::array<std::uint32_t, 256> listAt{};
        for (std::uint8_t r = 0; r < crun; ++r) {
            ChpxRun run{*page.u32(4 * r), *page.u32(4 * (r + 1)), 0};
            std::uint8_t offset = *page.u8(offsets + r);
            std::uint64_t chpx = 2 * std::uint64_t(offset);
            if (chpx != 0 && listAt[offset] == 0) {
                // The last byte of the page is the run count, never part of a Chpx.
                auto size = page.u8(chpx);
                auto grpprl = size ? page.slice(chpx + 1, *size) : std::nullopt;
                if (grpprl && chpx + 1 + *size < kPageSize) {
                    result.lists.emplace_back(*grpprl);
                    listAt[offset] = std::uint32_t(result.lists.size() - 1);
                }
            }
            run.sprms = listAt[offset];
            if (run.fcEnd > run.fcStart) runs.push_back(run);
        }
    }
    std::sort(runs.begin(), runs.end(),
              [](const ChpxRun& a, const ChpxRun& b) { return a.fcStart < b.fcStart; });
    return result;
}

// Where a paragraph ends in the WordDocument stream (the byte after its paragraph mark), with
// its style and its own properties.
struct ParagraphEnd {
    std::uint32_t fcEnd = 0;
    std::uint16_t istd = 0;
    ParagraphProperties properties;
};

// The paragraph ends of the paragraph property pages, sorted, each place once.
std::vector<ParagraphEnd> readParagraphEnds(ByteView word, ByteView plcBte) {
    std::vector<ParagraphEnd> ends;
    for (ByteView page : pagesOf(word, plcBte)) {
        std::uint8_t cpara = *page.u8(kPageSize - 1);
        std::uint64_t entries = 4 * (std::uint64_t(cpara) + 1);
        if (cpara == 0 || entries + kBxSize * cpara >= kPageSize) continue;
        for (std::uint8_t p = 0; p < cpara; ++p) {
            ParagraphEnd end{*page.u32(4 * (p + 1)), 0, {}};
            // A Papx: a size byte (the size is twice it less one; when 0, the next byte holds
            // half the size), then the style and the paragraph's own properties. None: Normal.
            std::uint64_t papx = 2 * std::uint64_t(*page.u8(entries + kBxSize * p));
            if (papx != 0) {
                std::uint64_t at = papx + 1, size = 2 * std::uint64_t(*page.u8(papx)) - 1;
                if (*page.u8(papx) == 0) {
                    auto half = page.u8(at++);
                    size = half ? 2 * std::uint64_t(*half) : 0;
                }
                if (size >= 2 && at + size < kPageSize) {
                    end.istd = *page.u16(at);
                    end.properties = readParagraphSprms(*page.slice(at + 2, size - 2));
                }
            }
            ends.push_back(std::move(end));
        }
    }
    std::stable_sort(ends.begin(), ends.end(), [](const ParagraphEnd& a, const ParagraphEnd& b) {
        return a.fcEnd < b.fcEnd;
    });
    ends.erase(std::unique(
                   ends.begin(), ends.end(),
                   [](const ParagraphEnd& a, const ParagraphEnd& b) { return a.fcEnd == b.fcEnd; }),
               ends.end());
    return ends;
}

// Builds the attributed text from code units as they come.
class TextBuilder {
public:
    explicit TextBuilder(std::vector<bool> symbolFonts) : symbolFonts_(std::move(symbolFonts)) {}

    void add(char16_t unit, const CharacterProperties& properties) {
        if (unit == kFieldBegin) {
            fields_.push_back(true);
            ++inCode_;
            return;
        }
        if (unit == kFieldSeparator) {
            if (!fields_.empty() && fields_.back()) {
                fields_.back() = false;
                --inCode_;
            }
            return;
        }
        if (unit == kFieldEnd) {
            if (!fields_.empty()) {
                if (fields_.back()) --inCode_;
                fields_.pop_back();
            }
            return;
        }
        // Hidden text and text a tracked revision deleted are not the document's text.
        if (inCode_ > 0 || properties.vanished || properties.deleted) return;
        if (properties.symbol && unit >= 0x20) {
            // The text holds a placeholder where a symbol was inserted.
            flushSurrogate();
            emit(symbolCharacter(*properties.symbol, symbolFonts_), properties);
            return;
        }
        char32_t c = unit;
        if (unit >= 0xD800 && unit < 0xDC00) {
            flushSurrogate();
            high_ = unit;
            highProperties_ = properties;
            return;
        }
        if (unit >= 0xDC00 && unit < 0xE000) {
            if (high_ == 0) {
                emit(0xFFFD, properties);
                return;
            }
            c = 0x10000 + ((char32_t(high_) - 0xD800) << 10) + (unit - 0xDC00);
            high_ = 0;
            emit(c, highProperties_);
            return;
        }
        flushSurrogate();
        switch (unit) {
            case kParagraphMark:
            case kLineBreak:
            case kPageBreak:
            case kColumnBreak:
            case kCellMark:
                emit(U'\n', properties);
                return;
            case kTab:
                emit(U'\t', properties);
                return;
            case kNonBreakingHyphen:
                emit(0x2011, properties);
                return;
            default:
                break;
        }
        // U+0000 is text and is kept; other control characters are marks without text.
        if (unit != 0 && unit < 0x20) return;
        emit(c, properties);
    }

    // The text; none when it grew too long for an attributed string.
    std::optional<AttributedString> finish() {
        flushSurrogate();
        if (tooLong_) return std::nullopt;
        flushPending();
        return std::move(text_);
    }

private:
    void flushSurrogate() {
        if (high_ != 0) emit(0xFFFD, highProperties_);
        high_ = 0;
    }
    void emit(char32_t c, const CharacterProperties& properties) {
        char utf8[4];
        std::size_t size = toUtf8(c, utf8);
        if (tooLong_ ||
            size > AttributedString::kMaxLength - text_.string().size() - pending_.size()) {
            tooLong_ = true;
            return;
        }
        if (!(properties == lastProperties_)) {
            flushPending();
            lastProperties_ = properties;
            lastAttributes_ = properties.attributes();
        }
        pending_.append(utf8, size);
        if (pending_.size() >= 4096) flushPending();  // a text in one style is not held twice
    }
    // The text gathered in the last properties goes in as one piece: the attributed string
    // looks its attribute set up once per piece instead of once per character.
    void flushPending() {
        text_.append(pending_, lastAttributes_);
        pending_.clear();
    }

    std::vector<bool> symbolFonts_;  // by font index: whether it is the Symbol font
    AttributedString text_;
    std::string pending_;  // text in lastProperties_ not yet in text_
    bool tooLong_ = false;
    std::vector<bool> fields_;  // per open field: whether its code is being read
    std::size_t inCode_ = 0;
    char16_t high_ = 0;
    CharacterProperties highProperties_;
    CharacterProperties lastProperties_;
    TextAttributes lastAttributes_ = CharacterProperties{}.attributes();
};

}  // namespace

std::optional<AttributedString> readDocFormat(const std::uint8_t* bytes, std::size_t length) {
    auto file = CompoundFile::open(bytes, length);
    if (!file) return std::nullopt;
    auto wordStream = file->stream("WordDocument");
    if (!wordStream) return std::nullopt;
    ByteView word(*wordStream);
    auto fib = readFib(word);
    if (!fib) return std::nullopt;
    auto tableStream = file->stream(fib->tableStream1 ? "1Table" : "0Table");
    if (!tableStream) return std::nullopt;
    ByteView table(*tableStream);

    // Each character takes at least one byte of the WordDocument stream; a longer text would
    // need pieces that overlap, which no writer makes.
    if (fib->ccpText > word.size()) return std::nullopt;
    auto clx = tablePart(table, *fib, kClxIndex);
    if (!clx) return std::nullopt;
    auto pieceTable = readPieces(*clx);
    if (!pieceTable) return std::nullopt;
    ChpxRuns chpx;
    if (auto plcBte = tablePart(table, *fib, kPlcfBteChpxIndex)) chpx = readChpxRuns(word, *plcBte);
    std::vector<ParagraphEnd> paragraphEnds;
    if (auto plcBte = tablePart(table, *fib, kPlcfBtePapxIndex))
        paragraphEnds = readParagraphEnds(word, *plcBte);
    const StyleSheet styles(tablePart(table, *fib, kStshfIndex));

    // The text as read: each piece's part of the main body, in order.
    struct Span {
        const Piece* piece;
        std::uint64_t count, unitSize;
        ByteView text;
    };
    std::vector<Span> spans;
    std::uint64_t produced = 0;
    for (const Piece& piece : pieceTable->pieces) {
        std::uint32_t end = std::min(piece.cpEnd, fib->ccpText);
        if (piece.cpStart >= end) continue;
        std::uint64_t count = end - piece.cpStart;
        // The same bound as for the whole text, held across pieces.
        produced += count;
        if (produced > word.size()) return std::nullopt;
        std::uint64_t unitSize = piece.compressed ? 1 : 2;
        auto text = word.slice(piece.fc, count * unitSize);
        if (!text) return std::nullopt;
        spans.push_back({&piece, count, unitSize, *text});
    }

    // A paragraph ends where a paragraph page's run ends inside a piece: at the character before.
    // Its style is that run's. Listed by the character's place in the text as read; at most two
    // per character (ends are distinct bytes), so linear in the text.
    struct Paragraph {
        std::uint64_t last;  // the index of its last character in the text as read
        const ParagraphEnd* end;
        bool endsCell;                   // its last character is a cell mark
        std::optional<ColorRef> behind;  // its shading, else its table cell's
    };
    std::vector<Paragraph> paragraphs;
    std::uint64_t index = 0;
    for (const Span& span : spans) {
        std::uint64_t fc = span.piece->fc, fcEnd = fc + span.count * span.unitSize;
        auto end = std::upper_bound(
            paragraphEnds.begin(), paragraphEnds.end(), fc,
            [](std::uint64_t value, const ParagraphEnd& e) { return value < e.fcEnd; });
        for (; end != paragraphEnds.end() && end->fcEnd <= fcEnd; ++end) {
            std::uint64_t units = (end->fcEnd - fc + span.unitSize - 1) / span.unitSize;
            const std::uint64_t at = units - 1;
            const char16_t lastUnit =
                span.unitSize == 1 ? *span.text.u8(at) : char16_t(*span.text.u16(2 * at));
            paragraphs.push_back(
                {index + at, &*end, lastUnit == kCellMark, end->properties.shading});
        }
        index += span.count;
    }
    // A table row's paragraphs come before its end mark, whose properties hold each cell's
    // shading: a cell is counted by the cell marks before it in the row.
    for (std::size_t p = 0, rowStart = 0; p < paragraphs.size(); ++p) {
        const ParagraphProperties& own = paragraphs[p].end->properties;
        if (!own.inTable || !own.rowEnd) {
            if (!own.inTable) rowStart = p + 1;
            continue;
        }
        std::size_t cell = 0;
        for (std::size_t q = rowStart; q < p; ++q) {
            if (!paragraphs[q].behind && cell < own.cellShading.size())
                paragraphs[q].behind = own.cellShading[cell];
            if (paragraphs[q].endsCell) ++cell;
        }
        rowStart = p + 1;
    }

    // The last character run that starts at or before `fc`. Text runs on in order, so that is
    // mostly `hint` or the run after it.
    const ChpxRun* runsEnd = chpx.runs.data() + chpx.runs.size();
    auto lastStartingBy = [&](std::uint64_t fc, const ChpxRun* hint) -> const ChpxRun* {
        auto fits = [&](const ChpxRun* r) {
            return r->fcStart <= fc && (r + 1 == runsEnd || (r + 1)->fcStart > fc);
        };
        if (runsEnd == chpx.runs.data() || chpx.runs.front().fcStart > fc) return nullptr;
        if (hint != nullptr && fits(hint)) return hint;
        if (hint != nullptr && hint + 1 != runsEnd && fits(hint + 1)) return hint + 1;
        auto next = std::upper_bound(
            chpx.runs.begin(), chpx.runs.end(), fc,
            [](std::uint64_t value, const ChpxRun& r) { return value < r.fcStart; });
        return next == chpx.runs.begin() ? nullptr : &*std::prev(next);
    };

    TextBuilder builder(symbolFonts(tablePart(table, *fib, kSttbfFfnIndex)));
    std::size_t paragraph = 0;
    const ChpxRun* last = nullptr;
    index = 0;
    for (const Span& span : spans) {
        const Piece& piece = *span.piece;
        const ChpxRun* run = nullptr;
        // Text after the last paragraph end belongs to no paragraph: Normal.
        const Paragraph* in = nullptr;
        CharacterProperties properties;
        for (std::uint64_t i = 0; i < span.count; ++i, ++index) {
            bool changed = i == 0;
            while (paragraph < paragraphs.size() && paragraphs[paragraph].last < index) ++paragraph;
            const Paragraph* now = paragraph < paragraphs.size() ? &paragraphs[paragraph] : nullptr;
            if (now != in) {
                in = now;
                changed = true;
            }
            std::uint64_t fc = piece.fc + i * span.unitSize;
            last = lastStartingBy(fc, last);
            const ChpxRun* covering = last != nullptr && fc < last->fcEnd ? last : nullptr;
            if (covering != run) changed = true;
            run = covering;
            if (changed) {
                // The paragraph's style, the run's character style, then the run's own
                // properties and the piece's; toggles refer to what the styles give.
                const CharacterSprms& direct = chpx.lists[run != nullptr ? run->sprms : 0];
                CharacterProperties style = styles.paragraph(in != nullptr ? in->end->istd : 0);
                if (auto characterStyle = direct.characterStyle())
                    style = styles.withCharacterStyle(*characterStyle, style);
                properties = style;
                if (in != nullptr) properties.behind = in->behind;
                direct.applyTo(style, properties);
                if (piece.modifiers)
                    pieceTable->modifierLists[*piece.modifiers].applyTo(style, properties);
            }
            char16_t unit =
                piece.compressed ? fromCp1252(*span.text.u8(i)) : char16_t(*span.text.u16(2 * i));
            builder.add(unit, properties);
        }
    }
    return builder.finish();
}

}  // namespace appkit
