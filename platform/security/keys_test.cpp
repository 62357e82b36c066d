/*
 * Tests the key calls only through their public functions: a sealed blob's layout and round trip,
 * the error code for each kind of misuse or malformed blob, and permanent keys found and deleted
 * as keychain items. Every test resets both control modules before and after it runs, so a change
 * such as withdrawing the keychain entitlement cannot leak into the next test. Keys come from
 * plainKey, which sets no access control, so no decryption here waits on a biometric prompt.
 */
#include "platform/security/keys.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/localauthentication/control.h"
#include "platform/security/control.h"

namespace security {
namespace {

// Copies exactly the string's characters, with no terminating null, so bytes("") is empty data.
Data bytes(const std::string& text) {
    return Data(text.data(), text.size());
}

const auto kEcies = kSecKeyAlgorithmECIESEncryptionCofactorVariableIVX963SHA256AESGCM;

// A key whose use asks for nothing, so no prompt is involved.
SecKeyRef plainKey(bool permanent = false, const std::string& tag = "t") {
    // The defaults already ask for a 256-bit ecSECPrimeRandom key, so only permanence and the tag
    // need setting.
    KeyGenerationAttributes attributes;
    attributes.privateKeyAttrs.isPermanent = permanent;
    attributes.privateKeyAttrs.applicationTag = bytes(tag);
    std::optional<CFError> error;
    SecKeyRef key = SecKeyCreateRandomKey(attributes, &error);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void; a
    // failure here returns null and the caller's later calls fail.
    EXPECT_NE(key, nullptr);
    return key;
}

class KeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        control::reset();
        localauthentication::control::reset();
    }
    // Resetting again on the way out undoes setKeychainEntitled(false) and any items a test left
    // behind.
    void TearDown() override { SetUp(); }
};

TEST_F(KeysTest, ABlobIsTheEphemeralPointTheCipherTextAndTheTag) {
    const SecKeyRef key = plainKey();
    const SecKeyRef publicKey = SecKeyCopyPublicKey(key);
    // Covers empty, one-byte and long plain texts: "x" must give an 82-byte blob, 65 for the point
    // plus 1 plus 16 for the tag.
    for (const std::string& plain : {std::string(), std::string("x"), std::string(1000, 'y')}) {
        std::optional<CFError> error;
        const auto blob = SecKeyCreateEncryptedData(publicKey, kEcies, bytes(plain), &error);
        ASSERT_TRUE(blob.has_value());
        EXPECT_EQ(blob->size(), plain.size() + 81);
        EXPECT_EQ(blob->bytes()[0], 0x04);  // uncompressed point
        const auto opened = SecKeyCreateDecryptedData(key, kEcies, *blob, &error);
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(*opened, bytes(plain));
    }
    // Two seals of the same text differ: each has its own ephemeral key.
    const auto a = SecKeyCreateEncryptedData(publicKey, kEcies, bytes("same"), nullptr);
    const auto b = SecKeyCreateEncryptedData(publicKey, kEcies, bytes("same"), nullptr);
    EXPECT_FALSE(*a == *b);
}

TEST_F(KeysTest, MisuseAndMalformedBlobsFailWithTheirCodes) {
    const SecKeyRef key = plainKey();
    const auto blob = SecKeyCreateEncryptedData(key, kEcies, bytes("text"), nullptr);
    ASSERT_TRUE(blob.has_value());
    Data offCurve = *blob;
    // Index 64 is the last byte of the 65-byte point (1 prefix byte, 32 of x, then 32 of y).
    const_cast<std::uint8_t*>(offCurve.bytes())[64] ^= 1;  // y no longer matches x
    struct Case {
        const char* what;
        SecKeyRef key;
        SecKeyAlgorithm algorithm;
        Data blob;
        std::int64_t code;
    };
    // An 80-byte blob is one byte under the 81-byte minimum, so not even an empty plain text fits;
    // a fresh plainKey() is a different private key, so its tag check fails.
    const Case cases[] = {
        {"public key", SecKeyCopyPublicKey(key), kEcies, *blob, errSecParam},
        {"other algorithm", key, "algid:encrypt:RSA:OAEP:SHA256", *blob, errSecParam},
        {"too short", key, kEcies, Data(blob->bytes(), 80), errSecDecode},
        {"not a point", key, kEcies, offCurve, errSecDecode},
        {"another key's blob", plainKey(), kEcies, *blob, errSecDecode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<CFError> error;
        EXPECT_EQ(SecKeyCreateDecryptedData(c.key, c.algorithm, c.blob, &error), std::nullopt);
        // ASSERT stops the case before error-> would be read from an empty optional.
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, c.code);
        EXPECT_EQ(error->domain, kNSOSStatusErrorDomain);
    }
}

TEST_F(KeysTest, PermanentKeysAreKeyItemsOfTheDataProtectionKeychain) {
    const SecKeyRef made = plainKey(true, "tag");
    Query query;
    query.secClass = ItemClass::key;
    query.applicationTag = bytes("tag");
    query.useDataProtectionKeychain = true;
    query.returnRef = true;
    ItemResult found;
    ASSERT_EQ(SecItemCopyMatching(query, &found), errSecSuccess);
    ASSERT_NE(found.key, nullptr);
    const auto blob = SecKeyCreateEncryptedData(made, kEcies, bytes("v"), nullptr);
    // Opening with the looked-up reference what was sealed with the made one shows that both refer
    // to the same private key.
    EXPECT_EQ(SecKeyCreateDecryptedData(found.key, kEcies, *blob, nullptr), bytes("v"));

    query.applicationTag = bytes("other");
    EXPECT_EQ(SecItemCopyMatching(query, &found), errSecItemNotFound);
    query.applicationTag = bytes("tag");
    EXPECT_EQ(SecItemDelete(query), errSecSuccess);
    EXPECT_EQ(SecItemDelete(query), errSecItemNotFound);
    // A reference held across the delete no longer works.
    std::optional<CFError> error;
    EXPECT_EQ(SecKeyCreateDecryptedData(found.key, kEcies, *blob, &error), std::nullopt);
    // -67712 is errSecInvalidKeyRef: the reference survived the delete, but the key did not.
    EXPECT_EQ(error->code, -67712);

    control::setKeychainEntitled(false);
    KeyGenerationAttributes attributes;
    attributes.useDataProtectionKeychain = true;
    attributes.privateKeyAttrs.isPermanent = true;
    // The same error variable is reused; this call must overwrite it with the new code.
    EXPECT_EQ(SecKeyCreateRandomKey(attributes, &error), nullptr);
    EXPECT_EQ(error->code, errSecMissingEntitlement);
}

}  // namespace
}  // namespace security
