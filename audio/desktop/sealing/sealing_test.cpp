/*
 * Tests the sealing entry points through the platform control hooks. sec and la reset keychain and
 * authentication state around each test, inject statuses, log calls and reasons, and answer
 * prompts in advance. The seal and open helpers run each call into a 0xEE-filled buffer with a
 * length of -7, so Out.untouched shows whether a failing call wrote anything. The cases cover
 * round trips, failed opens, recreated keys and changed enrolment, a blocked open, short buffers,
 * 32-bit overflow, duplicate and missing keys, and argument checks.
 */
#include "audio/desktop/sealing/sealing.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <limits>
#include <string>
#include <vector>

#include "platform/localauthentication/control.h"
#include "platform/security/control.h"

namespace tessel::sealing {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using localauthentication::PromptAnswer;
namespace la = localauthentication::control;
namespace sec = security::control;

constexpr std::int32_t kNotFound = security::errSecItemNotFound;
constexpr std::int32_t kDecode = security::errSecDecode;
constexpr std::int32_t kCancelled = security::errSecUserCanceled;
constexpr std::int32_t kNoMatch = -25293;      // errSecAuthFailed
constexpr std::int32_t kInvalidated = -67712;  // errSecInvalidKeyRef

Bytes bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A call's answer with what it wrote into a 0xEE-filled buffer and a length starting at -7.
struct Out {
    std::int32_t status;
    std::int32_t length;
    Bytes value;  // the written bytes on status 0
    // True when neither the length nor any byte of the buffer changed.
    bool untouched;
};

// The capacity may be smaller than the real 8192-byte buffer, so short-buffer answers can be
// tested without any risk of overrun.
Out seal(const char* tag, const Bytes& plain, std::int32_t capacity = 8192) {
    Bytes buffer(8192, 0xEE);
    std::int32_t length = -7;
    const std::int32_t status = nbTouchSeal(tag, plain.data(), std::int32_t(plain.size()),
                                            buffer.data(), capacity, &length);
    // The whole 8192-byte buffer is compared, not just the capacity, so a write past the given
    // capacity also counts as touched.
    Out out{status, length, {}, length == -7 && buffer == Bytes(8192, 0xEE)};
    if (status == 0) out.value.assign(buffer.begin(), buffer.begin() + length);
    return out;
}

Out open(const char* tag, const Bytes& sealed, std::int32_t capacity = 8192,
         const char* reason = "Unlock your notes") {
    Bytes buffer(8192, 0xEE);
    std::int32_t length = -7;
    const std::int32_t status = nbTouchOpen(tag, reason, sealed.data(), std::int32_t(sealed.size()),
                                            buffer.data(), capacity, &length);
    Out out{status, length, {}, length == -7 && buffer == Bytes(8192, 0xEE)};
    if (status == 0) out.value.assign(buffer.begin(), buffer.begin() + length);
    return out;
}

// Opens with the prompt answered as given beforehand.
Out openAnswering(PromptAnswer answer, const char* tag, const Bytes& sealed) {
    // The answer must be set before the call, since open blocks until the prompt is answered.
    la::answerPrompt(answer);
    return open(tag, sealed);
}

class SealingTest : public ::testing::Test {
protected:
    void SetUp() override {
        sec::reset();
        la::reset();
        la::setBiometryEnrolled(true);
    }
    void TearDown() override {
        sec::reset();
        la::reset();
    }
};

TEST_F(SealingTest, WithoutBiometrySealingIsUnavailableWithoutAnyKeychainCall) {
    la::setBiometryEnrolled(false);
    // Empties the call log first, so the check below sees only calls made by nbTouchAvailable.
    sec::takeCalls();
    EXPECT_EQ(nbTouchAvailable(), 0);
    EXPECT_TRUE(sec::takeCalls().empty());
}

TEST_F(SealingTest, AvailabilityCountsOnlyAKeychainThatAnswers) {
    struct Case {
        const char* what;
        bool entitled;
        std::optional<std::int32_t> probe;  // injected on the probe; none: the real answer
        std::int32_t available;
    };
    // Only errSecSuccess and errSecItemNotFound count as a keychain that answers; a found probe
    // key (0) is as good as a missing one.
    const Case cases[] = {
        {"probe key missing", true, std::nullopt, 1},
        {"probe key found", true, 0, 1},
        {"unentitled", false, std::nullopt, 0},
        {"keychain not available", true, security::errSecNotAvailable, 0},
        {"interaction not allowed", true, security::errSecInteractionNotAllowed, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sec::reset();
        sec::setKeychainEntitled(c.entitled);
        // Overrides the status returned to the probe's copyMatching call.
        if (c.probe) sec::injectStatus(sec::Function::copyMatching, std::nullopt, *c.probe);
        EXPECT_EQ(nbTouchAvailable(), c.available);
    }
}

TEST_F(SealingTest, SealThenOpenRoundTripsAfterThePromptShowingTheReason) {
    ASSERT_EQ(nbTouchCreate("tag"), 0);
    // Uses an empty text and one with an embedded NUL (length 15 given explicitly), so the length
    // comes from the argument and never from strlen.
    for (const std::string& plain : {std::string(), std::string("secret\0with nul", 15)}) {
        const Out sealed = seal("tag", bytes(plain));
        ASSERT_EQ(sealed.status, 0);
        // Each blob is exactly 81 bytes longer than its text: 0 gives 81 and 15 gives 96.
        EXPECT_EQ(sealed.length, std::int32_t(plain.size() + 81));
        // Clears the reason log, so the check below sees only this open's prompt.
        la::takeReasons();
        const Out opened = openAnswering(PromptAnswer::approved, "tag", sealed.value);
        ASSERT_EQ(opened.status, 0);
        EXPECT_EQ(opened.value, bytes(plain));
        EXPECT_EQ(la::takeReasons(), std::vector<std::string>{"Unlock your notes"});
    }
}

TEST_F(SealingTest, EveryFailedOpenAnswersItsCodeAndLeavesTheBufferAlone) {
    ASSERT_EQ(nbTouchCreate("tag"), 0);
    ASSERT_EQ(nbTouchCreate("other"), 0);
    const Bytes blob = seal("tag", bytes("the secret")).value;
    Bytes flipped = blob;
    flipped[70] ^= 0x01;  // a cipher-text byte
    Bytes flippedTag = blob;
    // Flips the high bit of the last byte, the byte the case below calls the tag.
    flippedTag.back() ^= 0x80;

    struct Case {
        const char* what;
        const char* tag;
        Bytes sealed;
        std::optional<PromptAnswer> answer;  // none: no prompt is expected
        std::int32_t status;
    };
    // Corrupted blobs and another tag's key get a prompt and then fail in decryption. An 80-byte
    // blob and a missing key fail with no prompt. Cancel and no-match come from the prompt itself.
    const Case cases[] = {
        {"flipped cipher text", "tag", flipped, PromptAnswer::approved, kDecode},
        {"flipped tag", "tag", flippedTag, PromptAnswer::approved, kDecode},
        {"truncated", "tag", Bytes(blob.begin(), blob.begin() + 80), std::nullopt, kDecode},
        {"another tag's key", "other", blob, PromptAnswer::approved, kDecode},
        {"cancelled", "tag", blob, PromptAnswer::cancelled, kCancelled},
        {"no match", "tag", blob, PromptAnswer::noMatch, kNoMatch},
        {"no key", "missing", blob, std::nullopt, kNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        la::takeReasons();
        // A prompt is answered only where one is expected; the reason count then confirms it was
        // shown exactly once.
        if (c.answer) la::answerPrompt(*c.answer);
        const Out out = open(c.tag, c.sealed);
        EXPECT_EQ(out.status, c.status);
        EXPECT_TRUE(out.untouched);
        EXPECT_EQ(la::takeReasons().size(), c.answer ? 1u : 0u);
    }
    // After all that the right blob still opens.
    EXPECT_EQ(openAnswering(PromptAnswer::approved, "tag", blob).value, bytes("the secret"));
}

TEST_F(SealingTest, ARecreatedKeyOrAChangedEnrolmentNeverOpensOldBlobs) {
    ASSERT_EQ(nbTouchCreate("tag"), 0);
    const Bytes before = seal("tag", bytes("v")).value;
    EXPECT_EQ(nbTouchDelete("tag"), 0);
    ASSERT_EQ(nbTouchCreate("tag"), 0);
    // A key recreated under the same tag is a different key, so the old blob fails as malformed or
    // foreign.
    EXPECT_EQ(openAnswering(PromptAnswer::approved, "tag", before).status, kDecode);

    const Bytes fresh = seal("tag", bytes("w")).value;
    // Changing the enrolled set invalidates the key that was made under the old set.
    la::changeEnrolledSet();
    la::takeReasons();
    const Out invalid = open("tag", fresh);
    EXPECT_EQ(invalid.status, kInvalidated);
    EXPECT_TRUE(la::takeReasons().empty());  // no prompt for a dead key
    // Only a new key and a new seal restore the service.
    EXPECT_EQ(nbTouchDelete("tag"), 0);
    ASSERT_EQ(nbTouchCreate("tag"), 0);
    EXPECT_EQ(openAnswering(PromptAnswer::approved, "tag", seal("tag", bytes("x")).value).value,
              bytes("x"));
}

TEST_F(SealingTest, ADelayedAnswerKeepsTheOpenBlockedUntilGiven) {
    ASSERT_EQ(nbTouchCreate("tag"), 0);
    const Bytes blob = seal("tag", bytes("later")).value;
    // open runs on another thread. The test waits until it sits in the prompt, then checks that it
    // is still blocked 100 ms later.
    auto pending = std::async(std::launch::async, [&] { return open("tag", blob); });
    ASSERT_TRUE(la::waitForWaitingPrompt(10s));
    EXPECT_EQ(pending.wait_for(100ms), std::future_status::timeout);
    la::answerPrompt(PromptAnswer::approved);
    const Out out = pending.get();
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.value, bytes("later"));
}

TEST_F(SealingTest, ACapacityOneByteShortAnswersOneWithTheLength) {
    ASSERT_EQ(nbTouchCreate("tag"), 0);
    const Bytes plain = bytes("twelve bytes");
    // Twelve plain bytes seal to 93. Capacity 93 succeeds, while 92 answers 1 with length 93.
    const Out exact = seal("tag", plain, 12 + 81);
    ASSERT_EQ(exact.status, 0);
    const Out shortSeal = seal("tag", plain, 12 + 80);
    EXPECT_EQ(shortSeal.status, 1);
    EXPECT_EQ(shortSeal.length, 12 + 81);

    la::answerPrompt(PromptAnswer::approved);
    // Opening into 11 bytes answers 1 with the plain length 12. The next open sets its own answer,
    // since each open prompts.
    const Out shortOpen = open("tag", exact.value, 11);
    EXPECT_EQ(shortOpen.status, 1);
    EXPECT_EQ(shortOpen.length, 12);
    la::answerPrompt(PromptAnswer::approved);
    EXPECT_EQ(open("tag", exact.value, 12).value, plain);
}

// A result of more bytes than a 32-bit length counts (a sealed blob of a plain text near the
// largest length) is refused, never reported as a negative length. The bytes are a readable
// mapping that costs no memory: only its size is looked at.
TEST(TouchCopyTest, AResultLongerThanA32BitLengthIsRefusedWithNothingWritten) {
    constexpr std::size_t kLargest = std::size_t(std::numeric_limits<std::int32_t>::max());
    // Reserves INT32_MAX + 1 bytes of readable address space without committing memory.
    void* mapped =
        mmap(nullptr, kLargest + 1, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    const auto* bytes = static_cast<const std::uint8_t*>(mapped);
    // At INT32_MAX bytes the length fits, so the 4-byte buffer is merely too small (1). One byte
    // more is refused, and *length stays -7.
    const struct {
        std::size_t size;
        std::int32_t status;
        std::int32_t length;
    } cases[] = {
        {kLargest, 1, std::numeric_limits<std::int32_t>::max()},  // too small, length told
        {kLargest + 1, security::errSecDataTooLarge, -7},         // length left alone
    };
    for (const auto& c : cases) {
        std::uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        std::int32_t length = -7;
        EXPECT_EQ(touchCopy(std::span(bytes, c.size), buffer, 4, &length), c.status) << c.size;
        EXPECT_EQ(length, c.length) << c.size;
        // Neither case copies anything.
        EXPECT_EQ(buffer[0], 0xEE);
    }
    munmap(mapped, kLargest + 1);
}

TEST_F(SealingTest, KeysAreMadeOncePerTagAndDeletedQuietly) {
    ASSERT_EQ(nbTouchCreate("tag"), 0);
    const Bytes blob = seal("tag", bytes("kept")).value;
    EXPECT_EQ(nbTouchCreate("tag"), security::errSecDuplicateItem);
    // The first key is the one that stayed.
    EXPECT_EQ(openAnswering(PromptAnswer::approved, "tag", blob).value, bytes("kept"));

    // Deleting a tag that never had a key is still success.
    EXPECT_EQ(nbTouchDelete("never made"), 0);
    // Sealing to a missing key fails before writing anything and reports errSecItemNotFound.
    EXPECT_EQ(seal("never made", bytes("x")).untouched, true);
    EXPECT_EQ(seal("never made", bytes("x")).status, kNotFound);

    // Without the entitlement, delete still answers 0, while create and seal report
    // errSecMissingEntitlement.
    sec::setKeychainEntitled(false);
    EXPECT_EQ(nbTouchDelete("tag"), 0);
    EXPECT_EQ(nbTouchCreate("new"), security::errSecMissingEntitlement);
    EXPECT_EQ(seal("tag", bytes("x")).status, security::errSecMissingEntitlement);
}

TEST_F(SealingTest, AFailureWithErrorCodeZeroOrBadArgumentsAnswerParam) {
    // Key creation that fails but reports code 0.
    sec::injectStatus(sec::Function::add, std::nullopt, 0);
    EXPECT_EQ(nbTouchCreate("tag"), security::errSecParam);

    // The next create succeeds, so the injected status applied only to the earlier call.
    ASSERT_EQ(nbTouchCreate("tag"), 0);
    Bytes buffer(8, 0xEE);
    std::int32_t length = -7;
    const std::uint8_t one = 1;
    // Clears the call log, so the final check proves that no rejected call reached the keychain.
    sec::takeCalls();
    EXPECT_EQ(nbTouchSeal("tag", &one, -1, buffer.data(), 8, &length), security::errSecParam);
    EXPECT_EQ(nbTouchSeal("tag", &one, 1, buffer.data(), -1, &length), security::errSecParam);
    EXPECT_EQ(nbTouchSeal("tag", &one, 1, buffer.data(), 8, nullptr), security::errSecParam);
    EXPECT_EQ(nbTouchOpen("tag", nullptr, &one, 1, buffer.data(), 8, &length),
              security::errSecParam);
    EXPECT_EQ(nbTouchOpen("tag", "r", &one, -5, buffer.data(), 8, &length), security::errSecParam);
    EXPECT_EQ(nbTouchCreate(nullptr), security::errSecParam);
    EXPECT_EQ(nbTouchDelete(nullptr), security::errSecParam);
    // Every rejection left the length and the buffer exactly as they were.
    EXPECT_EQ(length, -7);
    EXPECT_EQ(buffer, Bytes(8, 0xEE));
    EXPECT_TRUE(sec::takeCalls().empty());
}

}  // namespace
}  // namespace tessel::sealing
