// Blobs made here open in an independent implementation of the same ECIES variant (Debian's
// python3-cryptography, through testing/ecies_peer.py), and blobs made there open here.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "audio/desktop/sealing/sealing.h"
#include "platform/localauthentication/control.h"
#include "platform/security/control.h"

namespace tessel::sealing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Lower-case hex, two digits per byte with the high nibble first; this is the form the peer reads
// and writes.
std::string hex(const std::uint8_t* bytes, std::size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xF];
    }
    return text;
}

// Reads pairs of digits, so a trailing newline is ignored: "abcd\n" has size 5 and yields 2 bytes.
// An empty answer yields no bytes, which then fails the comparison.
Bytes unhex(const std::string& text) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(std::uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The peer's answer for a command, hexadecimal on its standard output.
std::string peer(const std::string& command, const std::string& key, const std::string& data) {
    // ECIES_PEER is a string-literal macro joined at compile time. The key and data are hex, so
    // they need no shell quoting.
    const std::string line = "/usr/bin/python3 " ECIES_PEER " " + command + " " + key + " " + data;
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr) return "";
    std::string out;
    char chunk[4096];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
    // A non-zero exit from the peer fails the test, and the message names the command line.
    EXPECT_EQ(pclose(pipe), 0) << line;
    return out;
}

class SealingInteropTest : public ::testing::Test {
protected:
    // Makes the tag's key exportable in the test keychain, so its private scalar can be handed to
    // the peer as hex.
    void SetUp() override {
        security::control::reset();
        localauthentication::control::reset();
        localauthentication::control::setBiometryEnrolled(true);
        const std::string tag = "interop";
        const security::Data scalar =
            security::control::createExportableTestKey(security::Data(tag.data(), tag.size()));
        privateHex_ = hex(scalar.bytes(), scalar.size());
    }
    void TearDown() override {
        security::control::reset();
        localauthentication::control::reset();
    }
    std::string privateHex_;
};

TEST_F(SealingInteropTest, BlobsCrossBothWays) {
    // Covers a short text and a 3000-byte one; with 81 bytes of overhead, both still fit the
    // 8192-byte buffer.
    for (const std::string& plain : {std::string("a secret"), std::string(3000, 'z')}) {
        const Bytes text(plain.begin(), plain.end());
        Bytes buffer(8192);
        std::int32_t length = 0;
        ASSERT_EQ(nbTouchSeal("interop", text.data(), std::int32_t(text.size()), buffer.data(),
                              8192, &length),
                  0);
        EXPECT_EQ(unhex(peer("open", privateHex_, hex(buffer.data(), std::size_t(length)))), text);

        // The reverse direction: the peer seals with the same key's public half, and nbTouchOpen
        // opens the result here.
        const Bytes blob = unhex(peer("seal", privateHex_, hex(text.data(), text.size())));
        ASSERT_EQ(blob.size(), text.size() + 81);
        // The prompt is answered in advance, because nbTouchOpen blocks until it has an answer.
        localauthentication::control::answerPrompt(localauthentication::PromptAnswer::approved);
        ASSERT_EQ(nbTouchOpen("interop", "r", blob.data(), std::int32_t(blob.size()), buffer.data(),
                              8192, &length),
                  0);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + length), text);
    }
}

}  // namespace
}  // namespace tessel::sealing
