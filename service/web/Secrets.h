#pragma once
// Passwords and tokens of the web console, through libsodium: Argon2id password hashes, random
// tokens, and comparisons whose time does not depend on where two texts differ.

#include <string>
#include <string_view>

namespace lw {

// An Argon2id hash of `password` in the library's text form, with the "interactive" limits
// (about 0.1 s and 64 MiB per hash). Throws std::runtime_error when memory runs out.
std::string hashPassword(std::string_view password);
// Whether `password` matches `hash`. A malformed hash matches nothing.
bool verifyPassword(std::string_view hash, std::string_view password);
// The same work as verifyPassword with a fixed hash, for a user who does not exist: a failed
// login takes as long whether or not the name is known.
void verifyNothing(std::string_view password);
// 256 random bits as 64 lower-case hex digits.
std::string randomToken();
// A digest of a token (BLAKE2b, hex) to look it up by: a table keyed by digests gives away
// nothing of a token's bytes through the time a lookup takes.
std::string tokenDigest(std::string_view token);
// Equal texts, compared in a time that depends only on their length.
bool sameSecret(std::string_view a, std::string_view b);

} // namespace lw
