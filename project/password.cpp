/*
 * Makes and checks the verifier kept in a project's security record. SetProjectPassword draws a
 * salt, derives a key from it and fills the record only when both succeeded; the check on a record
 * picks the single SHA-256 or PBKDF2 by its kdf, recomputes and compares. The helpers report
 * failure as an empty string, so callers must test for empty before they store or compare a
 * result.
 */
#include "project/password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "project/manifest.h"

namespace lumetra::project {
namespace {

constexpr size_t kSaltBytes = 16;

}  // namespace

std::string HexLower(const unsigned char* bytes, size_t length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    // The high half of the byte comes first, so 0xa0 gives "a0".
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return out;
}

std::string MakePasswordSalt() {
  unsigned char bytes[kSaltBytes];
  // RAND_bytes returns 1 only on success; on any other result the buffer must not be used as a
  // salt.
  if (RAND_bytes(bytes, static_cast<int>(sizeof bytes)) != 1) return {};
  std::string salt = HexLower(bytes, sizeof bytes);
  // Unlike a plain memset before return, this wipe is not optimised away.
  OPENSSL_cleanse(bytes, sizeof bytes);
  return salt;
}

std::string HashProjectPassword(const std::string& salt, const std::string& password) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // The chain stops at the first failing step. Salt and password run together without a separator,
  // so "ab" with "c" hashes like "abc" with an empty password.
  const bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
                  EVP_DigestUpdate(ctx, salt.data(), salt.size()) == 1 &&
                  EVP_DigestUpdate(ctx, password.data(), password.size()) == 1 &&
                  EVP_DigestFinal_ex(ctx, digest, &digest_length) == 1;
  // Accepts null, so this one call covers every outcome above.
  EVP_MD_CTX_free(ctx);
  if (!ok) return {};
  std::string hex = HexLower(digest, digest_length);
  OPENSSL_cleanse(digest, sizeof digest);
  return hex;
}

bool CheckProjectPassword(const std::string& salt, const std::string& storedHash,
                          const std::string& password) {
  std::string computed = HashProjectPassword(salt, password);
  // An empty result means that hashing failed and must not match an empty stored hash. The sizes
  // are compared first because CRYPTO_memcmp reads the same length from both texts.
  bool match = !computed.empty() && computed.size() == storedHash.size() &&
               CRYPTO_memcmp(computed.data(), storedHash.data(), computed.size()) == 0;
  OPENSSL_cleanse(computed.data(), computed.size());
  return match;
}

std::string DerivePasswordKey(const std::string& salt, const std::string& password, uint32_t rounds) {
  // Checked before any work is done; the upper limit also keeps the later cast to int in range.
  if (rounds == 0 || rounds > kMaxPasswordRounds) return {};
  unsigned char key[32];
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                        static_cast<int>(rounds), EVP_sha256(), sizeof key, key) != 1)
    return {};
  std::string hex = HexLower(key, sizeof key);
  OPENSSL_cleanse(key, sizeof key);
  return hex;
}

bool SetProjectPassword(ProjectSecurity& security, const std::string& password) {
  const std::string salt = MakePasswordSalt();
  if (salt.empty()) return false;
  // Derived into a local first, so that a failure leaves the record untouched.
  std::string key = DerivePasswordKey(salt, password, kPasswordRounds);
  if (key.empty()) return false;
  security.enabled = true;
  security.salt = salt;
  security.kdf = kPasswordKdf;
  security.rounds = kPasswordRounds;
  security.passwordHash = std::move(key);
  return true;
}

bool UsesOldPasswordForm(const ProjectSecurity& security) { return security.kdf.empty(); }

bool CheckProjectPassword(const ProjectSecurity& security, const std::string& password) {
  if (UsesOldPasswordForm(security)) return CheckProjectPassword(security.salt, security.passwordHash, password);
  if (security.kdf != kPasswordKdf) return false;
  // Uses the record's own round count, so verifiers made with another count still match. A count
  // out of range gives an empty key, which the next test turns into false.
  std::string computed = DerivePasswordKey(security.salt, password, security.rounds);
  const bool match = !computed.empty() && computed.size() == security.passwordHash.size() &&
                     CRYPTO_memcmp(computed.data(), security.passwordHash.data(), computed.size()) == 0;
  OPENSSL_cleanse(computed.data(), computed.size());
  return match;
}

}  // namespace lumetra::project
