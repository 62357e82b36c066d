#include "audio/desktop/files/files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include <unistd.h>

#include <leptonica/allheaders.h>

#include "audio/desktop/files/c_interface.h"
#include "platform/imageio/image_source.h"
#include "platform/imageio/testing/heif_writer.h"
#include "platform/vision/control.h"
#include "tools/process_cost/process_cost.h"

namespace tessel::files {
namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(TESSEL_FILES_TESTDATA) + "/" + name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

const std::uint8_t* bytesOf(const std::string& bytes) {
    return reinterpret_cast<const std::uint8_t*>(bytes.data());
}

std::optional<std::string> ocr(const std::string& bytes) {
    return recognizeImageText(bytesOf(bytes), std::int32_t(bytes.size()));
}

std::optional<std::string> doc(const std::string& bytes) {
    return documentText(bytesOf(bytes), std::int32_t(bytes.size()));
}

TEST(DocumentText, CountsHiddenSegmentsInLibreOfficeDocuments) {
    struct Case {
        const char* file;
        std::string result;
    };
    const Case cases[] = {
        {"white_on_white.doc", "1\nFirst visible paragraph.\n\nLast visible paragraph.\n"},
        {"hidden_space.doc", "1\nStart   end.\n"},
        {"hidden_word_between.doc", "2\nStart  middle  end.\n"},
        {"hidden_line_break.doc", "2\nStart \n end.\n"},
        {"white_on_black.doc", "0\nPlain inverse text.\n"},
        {"one_point.doc", "1\nBig  text.\n"},
        // #F4F4F4 is just below 0.96 and stays; #F5F5F5 is near white and goes.
        {"near_white.doc", "1\nGrey light and  text.\n"},
        {"nul_char.doc", "0\nPain text.\n"},
        {"eight_bit.doc", "0\nCafé “quoted” – ok\n"},
        // White and 1-point text by character styles (the 1 point from the style it is based
        // on) is hidden; text of a hidden character style is no text.
        {"character_styles.doc", "2\nVisible  and  and  end.\nPlain red words.\n"},
        // The same by paragraph styles: each paragraph, with its mark, is one segment.
        {"paragraph_styles.doc",
         "2\nFirst visible paragraph.\nSecond dark paragraph.\nLast visible paragraph.\n"},
        // A span shown again in a paragraph of a hidden style.
        {"shown_in_hidden.doc", "0\nBefore.\nshown againAfter.\n"},
        {"shown_in_hidden_toggle.doc", "0\nBefore.\nshown againAfter.\n"},
        // Text a tracked revision deleted is no text; inserted text is.
        {"tracked_deletion.doc", "0\nKept before. Kept after.\nRevised September 28\n"},
        // White text on black cells and a black paragraph is shown; on a white cell or on no
        // background it is hidden.
        {"shaded_cells.doc",
         "2\nForm\nQUOTE REQUEST FORM\n\n\n\nplain\nmore\nCOMPANY\nNAME\nADDRESS line\nEnd\n"},
        // A symbol inserted from the Symbol font: its character, not the placeholder.
        {"symbol.doc", "0\nIt is 90\u00b0 and 40\u00b0C.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto text = doc(fixture(c.file));
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, c.result);
    }
}

// The font table cut short at every length: each record read only as far as it is there, the
// text read all the same.
TEST(DocumentText, ReadsAFontTableCutShort) {
    const std::string whole = fixture("symbol.doc");
    // The FIB starts the WordDocument stream with its magic number (0xA5EC, first found there);
    // the font table's size (lcbSttbfFfn) is its 16th offset and size pair, after 154 bytes.
    const std::size_t word = whole.find("\xEC\xA5");
    ASSERT_NE(word, std::string::npos);
    const std::size_t lcbAt = word + 154 + 15 * 8 + 4;
    const std::uint32_t lcb = std::uint8_t(whole[lcbAt]) | std::uint8_t(whole[lcbAt + 1]) << 8 |
                              std::uint8_t(whole[lcbAt + 2]) << 16;
    ASSERT_GT(lcb, 40u);
    for (std::uint32_t cut = 1; cut < lcb; ++cut) {
        std::string bytes = whole;
        const std::uint32_t size = lcb - cut;
        for (int i = 0; i < 4; ++i) bytes[lcbAt + std::size_t(i)] = char(size >> (8 * i));
        auto text = doc(bytes);
        ASSERT_TRUE(text.has_value()) << cut;
        EXPECT_NE(text->find("It is 90"), std::string::npos) << cut;
    }
}

TEST(DocumentText, RefusesWhatIsNoDocument) {
    std::string image = fixture("word.png");
    EXPECT_FALSE(doc(image).has_value());
    EXPECT_FALSE(doc("").has_value());
    std::string bytes = fixture("white_on_white.doc");
    EXPECT_FALSE(documentText(bytesOf(bytes), -1).has_value());
    EXPECT_FALSE(documentText(nullptr, 10).has_value());
}

TEST(DocumentText, MutatedFixturesGiveNothingOrAText) {
    std::mt19937 random(5108);
    for (const char* name :
         {"white_on_white.doc", "hidden_space.doc", "hidden_word_between.doc",
          "hidden_line_break.doc", "white_on_black.doc", "one_point.doc", "near_white.doc",
          "structure.doc", "eight_bit.doc", "nul_char.doc", "vanished.doc", "character_styles.doc",
          "paragraph_styles.doc", "shown_in_hidden_toggle.doc"}) {
        std::string bytes = fixture(name);
        for (int round = 0; round < 60; ++round) {
            std::string mutated = bytes;
            for (int i = 0; i < 1 + round % 6; ++i)
                mutated[random() % std::min<std::size_t>(mutated.size(), 4096)] = char(random());
            if (round % 4 == 0) mutated.resize(random() % mutated.size());
            auto text = doc(mutated);
            if (text) {
                EXPECT_NE(text->find('\n'), std::string::npos);
                EXPECT_EQ(text->find('\0'), std::string::npos);
            }
        }
    }
}

TEST(DocumentText, ServesConcurrentCallers) {
    std::string bytes = fixture("white_on_white.doc");
    std::vector<std::thread> threads;
    std::vector<std::optional<std::string>> results(4);
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = doc(bytes); });
    for (auto& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result, doc(bytes));
}

class ImageText : public ::testing::Test {
protected:
    void TearDown() override { vision::control::reset(); }
};

TEST_F(ImageText, RecognisesAnEnglishAndAPortugueseLine) {
    EXPECT_EQ(ocr(fixture("two_lines.png")),
              "The quick brown fox jumps over the lazy dog\n"
              "Ação rápida: coração, pão e informação");
}

TEST_F(ImageText, TurnsACameraPhotoUprightByItsOrientation) {
    EXPECT_EQ(ocr(fixture("orientation6.jpg")),
              "The quick brown fox jumps over the lazy dog\n"
              "Ação rápida: coração, pão e informação");
}

TEST_F(ImageText, ReadsEveryFormat) {
    for (const char* name :
         {"word.png", "word.jpg", "word.gif", "word.tiff", "word.webp", "word.bmp", "word.heic"})
        EXPECT_EQ(ocr(fixture(name)), "Tessel reads") << name;
}

// Valid images made by image tools in the layouts that decoders often miss: each shows the word.
TEST_F(ImageText, ReadsEveryValidLayoutOfTheImageFormats) {
    for (const char* name : {
             "word_tiled.tiff",          // tiles
             "word_planar.tiff",         // one plane per colour
             "word_alpha.tiff",          // black text on transparent black, laid on white
             "word_alpha.webp",          // the same
             "word_alpha.gif",           // the same, by a transparent colour index
             "word16_interlaced.png",    // 16 bits a sample, Adam7 interlaced
             "word_animated.webp",       // an animation: its first frame
             "word_no_trailer.gif",      // cut before its last byte, the trailer
             "word_mif1.heic",           // the general HEIF brand
             "word_grey16_alpha.tiff",   // 16-bit grey, black text on transparent black
             "word_palette_alpha.tiff",  // a palette, dark blue text on transparent black
             "word_grey12.tiff",         // 12-bit grey
             "word_cmyk12.tiff",         // 12-bit ink
             "word_cmyk16.tiff",         // 16-bit ink
             "word_float.tiff",          // 32-bit float RGB, the float predictor
             "word_float_lzw.tiff",      // the same copied by tiffcp, LZW
             "word_sequence.avif",       // an image sequence's still primary image
             "word_alpha_turned.avif",   // turned, its alpha by a rotation of its own
         })
        EXPECT_EQ(ocr(fixture(name)), "Tessel reads") << name;
}

// A side longer than the recogniser takes (32,767 pixels) in an image within the pixel bound:
// its text is read all the same.
TEST_F(ImageText, ReadsALongScreenshot) {
    EXPECT_EQ(ocr(fixture("tall.png")), "Top of the log\nEnd of the log");
}

// word.png with a chunk of `type` after its header, claiming `claimed` bytes of which the file
// holds a thousand: libpng reads a chunk's bytes into a buffer of the claimed size.
std::string pngClaiming(const char* type, std::uint32_t claimed) {
    const std::string png = fixture("word.png");
    const std::size_t afterHeader = 8 + 12 + 13;
    std::string chunk;
    for (int shift = 24; shift >= 0; shift -= 8) chunk += char(claimed >> shift & 0xFF);
    chunk += type;
    chunk += "Comment";
    chunk += std::string(1000, 'x');
    return png.substr(0, afterHeader) + chunk;
}

// Files that would cost far more than their size: refused, their cost measured in a process of
// their own (peak memory bounded; the time limit guards against hangs only).
TEST_F(ImageText, RefusesFilesWhoseDecodingCostsFarMoreThanTheirSize) {
    struct Case {
        std::string name, bytes;
    };
    std::vector<Case> cases = {
        {"1,000 refinement scans", fixture("many_scans.jpg")},
        {"a text chunk claiming 2 GiB (image tool's file, patched)", fixture("text_claim.png")},
        {"64 MB claimed by a text chunk", pngClaiming("tEXt", 64'000'000)},
    };
    for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "ruNk"})
        cases.push_back(
            {std::string(type) + " claiming 0x7FFFFFF0 bytes", pngClaiming(type, 0x7FFFFFF0)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cost = tessel::testing::costInChild([&] { return !ocr(c.bytes).has_value(); });
        ASSERT_TRUE(cost.finished);
        EXPECT_TRUE(cost.answer) << "refused";
        EXPECT_LT(cost.peakGrowthKb, 40 * 1024);
    }
}

// The two-line picture stored turned a quarter anticlockwise, as a phone writes a photo taken
// turned: a HEIC with the rotation property and an Exif block both saying orientation 6.
std::string phoneHeic() {
    std::string png = fixture("two_lines.png");
    auto source = imageio::ImageSource::createWithData(bytesOf(png), png.size());
    auto upright = source->createImageAtIndex(0);
    Pix* grey = pixConvertTo8(upright->pix(), 0);
    std::shared_ptr<Pix> stored(pixRotateOrth(grey, 3), [](Pix* p) { pixDestroy(&p); });
    pixDestroy(&grey);
    imageio::testing::HeifPicture picture;
    picture.width = pixGetWidth(stored.get());
    picture.height = pixGetHeight(stored.get());
    picture.colour = [stored](int x, int y) {
        l_uint32 grey = 0;
        pixGetPixel(stored.get(), x, y, &grey);
        return imageio::testing::Rgb{std::uint8_t(grey), std::uint8_t(grey), std::uint8_t(grey)};
    };
    picture.orientation = 6;
    picture.exifOrientation = 6;
    return imageio::testing::writeHeif(picture);
}

TEST_F(ImageText, ReadsAPictureTheSameWhateverKindAndOrientationStoreIt) {
    const std::string upright =
        "The quick brown fox jumps over the lazy dog\n"
        "Ação rápida: coração, pão e informação";
    ASSERT_EQ(ocr(fixture("two_lines.png")), upright);
    for (const char* name : {"orientation3.tiff", "orientation6.tiff", "orientation8.tiff",
                             "orientation6_long.tiff", "orientation6_big.tiff", "orientation6.png",
                             "orientation6.webp", "orientation6.heic", "two_lines.bmp"})
        EXPECT_EQ(ocr(fixture(name)), upright) << name;
    EXPECT_EQ(ocr(phoneHeic()), upright) << "a phone's HEIC";
}

TEST_F(ImageText, ABlankImageIsTheEmptyText) {
    EXPECT_EQ(ocr(fixture("blank.png")), "");
}

TEST_F(ImageText, RefusesWhatCannotBeRead) {
    EXPECT_EQ(ocr("these bytes are text, not an image"), std::nullopt);
    // Over the pixel bound: refused, where decoding it would give the empty text.
    EXPECT_EQ(ocr(fixture("huge.png")), std::nullopt);
    std::string png = fixture("word.png");
    EXPECT_EQ(ocr(png.substr(0, png.size() / 2)), std::nullopt);
    EXPECT_EQ(recognizeImageText(bytesOf(png), -1), std::nullopt);
    EXPECT_EQ(recognizeImageText(nullptr, 10), std::nullopt);
}

TEST_F(ImageText, JoinsTheFirstCandidatesAndDropsNul) {
    vision::control::scriptNextResults(
        {{std::string("a\0b", 3), "second choice"}, {}, {"c"}, {std::string("\0", 1)}});
    EXPECT_EQ(ocr(fixture("blank.png")), "ab\nc\n");
    vision::control::failNextPerform();
    EXPECT_EQ(ocr(fixture("blank.png")), std::nullopt);
}

// Standard error redirected into a temporary file while `work` runs.
template <typename Work>
std::string standardErrorOf(Work&& work) {
    std::fflush(stderr);
    std::FILE* capture = std::tmpfile();
    int saved = dup(2);
    dup2(fileno(capture), 2);
    work();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::rewind(capture);
    std::string text;
    for (int c; (c = std::fgetc(capture)) != EOF;) text += char(c);
    std::fclose(capture);
    return text;
}

TEST_F(ImageText, PrintsNothing) {
    // Images without a resolution, with no text, and broken ones: each of which tesseract,
    // Leptonica or libpng would otherwise comment on.
    std::string png = fixture("word.png");
    std::string printed = standardErrorOf([&] {
        EXPECT_EQ(ocr(fixture("blank.png")), "");
        EXPECT_EQ(ocr(png), "Tessel reads");
        std::string broken = png;
        broken[40] ^= 0x55;
        EXPECT_EQ(ocr(broken), std::nullopt);
        std::string jpeg = fixture("word.jpg");
        EXPECT_EQ(ocr(jpeg.substr(0, jpeg.size() - 200)).has_value(), true);
    });
    EXPECT_EQ(printed, "");
}

TEST(CInterface, AllocatesTheTextAndAnswersNullForBadArguments) {
    std::string bytes = fixture("white_on_black.doc");
    char* text = nb_files_doc(bytesOf(bytes), std::int32_t(bytes.size()));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "0\nPlain inverse text.\n");
    nb_files_free(text);
    nb_files_free(nullptr);
    EXPECT_EQ(nb_files_doc(nullptr, 4), nullptr);
    EXPECT_EQ(nb_files_doc(bytesOf(bytes), -5), nullptr);
    EXPECT_EQ(nb_files_ocr(nullptr, 4), nullptr);
    EXPECT_EQ(nb_files_ocr(bytesOf(bytes), -5), nullptr);
    EXPECT_EQ(nb_files_ocr(bytesOf(bytes), std::int32_t(bytes.size())), nullptr);
}

}  // namespace
}  // namespace tessel::files
