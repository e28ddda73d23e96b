#pragma once
// Project passwords. The password itself is never stored: the manifest's
// security record keeps a random salt and the SHA-256 of salt and password.
// Nothing here logs the password, the salt or the hash.
#include <cstddef>
#include <string>

namespace lumetra::project {

// 32 lowercase hexadecimal digits: 16 bytes from the system's cryptographic
// random source. Empty when that source fails (the caller must not protect the
// project with an empty salt).
std::string MakePasswordSalt();

// 64 lowercase hexadecimal digits: SHA-256 of the salt text as written (its 32
// characters) immediately followed by the password's UTF-8 bytes.
std::string HashProjectPassword(const std::string& salt, const std::string& password);

// True when the password hashes with the salt to the stored hash, compared
// byte for byte (case-sensitive) in time that does not depend on where the
// texts differ.
bool CheckProjectPassword(const std::string& salt, const std::string& storedHash,
                          const std::string& password);

// Two lowercase hexadecimal digits per byte, in order.
std::string HexLower(const unsigned char* bytes, size_t length);

}  // namespace lumetra::project
