#include "project/password.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(HashProjectPassword("ab", "c"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(HashProjectPassword("abc", ""), HashProjectPassword("ab", "c"));
  const std::string salt = MakePasswordSalt();
  EXPECT_NE(HashProjectPassword(salt, "secret"), HashProjectPassword(MakePasswordSalt(), "secret"));
  const unsigned char bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(HexLower(bytes, 4), "000fa0ff");
}

TEST(PasswordTest, CheckAcceptsOnlyTheExactStoredHash) {
  const std::string salt = MakePasswordSalt();
  const std::string hash = HashProjectPassword(salt, "p\xC3\xA0ssword");
  EXPECT_TRUE(CheckProjectPassword(salt, hash, "p\xC3\xA0ssword"));
  EXPECT_FALSE(CheckProjectPassword(salt, hash, "password"));

  std::string changed = hash;
  changed[10] = changed[10] == '0' ? '1' : '0';
  std::string upper = hash;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string bad_hashes[] = {changed, hash.substr(0, 63), hash + "0", "", upper};
  for (const std::string& stored : bad_hashes) {
    EXPECT_FALSE(CheckProjectPassword(salt, stored, "p\xC3\xA0ssword")) << stored;
  }
}

}  // namespace
}  // namespace lumetra::project
