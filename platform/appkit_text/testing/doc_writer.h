#pragma once
// Word 97-2004 documents made to order, for tests and benchmarks: shapes no word processor
// writes (one-character runs, a long modifier list, any size) and compound files with the
// streams of another document under other names.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace appkit::testing {

// A compound file holding `streams` (name, bytes) in its root storage, written with libgsf.
std::string writeCompoundFile(const std::vector<std::pair<std::string, std::string>>& streams);

struct DocumentParts {
    // The main body, one 16-bit piece; paragraph marks are u'\r'.
    std::u16string text;
    // Character runs from the start, in order, each with its direct properties (a grpprl);
    // text after the last run has none.
    struct Run {
        std::size_t length = 0;
        std::string grpprl;
    };
    std::vector<Run> runs;
    // Paragraphs from the start, in order, each with its style; the last ends at the text's end.
    struct Paragraph {
        std::size_t length = 0;
        std::uint16_t istd = 0;
    };
    std::vector<Paragraph> paragraphs;
    // The style sheet, by istd; kind 0 leaves the slot empty.
    struct Style {
        std::uint16_t kind = 0;  // 1 paragraph, 2 character
        std::uint16_t base = 0x0FFF;
        std::string grpprl;  // character properties
    };
    std::vector<Style> styles;
    // The piece's property modifiers (a Prc); none when empty.
    std::string pieceModifiers;
    std::string wordDocumentName = "WordDocument";
    std::string tableName = "1Table";
};

// The document's compound file.
std::string writeDocument(const DocumentParts& parts);

// The style sheet (STSH) of `styles`, as the document holds it.
std::string writeStyleSheet(const std::vector<DocumentParts::Style>& styles);

}  // namespace appkit::testing
