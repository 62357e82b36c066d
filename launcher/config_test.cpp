/*
 * Tests the configuration parser and the file reader through their C entry points. parse runs
 * nb_cfg_parse and keeps its result, its message and the raw config; content turns a config into
 * vectors of strings so that whole configurations compare with ==. Failure cases are table-driven,
 * and each one checks the exact message and that the config was left zeroed. The ReadFile fixture
 * gives each test its own temporary folder and removes it afterwards.
 */
#include "launcher/config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/testing/test_support.h"

namespace tessel::launcher {
namespace {

using test::texts;
using test::zeroed;
using Texts = std::vector<std::string>;

// The config is kept raw; a test that gets result 1 must call nb_cfg_free itself.
struct Parsed {
    int result;
    std::string error;
    LauncherConfig config;
};

Parsed parse(const std::string& text) {
    Parsed parsed{};
    // Zero-initialised, so error reads as the empty text when parsing succeeds.
    char error[256] = {};
    parsed.result = nb_cfg_parse(text.c_str(), &parsed.config, error, sizeof error);
    parsed.error = error;
    return parsed;
}

// A whole configuration as one comparable record.
struct Content {
    Texts classPath;
    std::string mainClass;
    Texts javaOptions;
    Texts arguments;
    bool operator==(const Content&) const = default;
};

Content content(const LauncherConfig& config) {
    return {texts(config.classPath), config.mainClass != nullptr ? config.mainClass : "<none>",
            texts(config.javaOptions), texts(config.arguments)};
}

TEST(ConfigParse, ReadsEverySectionInFileOrderWithValuesVerbatim) {
    // The value after the first "=" is kept verbatim, so further "=" signs, surrounding spaces and
    // an empty value all survive, while the key is trimmed.
    Parsed parsed = parse(
        "# The demo's launch configuration\n"
        "\n"
        "[Application]\n"
        "app.classpath=$APPDIR/a.jar\n"
        "  app.classpath = $ROOTDIR/b \n"  // key trimmed, value kept with its spaces
        "\tapp.mainclass\t=com.example.Main\n"
        "[JavaOptions]\n"
        "java-options=-Dkey=value=more\n"
        "java-options=\n"
        "[ArgOptions]\n"
        "arguments=first\n"
        "[JavaOptions]\n"  // a section may come back; entries accumulate
        "java-options=-Xmx1g\n"
        "[Application]\n"
        "app.classpath=c.jar\n"
        "[ArgOptions]\n"
        "arguments=  second  ");  // the last line needs no line feed
    ASSERT_EQ(parsed.result, 1) << parsed.error;
    EXPECT_EQ(content(parsed.config), (Content{{"$APPDIR/a.jar", " $ROOTDIR/b ", "c.jar"},
                                               "com.example.Main",
                                               {"-Dkey=value=more", "", "-Xmx1g"},
                                               {"first", "  second  "}}));
    nb_cfg_free(&parsed.config);
    EXPECT_TRUE(zeroed(parsed.config));
}

// Both texts give the same config because line removes the one carriage return before each line
// feed.
TEST(ConfigParse, CarriageReturnLineEndsParseLikeLineFeeds) {
    const std::string lines[] = {"[Application]", "app.classpath=x.jar", "app.mainclass=M",
                                 "[ArgOptions]",  "arguments=a b",       "",
                                 "# done"};
    std::string unix, windows;
    for (const auto& line : lines) {
        unix += line + "\n";
        windows += line + "\r\n";
    }
    Parsed a = parse(unix);
    Parsed b = parse(windows);
    ASSERT_EQ(a.result, 1) << a.error;
    ASSERT_EQ(b.result, 1) << b.error;
    EXPECT_EQ(content(a.config), content(b.config));
    nb_cfg_free(&a.config);
    nb_cfg_free(&b.config);
}

TEST(ConfigParse, OnlyOneTrailingCarriageReturnGoes) {
    // "x\r\r" loses only its last carriage return, so the class path is "x\r".
    Parsed parsed = parse("[Application]\napp.classpath=x\r\r\napp.mainclass=M\r\n");
    ASSERT_EQ(parsed.result, 1) << parsed.error;
    EXPECT_EQ(texts(parsed.config.classPath), Texts{"x\r"});
    nb_cfg_free(&parsed.config);
}

struct Failure {
    const char* text;
    const char* message;
};

class ConfigParseFailure : public testing::TestWithParam<Failure> {};

TEST_P(ConfigParseFailure, ReportsTheLineAndLeavesTheConfigZeroed) {
    Parsed parsed = parse(GetParam().text);
    EXPECT_EQ(parsed.result, 0);
    EXPECT_EQ(parsed.error, GetParam().message);
    EXPECT_TRUE(zeroed(parsed.config));
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ConfigParseFailure,
    testing::Values(
        Failure{"[Application] \napp.mainclass=M", "line 1: unknown section [Application] "},
        Failure{"[application]", "line 1: unknown section [application]"},
        Failure{" [Application]", "line 1: expected key=value:  [Application]"},
        Failure{"[Application]=x", "line 1: unknown section [Application]=x"},
        Failure{"app.classpath=x", "line 1: unsupported key app.classpath"},
        Failure{"[JavaOptions]\napp.mainclass=M", "line 2: unsupported key app.mainclass"},
        Failure{"[Application]\narguments=x", "line 2: unsupported key arguments"},
        Failure{"[ArgOptions]\n=value", "line 2: unsupported key "},
        Failure{"[Application]\n  # indented, so no comment",
                "line 2: expected key=value:   # "
                "indented, so no comment"},
        Failure{"[Application]\n  #x=1", "line 2: unsupported key #x"},
        // Comment, empty and carriage-return lines all count.
        Failure{"# one\n\n\r\n[Application]\r\napp.classpath=a\r\nbroken\r\n",
                "line 6: expected key=value: broken"},
        // Entries before the failure are not kept.
        Failure{"[Application]\napp.mainclass=A\napp.classpath=a\n[JavaOptions]\njava-options=x\n"
                "[Application]\napp.mainclass=B",
                "line 7: app.mainclass is set twice"},
        Failure{"[Application]\napp.mainclass=A\napp.mainclass=A",
                "line 3: app.mainclass is set twice"},
        Failure{"", "app.mainclass is missing"},
        Failure{"# nothing but a comment\n", "app.mainclass is missing"},
        Failure{"[Application]\napp.classpath=a.jar", "app.mainclass is missing"},
        Failure{"[Application]\napp.mainclass=M\n[JavaOptions]\njava-options=x",
                "app.classpath is missing"}));

TEST(ConfigParse, MessagesAreCutToTheBufferAndNeverWrittenWithoutOne) {
    // Left uninitialised on purpose: nb_cfg_parse zeroes it first, and a failed parse leaves
    // nothing to free.
    LauncherConfig config;
    char small[8];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(nb_cfg_parse("[Other]", &config, small, sizeof small), 0);
    EXPECT_STREQ(small, "line 1:");

    char untouched[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(nb_cfg_parse("[Other]", &config, untouched, 0), 0);
    EXPECT_EQ(std::string(untouched, 4), "xxxx");
    // The header documents that nothing is written to a null buffer, whatever the size.
    EXPECT_EQ(nb_cfg_parse("[Other]", &config, nullptr, 16), 0);
}

class ReadFile : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place and creates the folder.
        char pattern[] = "/tmp/tessel-read-file-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
};

TEST_F(ReadFile, GivesEveryByteAndATerminatingNulWhateverTheSize) {
    // Around the 8192-byte pieces and the 65536-byte first buffer.
    for (std::size_t size : {0, 1, 8191, 8192, 8193, 57343, 57344, 65535, 65536, 200000}) {
        std::string bytes(size, '\0');
        // The pattern includes zero bytes (i = 0, 251, ...), so the comparison also checks that
        // NULs inside the file are kept.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
        const auto path = dir_ / ("f" + std::to_string(size));
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(size));

        char error[64] = {};
        char* text = nb_read_file(path.c_str(), error, sizeof error);
        ASSERT_NE(text, nullptr) << size << ": " << error;
        EXPECT_EQ(std::string(text, size), bytes) << size;  // NULs inside are kept
        EXPECT_EQ(text[size], '\0');
        std::free(text);
    }
}

TEST_F(ReadFile, ReportsWhatCouldNotBeOpenedOrRead) {
    char error[256] = {};
    const auto missing = dir_ / "missing.cfg";
    EXPECT_EQ(nb_read_file(missing.c_str(), error, sizeof error), nullptr);
    EXPECT_EQ(std::string(error), "could not open " + missing.string());

    // A folder opens but cannot be read.
    EXPECT_EQ(nb_read_file(dir_.c_str(), error, sizeof error), nullptr);
    EXPECT_EQ(std::string(error), "could not read " + dir_.string());
}

}  // namespace
}  // namespace tessel::launcher
