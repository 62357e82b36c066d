/*
 * Checks outcome and offline for listed CloudKit codes, both on the error itself and on it thrown
 * into an exception_ptr. It then shows that a foreign domain, other thrown types and a null
 * pointer give failed and not offline, and that each Outcome maps to its document word.
 */
#include "audio/sync/outcome.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tessel::sync {
namespace {

TEST(Outcome, CloudKitCodesDecideTheWordAndOffline) {
    struct Case {
        std::int64_t code;
        Outcome outcome;
        bool offline;
    } cases[] = {
        {3, Outcome::network, true},
        {4, Outcome::network, true},
        {6, Outcome::network, true},
        {7, Outcome::network, true},
        {23, Outcome::network, false},  // a busy zone: retry later,
                                        // but not offline
        {9, Outcome::account, false},
        {36, Outcome::account, false},
        {25, Outcome::quota, false},
        {2, Outcome::failed, false},
        {1, Outcome::failed, false},
        {11, Outcome::failed, false},
        {14, Outcome::failed, false},
        {26, Outcome::failed, false},
        {27, Outcome::failed, false},
        {0, Outcome::failed, false},
        {-3, Outcome::failed, false},
        {1000, Outcome::failed, false},
    };
    // Rows include codes outside the switch, zero, negative and large among them, which must all
    // fall to failed.
    for (const auto& c : cases) {
        // Every error is built in CKErrorDomain, so only the code decides.
        const cloudkit::Error error(CKErrorDomain, c.code);
        // The thrown copy sends the same case through the rethrow path, which must agree with the
        // direct call.
        const auto thrown = std::make_exception_ptr(error);
        EXPECT_EQ(outcome(error), c.outcome) << c.code;
        EXPECT_EQ(outcome(thrown), c.outcome) << c.code;
        EXPECT_EQ(offline(error), c.offline) << c.code;
        EXPECT_EQ(offline(thrown), c.offline) << c.code;
    }
}

TEST(Outcome, AnythingButACloudKitErrorIsFailedAndNotOffline) {
    // Same code as a CloudKit network error, but of another domain.
    const cloudkit::Error foreign("NSURLErrorDomain", 3);
    EXPECT_EQ(outcome(foreign), Outcome::failed);
    EXPECT_FALSE(offline(foreign));
    // A thrown int matches no cloudkit::Error catch, and nullptr has nothing to rethrow; both
    // answer failed.
    const std::exception_ptr others[] = {
        std::make_exception_ptr(foreign),
        std::make_exception_ptr(std::runtime_error("disk")),
        std::make_exception_ptr(3),
        nullptr,
    };
    for (const auto& error : others) {
        EXPECT_EQ(outcome(error), Outcome::failed);
        EXPECT_FALSE(offline(error));
    }
}

TEST(Outcome, WordsAreTheDocumentsWords) {
    EXPECT_EQ(word(Outcome::ok), "OK");
    EXPECT_EQ(word(Outcome::failed), "FAILED");
    EXPECT_EQ(word(Outcome::account), "ACCOUNT");
    EXPECT_EQ(word(Outcome::network), "NETWORK");
    EXPECT_EQ(word(Outcome::quota), "QUOTA");
}

}  // namespace
}  // namespace tessel::sync
