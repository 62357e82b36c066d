#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include "platform/appkit_text/attributed_string.h"
#include "platform/appkit_text/compound_file.h"
#include "platform/appkit_text/testing/doc_writer.h"

namespace appkit {
namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(TESSEL_FILES_TESTDATA) + "/" + name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

std::optional<AttributedString> read(const std::string& bytes) {
    return readDocFormat(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// The attributes of the run holding `piece`, which must be exactly one run.
const TextAttributes* runOf(const AttributedString& text, const std::string& piece) {
    for (const auto& run : text.runs())
        if (text.string().substr(run.location, run.length) == piece) return &text.attributesOf(run);
    ADD_FAILURE() << "no run \"" << piece << "\"";
    return nullptr;
}

int byte(const std::optional<Color>& color, double (Color::*component)() const) {
    return color ? int(((*color).*component)() * 255 + 0.5) : -1;
}

TEST(ReadDocFormat, ReadsTheTextAsLibreOfficeWroteIt) {
    struct Case {
        const char* file;
        std::string_view text;  // a view, so that a NUL inside counts
    };
    const Case cases[] = {
        {"white_on_white.doc",
         "First visible paragraph.\nThis sentence is hidden.\nLast visible paragraph.\n"},
        {"hidden_line_break.doc", "Start alpha\nbeta end.\n"},
        // A field keeps its result, a table reads cell by cell with an empty line for the row's
        // end, a tab stays.
        {"structure.doc",
         "Ação e coração — “aspas” €\nPage 1 here\na1\nb1\n\nAfter break\ttabbed\n"},
        // Text with the format's hidden attribute is not part of the text.
        {"vanished.doc", "Shown  text.\n"},
        // An 8-bit piece is Windows-1252.
        {"eight_bit.doc", "Café “quoted” – ok\n"},
        // U+0000 is text like any other here.
        {"nul_char.doc", std::string_view("P\0ain text.\n", 12)},
        // Text hidden by a character or paragraph style is dropped too, the paragraph mark
        // with it; white and tiny text by style stays text.
        {"character_styles.doc", "Visible white and tiny and  end.\nPlain red words.\n"},
        {"paragraph_styles.doc",
         "First visible paragraph.\nWhite by its style.\nSecond dark paragraph.\n"
         "Tiny by its style.\nLast visible paragraph.\n"},
        // A span shown again in a paragraph of a hidden style, by the hidden attribute off or
        // by "the opposite of the style"; the hidden paragraph mark joins the paragraphs.
        {"shown_in_hidden.doc", "Before.\nshown againAfter.\n"},
        {"shown_in_hidden_toggle.doc", "Before.\nshown againAfter.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto text = read(fixture(c.file));
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(text->string(), std::string(c.text));
    }
}

TEST(ReadDocFormat, CarriesSizesAndColoursOnTheRuns) {
    auto white = read(fixture("white_on_white.doc"));
    ASSERT_TRUE(white.has_value());
    const auto* hidden = runOf(*white, "This sentence is hidden.");
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(byte(hidden->foregroundColor, &Color::red), 255);
    EXPECT_EQ(byte(hidden->backgroundColor, &Color::green), 255);
    const auto* plain = runOf(*white, "First visible paragraph.\n");
    ASSERT_NE(plain, nullptr);
    // The default paragraph style's 12 points; automatic colours are no colour.
    EXPECT_DOUBLE_EQ(plain->font->pointSize, 12);
    EXPECT_FALSE(plain->foregroundColor.has_value());
    EXPECT_FALSE(plain->backgroundColor.has_value());

    auto tiny = read(fixture("one_point.doc"));
    ASSERT_TRUE(tiny.has_value());
    ASSERT_NE(runOf(*tiny, "tiny"), nullptr);
    EXPECT_DOUBLE_EQ(runOf(*tiny, "tiny")->font->pointSize, 1);

    auto nearWhite = read(fixture("near_white.doc"));
    ASSERT_TRUE(nearWhite.has_value());
    ASSERT_NE(runOf(*nearWhite, "light"), nullptr);
    EXPECT_EQ(byte(runOf(*nearWhite, "light")->foregroundColor, &Color::blue), 244);
    ASSERT_NE(runOf(*nearWhite, "lighter"), nullptr);
    EXPECT_EQ(byte(runOf(*nearWhite, "lighter")->foregroundColor, &Color::blue), 245);

    auto inverse = read(fixture("white_on_black.doc"));
    ASSERT_TRUE(inverse.has_value());
    ASSERT_NE(runOf(*inverse, "inverse"), nullptr);
    EXPECT_EQ(byte(runOf(*inverse, "inverse")->backgroundColor, &Color::red), 0);
}

TEST(ReadDocFormat, AppliesTheStylesLibreOfficeWrote) {
    struct Case {
        const char* file;
        const char* piece;
        double pointSize;
        int red;  // of the text colour, -1 for none
    };
    const Case cases[] = {
        // Character styles; "tiny" has its size from the style its style is based on.
        {"character_styles.doc", "white", 12, 255},
        {"character_styles.doc", "tiny", 1, -1},
        {"character_styles.doc", "red", 12, 255},
        // Paragraph styles; the white one is 14 points, white by the style it is based on.
        {"paragraph_styles.doc", "White by its style.\n", 14, 255},
        {"paragraph_styles.doc", "Tiny by its style.\n", 1, -1},
        {"paragraph_styles.doc", "First visible paragraph.\n", 12, -1},
        {"paragraph_styles.doc", "dark", 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.piece);
        auto text = read(fixture(c.file));
        ASSERT_TRUE(text.has_value());
        const auto* run = runOf(*text, c.piece);
        ASSERT_NE(run, nullptr);
        EXPECT_DOUBLE_EQ(run->font->pointSize, c.pointSize);
        EXPECT_EQ(byte(run->foregroundColor, &Color::red), c.red);
    }
}

TEST(ReadDocFormat, FindsItsStreamsWhateverTheCaseOfTheirNames) {
    std::string doc = fixture("white_on_white.doc");
    auto file = CompoundFile::open(reinterpret_cast<const std::uint8_t*>(doc.data()), doc.size());
    ASSERT_NE(file, nullptr);
    auto word = file->stream("WordDocument"), table = file->stream("1Table");
    ASSERT_TRUE(word && table);
    auto original = read(doc);
    ASSERT_TRUE(original.has_value());
    struct Case {
        const char* word;
        const char* table;
        bool readable;
    };
    const Case cases[] = {
        {"worddocument", "1table", true},   {"WORDDOCUMENT", "1TABLE", true},
        {"wordDocument", "1Table", true},   {"WordDocument", "0Table", false},
        {"WordDocument.", "1Table", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.word) + ", " + c.table);
        auto text = read(testing::writeCompoundFile({{c.word, *word}, {c.table, *table}}));
        ASSERT_EQ(text.has_value(), c.readable);
        if (text) {
            EXPECT_EQ(text->string(), original->string());
        }
    }
}

// Documents made to order: a paragraph "word" and its mark, with the styles and properties a
// case gives.
const std::string kOnePoint = {'\x43', '\x4A', '\x02', '\x00'};  // sprmCHps 2
std::string vanish(std::uint8_t operand) {
    return {'\x3C', '\x08', char(operand)};
}
std::string characterStyle(std::uint16_t istd) {  // sprmCIstd
    return {'\x30', '\x4A', char(istd), char(istd >> 8)};
}

TEST(ReadDocFormat, TogglesTurnAgainstWhatTheStylesGive) {
    using Style = testing::DocumentParts::Style;
    // istd 0 Normal, 1 a hidden paragraph style, 2 a hidden character style, 3 a character style
    // that shows hidden text.
    const std::vector<Style> styles = {
        {1, 0x0FFF, ""}, {1, 0, vanish(1)}, {2, 0x0FFF, vanish(1)}, {2, 0x0FFF, vanish(0)}};
    struct Case {
        const char* name;
        std::uint16_t paragraphStyle;
        std::string direct;     // the run's own properties
        std::string modifiers;  // the piece's
        std::string text;
    };
    const Case cases[] = {
        {"plain", 0, "", "", "word\n"},
        {"hidden paragraph style", 1, "", "", ""},
        {"opposite of a hidden paragraph style", 1, vanish(0x81), "", "word"},
        {"as a hidden paragraph style", 1, vanish(0x80), "", ""},
        {"opposite of a visible paragraph style", 0, vanish(0x81), "", "\n"},
        {"hidden character style", 0, characterStyle(2), "", "\n"},
        {"opposite of a hidden character style", 0, characterStyle(2) + vanish(0x81), "", "word\n"},
        {"a character style shows a hidden paragraph", 1, characterStyle(3), "", "word"},
        {"opposite of what both styles give", 1, characterStyle(3) + vanish(0x81), "", ""},
        {"the piece's opposite of a hidden paragraph style", 1, kOnePoint, vanish(0x81), "word\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::DocumentParts parts;
        parts.text = u"word\r";
        parts.runs = {{4, c.direct}};
        parts.paragraphs = {{5, c.paragraphStyle}};
        parts.styles = styles;
        parts.pieceModifiers = c.modifiers;
        auto text = read(testing::writeDocument(parts));
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(text->string(), c.text);
    }
}

TEST(ReadDocFormat, AppliesThePieceModifiersToEveryRun) {
    // One-character runs, red and plain by turns, in one piece whose long modifier list ends by
    // setting 15 points.
    testing::DocumentParts parts;
    const std::string red = {'\x42', '\x2A', '\x06'};
    for (int i = 0; i < 600; ++i) {
        parts.text += char16_t(u'a' + i % 26);
        parts.runs.push_back({1, i % 2 == 0 ? red : std::string()});
    }
    parts.text += u'\r';
    for (int i = 0; i < 8000; ++i) parts.pieceModifiers += kOnePoint;
    parts.pieceModifiers += {'\x43', '\x4A', '\x1E', '\x00'};
    auto text = read(testing::writeDocument(parts));
    ASSERT_TRUE(text.has_value());
    // The last letter is plain, and so is the paragraph mark after it.
    ASSERT_EQ(text->runs().size(), 600u);
    for (std::size_t i = 0; i < 600; ++i) {
        const auto& run = text->runs()[i];
        ASSERT_EQ(run.length, i < 599 ? 1u : 2u);
        const TextAttributes& attributes = text->attributesOf(run);
        EXPECT_DOUBLE_EQ(attributes.font->pointSize, 15) << i;
        EXPECT_EQ(byte(attributes.foregroundColor, &Color::red), i % 2 == 0 ? 255 : -1) << i;
    }
}

constexpr std::size_t kFibFlags = 0x0A;

TEST(ReadDocFormat, RefusesWhatIsNoReadableWordDocument) {
    std::string doc = fixture("white_on_white.doc");
    // The WordDocument stream starts with the format's identifier and LibreOffice's nFib.
    std::size_t fib = doc.find(std::string("\xEC\xA5\x01\x01", 4));
    ASSERT_NE(fib, std::string::npos);
    std::string encrypted = doc;
    encrypted[fib + kFibFlags + 1] |= 0x01;
    std::string notWord = doc;
    notWord[fib] = 'x';
    for (const std::string& bytes : {encrypted, notWord, doc.substr(0, 512),
                                     std::string("not a document at all"), std::string()})
        EXPECT_FALSE(read(bytes).has_value());
    EXPECT_FALSE(readDocFormat(nullptr, 100).has_value());
}

TEST(ReadDocFormat, MutatedDocumentsGiveNothingOrText) {
    std::mt19937 random(108);
    for (const char* name : {"white_on_white.doc", "structure.doc", "eight_bit.doc",
                             "paragraph_styles.doc", "character_styles.doc"}) {
        std::string bytes = fixture(name);
        for (int round = 0; round < 300; ++round) {
            std::string mutated = bytes;
            if (round % 3 == 0) mutated.resize(random() % mutated.size());
            // Most bytes of a small document are padding; the mutations aim at the structures
            // in the first sectors as often as anywhere else.
            for (int i = 0; i < 1 + round % 8; ++i) {
                if (mutated.empty()) break;
                std::size_t at =
                    random() %
                    (round % 2 == 0 ? std::min<std::size_t>(mutated.size(), 4096) : mutated.size());
                mutated[at] = char(random());
            }
            auto text = read(mutated);
            if (text) {
                std::size_t covered = 0;
                for (const auto& run : text->runs()) {
                    EXPECT_EQ(run.location, covered);
                    covered += run.length;
                }
                EXPECT_EQ(covered, text->string().size());
            }
        }
    }
}

}  // namespace
}  // namespace appkit
