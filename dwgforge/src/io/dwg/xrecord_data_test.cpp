// An extended record's data block moved between the code-page texts of files before
// AC1021 and the UTF-16 texts of later ones: texts converted, other values copied, and
// what cannot be walked kept as it stands.
#include "io/dwg/xrecord_data.h"

#include <gtest/gtest.h>

namespace dwgforge::io::dwg {
namespace {

using Block = std::vector<std::uint8_t>;
namespace cp = dxf::code_page;

const cp::CodePage kLatin = cp::code_page_from_number(30);

TEST(XRecordData, BlocksMoveBetweenCodePageAndUtf16Texts) {
  struct Case {
    const char* what;
    Block in;
    bool from_utf16;
    Block out;
  };
  const Case cases[] = {
      {"a code-page text with an escape becomes UTF-16, the number after it copied",
       {1, 0, 8, 0, 30, 'a', '\\', 'U', '+', '0', '4', '1', '6', 70, 0, 5, 0},
       false,
       {1, 0, 2, 0, 'a', 0, 0x16, 0x04, 70, 0, 5, 0}},
      {"a character the code page cannot hold becomes an escape",
       {1, 0, 2, 0, 'a', 0, 0x16, 0x04},
       true,
       {1, 0, 8, 0, 30, 'a', '\\', 'U', '+', '0', '4', '1', '6'}},
      {"a text whose length runs past the end is kept from its code on",
       {70, 0, 1, 0, 1, 0, 0xFF, 0, 'a', 0},
       true,
       {70, 0, 1, 0, 1, 0, 0xFF, 0, 'a', 0}},
      {"a code with no layout ends the walk: the rest stays",
       {0x4C, 0x04, 1, 0, 1, 0, 'a', 0},
       true,
       {0x4C, 0x04, 1, 0, 1, 0, 'a', 0}},
      {"a binary value cut short, and one last byte, stay",
       {0x36, 0x01, 2, 0xAB, 0xCD, 0x36, 0x01, 5, 0x01},
       true,
       {0x36, 0x01, 2, 0xAB, 0xCD, 0x36, 0x01, 5, 0x01}},
      {"a lone byte after the last item stays", {70, 0, 1, 0, 0x99}, true, {70, 0, 1, 0, 0x99}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(convert_xrecord_data(c.in, c.from_utf16, !c.from_utf16, kLatin, 30), c.out);
  }
}

TEST(XRecordData, ABlockOnTheSameSideIsCopied) {
  const Block in = {1, 0, 3, 0, 30, 'a', 'b', 'c', 0x4C, 0x04, 0xEE};
  EXPECT_EQ(convert_xrecord_data(in, false, false, kLatin, 30), in);
  EXPECT_EQ(convert_xrecord_data(in, true, true, kLatin, 30), in);
}

}  // namespace
}  // namespace dwgforge::io::dwg
