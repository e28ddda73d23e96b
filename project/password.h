#pragma once
// Project passwords. The password itself is never stored: the manifest's
// security record keeps a random salt and a verifier made from salt and
// password. New verifiers are PBKDF2-HMAC-SHA256 with many rounds, so that a
// short password cannot be found by trying them all in seconds; projects
// protected before keep their single SHA-256 until the password is next
// entered, and are then saved in the new form.
// The project's files are not encrypted: the password gates opening the
// project in the program, nothing more. Nothing here logs the password, the
// salt or the verifier.
#include <cstddef>
#include <cstdint>
#include <string>

namespace lumetra::project {

struct ProjectSecurity;

// The key derivation of new verifiers, as written to "kdf", and its rounds.
inline constexpr const char kPasswordKdf[] = "pbkdf2-sha256";
inline constexpr uint32_t kPasswordRounds = 600000;
// More rounds than this in a manifest are refused (a damaged or hostile
// manifest must not hold the prompt for hours).
inline constexpr uint32_t kMaxPasswordRounds = 20000000;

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

// 64 lowercase hexadecimal digits: PBKDF2-HMAC-SHA256 of the password's UTF-8
// bytes with the salt text as written, `rounds` rounds, 32 bytes. Empty on failure.
std::string DerivePasswordKey(const std::string& salt, const std::string& password, uint32_t rounds);

// Protects with `password`: a new salt, the PBKDF2 verifier, "enabled" set.
// False (and `security` unchanged) when the random source fails.
bool SetProjectPassword(ProjectSecurity& security, const std::string& password);

// True when the password matches the verifier, in the form the record names:
// no "kdf" is the single SHA-256 of older projects, "pbkdf2-sha256" the
// derivation above. Any other form, or rounds out of range, never matches.
bool CheckProjectPassword(const ProjectSecurity& security, const std::string& password);

// True when the record holds the single SHA-256 of older projects.
bool UsesOldPasswordForm(const ProjectSecurity& security);

// Two lowercase hexadecimal digits per byte, in order.
std::string HexLower(const unsigned char* bytes, size_t length);

}  // namespace lumetra::project
