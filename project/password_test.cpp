/*
 * Checks the password functions against fixed digests, where the exact bytes matter, and through
 * set-and-check round trips with fresh salts. The cases cover both verifier forms and the records
 * that must be refused, so a change that would lock out existing projects fails here.
 */
#include "project/password.h"

#include <gtest/gtest.h>

#include "project/manifest.h"

namespace lumetra::project {
namespace {

TEST(PasswordTest, SaltsAreFreshLowercaseHex) {
  const std::string a = MakePasswordSalt();
  const std::string b = MakePasswordSalt();
  EXPECT_NE(a, b);
  for (const std::string& salt : {a, b}) {
    EXPECT_EQ(salt.size(), 32u);
    EXPECT_EQ(salt.find_first_not_of("0123456789abcdef"), std::string::npos) << salt;
  }
}

TEST(PasswordTest, HashIsSha256OfSaltTextThenPassword) {
  // SHA-256("abc"): the salt text is hashed as written, then the password bytes.
  EXPECT_EQ(HashProjectPassword("ab", "c"), "ba7636373b41d9e2f21ad155e806639ad2ece9a3b7841b1c721466f4d865d212");
  // Only the joined bytes count, not where the salt ends.
  EXPECT_EQ(HashProjectPassword("abc", ""), HashProjectPassword("ab", "c"));
  const std::string salt = MakePasswordSalt();
  EXPECT_NE(HashProjectPassword(salt, "secret"), HashProjectPassword(MakePasswordSalt(), "secret"));
  // Covers a leading zero digit, both halves of a byte and the largest value.
  const unsigned char bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(HexLower(bytes, 4), "000fa0ff");
}

TEST(PasswordTest, CheckAcceptsOnlyTheExactStoredHash) {
  const std::string salt = MakePasswordSalt();
  // The bytes C3 A0 are one accented letter in UTF-8. The escape ends at the "s" because that is
  // not a hexadecimal digit.
  const std::string hash = HashProjectPassword(salt, "p\xC3\xA0ssword");
  EXPECT_TRUE(CheckProjectPassword(salt, hash, "p\xC3\xA0ssword"));
  EXPECT_FALSE(CheckProjectPassword(salt, hash, "password"));

  std::string changed = hash;
  // Picks a digit that is sure to differ from the one there.
  changed[10] = changed[10] == '0' ? '1' : '0';
  std::string upper = hash;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // In order: one wrong digit, one too few, one too many, nothing at all, and the right digits in
  // upper case.
  const std::string bad_hashes[] = {changed, hash.substr(0, 63), hash + "0", "", upper};
  for (const std::string& stored : bad_hashes) {
    EXPECT_FALSE(CheckProjectPassword(salt, stored, "p\xC3\xA0ssword")) << stored;
  }
}

TEST(PasswordTest, NewVerifiersArePbkdf2AndTheOldFormStillOpens) {
  // RFC 7914's PBKDF2-HMAC-SHA256 vector, and one at the rounds used (Python's hashlib).
  EXPECT_EQ(DerivePasswordKey("salt", "passwd", 1), "55a1fa4ae808556f7f2768adb58865222bdc39ffaea92a38ec66276b6d81d7a5");
  EXPECT_EQ(DerivePasswordKey("0123456789abcdef0123456789abcdef", "secret", kPasswordRounds),
            "f973d5e731d4678e42390e5053e17790ece0d8bda81a7ca444c987c880b5241a");
  // A floor, so that lowering the constant fails even if the digest above is updated with it.
  EXPECT_GE(kPasswordRounds, 600000u);

  ProjectSecurity set;
  ASSERT_TRUE(SetProjectPassword(set, "12345"));
  EXPECT_TRUE(set.enabled);
  EXPECT_TRUE(set.Protected());
  EXPECT_EQ(set.kdf, "pbkdf2-sha256");
  EXPECT_EQ(set.rounds, kPasswordRounds);
  EXPECT_EQ(set.passwordHash, DerivePasswordKey(set.salt, "12345", kPasswordRounds));
  // Shows that the new form really is stored, not the single hash under a new label.
  EXPECT_NE(set.passwordHash, HashProjectPassword(set.salt, "12345"));
  EXPECT_TRUE(CheckProjectPassword(set, "12345"));
  EXPECT_FALSE(CheckProjectPassword(set, "12346"));
  EXPECT_FALSE(UsesOldPasswordForm(set));

  // Sets only the flag, the salt and an empty verifier; kdf stays empty, which is what marks the
  // older form.
  ProjectSecurity old{true, "0123456789abcdef0123456789abcdef", ""};
  old.passwordHash = HashProjectPassword(old.salt, "12345");
  EXPECT_TRUE(UsesOldPasswordForm(old));
  EXPECT_TRUE(CheckProjectPassword(old, "12345"));
  EXPECT_FALSE(CheckProjectPassword(old, "1234"));

  // An unknown derivation, or rounds a manifest may not ask for, never match.
  const std::pair<std::string, uint32_t> refused[] = {
      {"scrypt", kPasswordRounds}, {kPasswordKdf, 0}, {kPasswordKdf, kMaxPasswordRounds + 1}};
  for (const auto& [kdf, rounds] : refused) {
    // Each copy keeps the valid salt and verifier and the right password is used, so only the
    // changed kdf or rounds can cause the refusal.
    ProjectSecurity odd = set;
    odd.kdf = kdf;
    odd.rounds = rounds;
    EXPECT_FALSE(CheckProjectPassword(odd, "12345")) << kdf << " " << rounds;
  }

  // The flag alone neither protects nor unprotects: the verifier does.
  ProjectSecurity flagged_off = set;
  flagged_off.enabled = false;
  EXPECT_TRUE(flagged_off.Protected());
  // The reverse case: the flag is set and a salt exists, but without a verifier the record does
  // not count as protected.
  const ProjectSecurity no_verifier{true, set.salt, ""};
  EXPECT_FALSE(no_verifier.Protected());
}

}  // namespace
}  // namespace lumetra::project
