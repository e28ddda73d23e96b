/*
 * Checks the route helpers for address, path and token file, then the window helpers for input,
 * placement, spinner and text. The route tests follow the order in which the pieces combine: a
 * service address is chosen from the user's and the product's, then joined with a token into a
 * route. A helper that fails returns an empty value or a route of kind 0 and puts the cause into
 * the reason string. The token test works on a real file in a temporary folder.
 */
#include "app/assistant/assistant_route.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app/assistant/assistant_window.h"
#include "tests/support/test_folder.h"

namespace {

TEST(AssistantRoute, AddressAndToken) {
  std::string reason;
  AssistantRoute none = MakeAssistantRoute("", "t", &reason);
  EXPECT_EQ(none.kind, 0);
  EXPECT_EQ(reason, "no service address");
  none = MakeAssistantRoute("https://svc.example", "", &reason);
  EXPECT_EQ(none.kind, 0);
  EXPECT_EQ(reason, "no token");
  EXPECT_TRUE(none.url.empty());

  // The reason still holds "no token" from the call before, so the empty check below also proves
  // that success clears it. The three trailing slashes go before the path is added, which avoids
  // "///api/ai/chat".
  const AssistantRoute route = MakeAssistantRoute("https://svc.example///", "secret", &reason);
  EXPECT_EQ(route.kind, 1);
  EXPECT_EQ(route.url, "https://svc.example/api/ai/chat");
  EXPECT_EQ(route.bearerToken, "secret");
  EXPECT_EQ(route.timeoutMs, 130000);
  EXPECT_TRUE(reason.empty());
}

TEST(AssistantRoute, ServiceAddressOfTheSettings) {
  const std::string product = "https://maker.example";
  const struct {
    const char* user;
    const char* address;  // empty: no route
    bool refused;
  } cases[] = {
      {"", "https://maker.example", false},
      {"  ", "https://maker.example", false},
      {"https://velmo.example.org/", "https://velmo.example.org/", false},
      {" HTTPS://Velmo.example ", "HTTPS://Velmo.example", false},
      {"http://velmo.example", "", true},  // the token would travel in the clear
      {"velmo.example", "", true},
      {"https://", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    // The non-empty start value makes the refused check meaningful: an accepted address has to
    // clear it, not merely leave it alone.
    std::string reason = "stale";
    EXPECT_EQ(AssistantServiceAddress(c.user, product, &reason), c.address);
    EXPECT_EQ(!reason.empty(), c.refused) << reason;
  }
  // The user's address takes the route's path like the product's; a refused
  // one leaves no route.
  std::string reason;
  const AssistantRoute route =
      MakeAssistantRoute(AssistantServiceAddress("https://velmo.example.org//", product, nullptr), "t", &reason);
  EXPECT_EQ(route.url, "https://velmo.example.org/api/ai/chat");
  EXPECT_EQ(MakeAssistantRoute(AssistantServiceAddress("http://x", product, nullptr), "t", &reason).kind, 0);
}

TEST(AssistantRoute, TokenFileOnlyWhenPrivate) {
  TestFolder folder;
  const auto file = folder.path() / "token";
  std::string reason;
  EXPECT_EQ(ReadAssistantToken(file, &reason), "");
  EXPECT_NE(reason.find("no token file"), std::string::npos);

  // Two spaces before, one after and a second line: the token must come back as the trimmed first
  // line alone.
  std::ofstream(file) << "  abc123 \nsecond line\n";
  ::chmod(file.c_str(), 0644);
  // Mode 0644 lets group and others read the file, so the token is withheld although its content
  // is valid.
  EXPECT_EQ(ReadAssistantToken(file, &reason), "");
  EXPECT_NE(reason.find("read by others"), std::string::npos);
  ::chmod(file.c_str(), 0600);
  EXPECT_EQ(ReadAssistantToken(file, &reason), "abc123");
  EXPECT_TRUE(reason.empty());

  EXPECT_EQ(ReadAssistantToken(folder.path(), &reason), "");
  EXPECT_NE(reason.find("not a regular file"), std::string::npos);
}

TEST(AssistantWindowInput, CutAtACharacterBoundary) {
  AssistantWindowState state;
  // After 4094 letters a cut at byte 4095 would keep a lone \xc3, half a character and invalid
  // UTF-8, so both bytes must go.
  std::string text(4094, 'a');
  text += "\xc3\xa8";  // "è" would end at byte 4096: it does not fit
  SetAssistantInput(state, text);
  EXPECT_EQ(std::string(state.input), std::string(4094, 'a'));
  EXPECT_TRUE(state.open);
  EXPECT_TRUE(state.focusInput);
  EXPECT_TRUE(state.inputReplaced);
}

// The window first opens at the work area's right edge, 24 px in and 48 px
// down, at least 520 px wide (a third of a wide work area); the spinner turns
// six steps a second through its four characters.
TEST(AssistantWindowPlacement, FirstPlaceAndSpinner) {
  // A third of 1500 is 500, below the minimum, so 520 applies; y is the area's top 20 plus 48.
  const AssistantWindowPlace narrow = FirstAssistantWindowPlace(0, 20, 1500, 1000);
  EXPECT_FLOAT_EQ(narrow.w, 520);
  EXPECT_FLOAT_EQ(narrow.x, 1500 - 520 - 24);
  EXPECT_FLOAT_EQ(narrow.y, 68);
  EXPECT_FLOAT_EQ(narrow.h, 780);
  // 1020 is 0.34 of 3000 and above the minimum; x also counts the area's left edge at 100, giving
  // 2056.
  const AssistantWindowPlace wide = FirstAssistantWindowPlace(100, 0, 3000, 1000);
  EXPECT_FLOAT_EQ(wide.w, 1020);
  EXPECT_FLOAT_EQ(wide.x, 100 + 3000 - 1020 - 24);
  const struct {
    double seconds;
    // The step is the whole part of seconds times six, modulo four: 2.2 s gives 13, and 13 modulo
    // 4 is 1, the slash.
    char spinner;
  } turns[] = {{0.0, '|'}, {0.17, '/'}, {0.34, '-'}, {0.5, '\\'}, {0.67, '|'}, {2.2, '/'}};
  for (const auto& t : turns) EXPECT_EQ(AssistantSpinner(t.seconds), t.spinner) << t.seconds;
}

TEST(AssistantWindowText, InlineMarksAndHeadings) {
  struct Case {
    const char* in;
    const char* strip;
  };
  // Double asterisks go in pairs, so three on each side leave one, and a lone asterisk between
  // spaces is plain text.
  const Case marks[] = {{"**bold** and `code`", "bold and code"}, {"a * b", "a * b"}, {"***x***", "*x*"},
                        {"", ""}};
  for (const Case& c : marks) EXPECT_EQ(StripInlineMarkup(c.in), c.strip) << c.in;

  // A lone "#" becomes an empty line, "#tag" has no space after the mark and stays, and the
  // carriage return is kept.
  EXPECT_EQ(AnswerPlainText("## Steps\n#\n#tag stays\n- open the **block**\r\nend\n"),
            "Steps\n\n#tag stays\n- open the block\r\nend\n");
}

}  // namespace
