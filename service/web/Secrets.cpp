/*
 * Thin wrappers over libsodium for the console's passwords and tokens; each entry point first
 * makes sure the library is initialised. Results are built in fixed zero-filled arrays and
 * returned as text up to their zero byte.
 */
#include "Secrets.h"

#include <sodium.h>

#include <array>
#include <stdexcept>

namespace lw {
namespace {

constexpr size_t kTokenBytes = 32;

void initialise() {
    // A function-local static, so sodium_init runs once; if it failed, every later call throws
    // again.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not be initialised");
}

// A hash made once per process with the same limits: checking a password against it costs what
// checking against a real user's hash does.
const std::string& dummyHash() {
    static const std::string hash = hashPassword("no such user");
    return hash;
}

} // namespace

std::string hashPassword(std::string_view password) {
    initialise();
    std::array<char, crypto_pwhash_STRBYTES> out{};
    if (crypto_pwhash_str(out.data(), password.data(), password.size(),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return out.data();
}

bool verifyPassword(std::string_view hash, std::string_view password) {
    initialise();
    // A hash of crypto_pwhash_STRBYTES bytes or more could not fit the library's text buffer with
    // its zero byte, so it is refused before the call.
    if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    const std::string text(hash); // the library wants it ended by a zero byte
    return crypto_pwhash_str_verify(text.c_str(), password.data(), password.size()) == 0;
}

void verifyNothing(std::string_view password) {
    verifyPassword(dummyHash(), password);
}

std::string randomToken() {
    initialise();
    std::array<unsigned char, kTokenBytes> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    // Two hex digits per byte plus the zero byte sodium_bin2hex writes: 65 chars for 32 bytes.
    std::array<char, kTokenBytes * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    return hex.data();
}

std::string tokenDigest(std::string_view token) {
    initialise();
    std::array<unsigned char, crypto_generichash_BYTES> digest{};
    // No key (null, length 0), so the same token always gives the same digest.
    crypto_generichash(digest.data(), digest.size(),
                       reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr,
                       0);
    std::array<char, crypto_generichash_BYTES * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    return hex.data();
}

bool sameSecret(std::string_view a, std::string_view b) {
    // Sizes are compared first, so only the length shows in the time; sodium_memcmp then looks at
    // every byte.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace lw
