#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include "platform/appkit_text/attributed_string.h"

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

// The run holding `piece`, which must be exactly one run.
const AttributedString::Run* runOf(const AttributedString& text, const std::string& piece) {
    for (const auto& run : text.runs())
        if (text.string().substr(run.location, run.length) == piece) return &run;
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
    EXPECT_EQ(byte(hidden->attributes.foregroundColor, &Color::red), 255);
    EXPECT_EQ(byte(hidden->attributes.backgroundColor, &Color::green), 255);
    const auto* plain = runOf(*white, "First visible paragraph.\n");
    ASSERT_NE(plain, nullptr);
    // The default paragraph style's 12 points; automatic colours are no colour.
    EXPECT_DOUBLE_EQ(plain->attributes.font->pointSize, 12);
    EXPECT_FALSE(plain->attributes.foregroundColor.has_value());
    EXPECT_FALSE(plain->attributes.backgroundColor.has_value());

    auto tiny = read(fixture("one_point.doc"));
    ASSERT_TRUE(tiny.has_value());
    ASSERT_NE(runOf(*tiny, "tiny"), nullptr);
    EXPECT_DOUBLE_EQ(runOf(*tiny, "tiny")->attributes.font->pointSize, 1);

    auto nearWhite = read(fixture("near_white.doc"));
    ASSERT_TRUE(nearWhite.has_value());
    ASSERT_NE(runOf(*nearWhite, "light"), nullptr);
    EXPECT_EQ(byte(runOf(*nearWhite, "light")->attributes.foregroundColor, &Color::blue), 244);
    ASSERT_NE(runOf(*nearWhite, "lighter"), nullptr);
    EXPECT_EQ(byte(runOf(*nearWhite, "lighter")->attributes.foregroundColor, &Color::blue), 245);

    auto inverse = read(fixture("white_on_black.doc"));
    ASSERT_TRUE(inverse.has_value());
    ASSERT_NE(runOf(*inverse, "inverse"), nullptr);
    EXPECT_EQ(byte(runOf(*inverse, "inverse")->attributes.backgroundColor, &Color::red), 0);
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
    for (const char* name : {"white_on_white.doc", "structure.doc", "eight_bit.doc"}) {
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
