#include "platform/appkit_text/testing/doc_writer.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include <map>
#include <stdexcept>

namespace appkit::testing {
namespace {

constexpr std::size_t kPageSize = 512;
constexpr std::uint32_t kTextFc = 1024;  // after the file information block
constexpr std::size_t kStshfIndex = 1, kPlcfBteChpxIndex = 12, kPlcfBtePapxIndex = 13,
                      kClxIndex = 33, kFcLcbCount = 93;

void put16(std::string& out, std::size_t at, std::uint16_t value) {
    out[at] = char(value);
    out[at + 1] = char(value >> 8);
}
void put32(std::string& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = char(value >> (8 * i));
}
void add16(std::string& out, std::uint16_t value) {
    out.resize(out.size() + 2);
    put16(out, out.size() - 2, value);
}
void add32(std::string& out, std::uint32_t value) {
    out.resize(out.size() + 4);
    put32(out, out.size() - 4, value);
}

// A run of text bytes [start, end) with its property bytes, as a page stores it.
struct PageRun {
    std::uint32_t start, end;
    std::string properties;  // empty: none
};

// Property pages (FKPs) for `runs`, appended to `word` from a page boundary; the bin table
// (PlcBte) that lists them. Character pages hold a one-byte offset per run; paragraph pages a
// 13-byte entry. Equal properties on a page are stored once.
std::string writePages(std::string& word, const std::vector<PageRun>& runs, bool paragraphs) {
    std::size_t entrySize = paragraphs ? 13 : 1;
    std::vector<std::uint32_t> firsts, pages;
    std::uint32_t last = 0;
    for (std::size_t at = 0; at < runs.size();) {
        word.resize((word.size() + kPageSize - 1) / kPageSize * kPageSize);
        std::string page(kPageSize, '\0');
        std::map<std::string, std::size_t> stored;
        std::size_t top = kPageSize - 1;  // properties grow down from the count byte
        std::size_t count = 0;
        while (at + count < runs.size() && count < 0x65) {
            const PageRun& run = runs[at + count];
            // The run's page offset and entry, then its properties if not yet stored.
            std::size_t front = 4 * (count + 2) + entrySize * (count + 1);
            if (front > top) break;
            if (!run.properties.empty() && !stored.count(run.properties)) {
                if (top < run.properties.size()) break;
                std::size_t place = (top - run.properties.size()) & ~std::size_t(1);
                if (place < front) break;
                top = place;
                stored[run.properties] = top;
                page.replace(top, run.properties.size(), run.properties);
            }
            ++count;
        }
        if (count == 0) throw std::invalid_argument("properties too long for a page");
        // Character runs store their size byte first; paragraph runs a zero and the half size.
        for (std::size_t r = 0; r < count; ++r) {
            const PageRun& run = runs[at + r];
            put32(page, 4 * r, run.start);
            put32(page, 4 * (r + 1), run.end);
            std::size_t offset = run.properties.empty() ? 0 : stored[run.properties];
            page[4 * (count + 1) + entrySize * r] = char(offset / 2);
        }
        page[kPageSize - 1] = char(count);
        firsts.push_back(runs[at].start);
        last = runs[at + count - 1].end;
        pages.push_back(std::uint32_t(word.size() / kPageSize));
        word += page;
        at += count;
    }
    std::string plc;
    for (std::uint32_t first : firsts) add32(plc, first);
    add32(plc, last);
    for (std::uint32_t page : pages) add32(plc, page);
    return plc;
}

}  // namespace

std::string writeCompoundFile(const std::vector<std::pair<std::string, std::string>>& streams) {
    gsf_init();
    GsfOutput* memory = gsf_output_memory_new();
    GsfOutfile* file = gsf_outfile_msole_new(memory);
    for (const auto& [name, bytes] : streams) {
        GsfOutput* child = gsf_outfile_new_child(file, name.c_str(), FALSE);
        gsf_output_write(child, bytes.size(), reinterpret_cast<const guint8*>(bytes.data()));
        gsf_output_close(child);
        g_object_unref(child);
    }
    gsf_output_close(GSF_OUTPUT(file));
    g_object_unref(file);
    auto* data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory));
    std::string result(reinterpret_cast<const char*>(data), std::size_t(gsf_output_size(memory)));
    g_object_unref(memory);
    return result;
}

std::string writeStyleSheet(const std::vector<DocumentParts::Style>& styles) {
    std::string stsh;
    add16(stsh, 18);  // the header's size
    std::string header(18, '\0');
    put16(header, 0, std::uint16_t(styles.size()));
    put16(header, 2, 10);  // the fixed part of each entry
    stsh += header;
    for (const auto& style : styles) {
        if (style.kind == 0) {
            add16(stsh, 0);
            continue;
        }
        std::string entry(10, '\0');
        put16(entry, 0, 0x0FFE);  // a user-defined style
        put16(entry, 2, std::uint16_t(style.kind | style.base << 4));
        put16(entry, 4, std::uint16_t(style.kind == 1 ? 2 : 1));
        add16(entry, 1);  // the name "S" with its terminator
        add16(entry, 'S');
        add16(entry, 0);
        if (style.kind == 1) {
            add16(entry, 2);  // paragraph properties: the style's own istd
            add16(entry, 0);
        }
        add16(entry, std::uint16_t(style.grpprl.size()));
        entry += style.grpprl;
        if (entry.size() % 2 != 0) entry += '\0';
        add16(stsh, std::uint16_t(entry.size()));
        stsh += entry;
    }
    return stsh;
}

std::string writeDocument(const DocumentParts& parts) {
    std::string word(kTextFc, '\0');
    put16(word, 0, 0xA5EC);     // the format's identifier
    put16(word, 2, 0x00C1);     // Word 97
    put16(word, 0x0A, 0x0200);  // the table stream is 1Table
    std::size_t at = 32;
    put16(word, at, 14);  // 14 shorts, 22 longs, then the fc/lcb pairs
    at += 2 + 28;
    put16(word, at, 22);
    put32(word, at + 2 + 4 * 3, std::uint32_t(parts.text.size()));
    at += 2 + 88;
    put16(word, at, kFcLcbCount);
    std::size_t fcLcb = at + 2;
    for (char16_t unit : parts.text) add16(word, unit);

    std::vector<PageRun> characterRuns;
    std::uint32_t fc = kTextFc;
    for (const auto& run : parts.runs) {
        characterRuns.push_back(
            {fc, std::uint32_t(fc + 2 * run.length),
             run.grpprl.empty() ? std::string() : char(run.grpprl.size()) + run.grpprl});
        fc += std::uint32_t(2 * run.length);
    }
    std::vector<PageRun> paragraphRuns;
    fc = kTextFc;
    for (const auto& paragraph : parts.paragraphs) {
        std::string papx = {'\0', '\1', char(paragraph.istd), char(paragraph.istd >> 8)};
        paragraphRuns.push_back({fc, std::uint32_t(fc + 2 * paragraph.length), papx});
        fc += std::uint32_t(2 * paragraph.length);
    }

    std::string table;
    auto part = [&](std::size_t index, const std::string& bytes) {
        put32(word, fcLcb + 8 * index, std::uint32_t(table.size()));
        put32(word, fcLcb + 8 * index + 4, std::uint32_t(bytes.size()));
        table += bytes;
    };
    if (!parts.styles.empty()) part(kStshfIndex, writeStyleSheet(parts.styles));
    if (!characterRuns.empty()) part(kPlcfBteChpxIndex, writePages(word, characterRuns, false));
    if (!paragraphRuns.empty()) part(kPlcfBtePapxIndex, writePages(word, paragraphRuns, true));
    std::string clx;
    if (!parts.pieceModifiers.empty()) {
        clx += '\x01';
        add16(clx, std::uint16_t(parts.pieceModifiers.size()));
        clx += parts.pieceModifiers;
    }
    clx += '\x02';
    add32(clx, 4 * 2 + 8);
    add32(clx, 0);
    add32(clx, std::uint32_t(parts.text.size()));
    add16(clx, 0);
    add32(clx, kTextFc);
    add16(clx, parts.pieceModifiers.empty() ? 0 : 1);  // the first Prc
    part(kClxIndex, clx);
    return writeCompoundFile({{parts.wordDocumentName, word}, {parts.tableName, table}});
}

}  // namespace appkit::testing
