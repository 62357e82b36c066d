/*
 * Hashes the record name with SHA-256 through OpenSSL's one-shot EVP_Digest. It then writes the
 * first 16 digest bytes as lower-case hexadecimal, two digits per byte, high nibble first.
 */
#include "audio/sync/user_hash.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace tessel::sync {

std::string userHash(const cloudkit::CKRecordID& user) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const auto& name = user.recordName;
    // A failed digest, or one shorter than the 16 bytes read below, is thrown as an error instead
    // of yielding a short hash.
    if (EVP_Digest(name.data(), name.size(), digest, &length, EVP_sha256(), nullptr) != 1 ||
        length < 16) {
        throw std::runtime_error("SHA-256 is not available");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hash;
    hash.reserve(32);
    for (int i = 0; i < 16; ++i) {
        hash += kHex[digest[i] >> 4];
        hash += kHex[digest[i] & 15];
    }
    return hash;
}

}  // namespace tessel::sync
