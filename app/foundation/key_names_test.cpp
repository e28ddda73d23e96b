/*
 * Pins the key codes, the names in both directions, the reserved set and the binding texts, then
 * samples the action registry whose default shortcuts are shown through BindingText. The expected
 * codes are mostly plain numbers, so that a shift in the enum cannot move both sides of a
 * comparison together.
 */
#include "app/foundation/key_names.h"

#include <gtest/gtest.h>

#include <set>

#include "app/foundation/action_registry.h"

namespace {

// Most enumerators take the previous value plus one, so inserting one shifts those behind it.
// These checks catch that at several points along the enum.
TEST(KeyNames, CodesMatchTheStoredNumbers) {
  // Stored settings hold these numbers; they must never move.
  EXPECT_EQ(kKeyTab, 512);
  EXPECT_EQ(kKeyHome, 519);
  EXPECT_EQ(kKeyEnter, 525);
  EXPECT_EQ(kKeyRightSuper, 534);
  EXPECT_EQ(kKey0, 536);
  EXPECT_EQ(kKeyA, 546);
  EXPECT_EQ(kKeyF1, 572);
  EXPECT_EQ(kKeyApostrophe, 596);
  EXPECT_EQ(kKeyGraveAccent, 606);
  EXPECT_EQ(kKeyPause, 611);
  EXPECT_EQ(kKeyKeypad0, 612);
  EXPECT_EQ(kKeyKeypadAdd, 626);
  EXPECT_EQ(kKeyKeypadEnter, 627);
}

TEST(KeyNames, NamesAndParsing) {
  struct Case {
    int32_t key;
    const char* name;
  };
  // The mix covers both ends of the letter and F-key ranges, a digit of each kind and table
  // entries.
  const Case cases[] = {{kKeyA, "A"},        {kKeyA + 25, "Z"},        {kKey0 + 7, "7"},    {kKeyF1, "F1"},
                        {kKeyF1 + 23, "F24"}, {kKeyKeypad0 + 3, "Num3"}, {519, "Home"},       {598, "-"},
                        {604, "\\"},          {606, "`"},               {626, "Num+"},       {622, "Num."},
                        {608, "ScrollLock"},  {610, "PrintScreen"},     {627, "NumEnter"},   {526, "Esc"},
                        {522, "Del"},         {521, "Ins"},             {517, "PgUp"},       {518, "PgDn"}};
  for (const Case& c : cases) {
    EXPECT_EQ(KeyName(c.key), c.name);
    EXPECT_EQ(ParseKeyName(c.name), c.key);
  }
  // 511 and 667 lie just outside the named range. Inside it, 527 is left Ctrl, 535 Menu, 607
  // CapsLock, 609 NumLock and 628 keypad equal, none of which has a name.
  for (int32_t unnamed : {0, 511, 527, 535, 607, 609, 628, 667, -3}) EXPECT_EQ(KeyName(unnamed), "") << unnamed;
  EXPECT_EQ(ParseKeyName(""), 0);
  EXPECT_EQ(ParseKeyName("home"), 0);
  EXPECT_EQ(ParseKeyName("F25"), 0);
  // Every named key has a distinct name, so names read back to the same code.
  std::set<std::string> names;
  for (int32_t k = kKeyNamedFirst; k <= kKeyNamedLast; ++k) {
    if (!KeyName(k).empty()) {
      EXPECT_TRUE(names.insert(KeyName(k)).second) << k;
    }
  }
  // Letters, digits, F keys, keypad digits and the table: 105 names. A new table entry changes the
  // last number.
  EXPECT_EQ(names.size(), 26u + 10u + 24u + 10u + 35u);
}

TEST(KeyNames, ReservedKeysAndBindingText) {
  // Ctrl is set here to show that modifiers do not lift the reservation. The codes include the
  // edges of both ranges.
  for (int32_t k : {512, 518, 521, 534, 627}) EXPECT_TRUE(IsReservedKey({k, true, false, false})) << k;
  // The neighbours of the reserved ranges, and 0: an empty binding is not reserved.
  for (int32_t k : {0, 519, 520, 535, 546, 626}) EXPECT_FALSE(IsReservedKey({k, false, false, false})) << k;
  EXPECT_EQ(BindingText({kKeyA + 18, true, true, false}), "Ctrl+Shift+S");
  EXPECT_EQ(BindingText({kKeyF1 + 6, false, false, false}), "F7");
  EXPECT_EQ(BindingText({kKeyKeypadAdd, false, false, true}), "Alt+Num+");
  EXPECT_EQ(BindingText({607, false, false, false}), "#607");
  EXPECT_EQ(BindingText({0, true, true, true}), "");
}

TEST(ActionRegistry, TableAndLookups) {
  int count = 0;
  const ActionDef* actions = Actions(&count);
  // Adding or removing an action means changing this count, and the index of the last entry below.
  ASSERT_EQ(count, 58);
  EXPECT_STREQ(actions[0].id, "app.new");
  EXPECT_STREQ(actions[57].id, "help.manual");
  std::set<std::string> ids;
  for (int i = 0; i < count; ++i) EXPECT_TRUE(ids.insert(actions[i].id).second) << actions[i].id;
  for (const char* id : {"spacemouse.dialog", "stereo.resetView", "view.plan", "stereo.autoZ", "stereo.changePair",
                         "cad.escape"})
    EXPECT_NE(FindAction(id), nullptr) << id;
  // The lookup wants the exact id: neither a trailing space nor a bare prefix matches.
  EXPECT_EQ(FindAction("cad.undo "), nullptr);
  EXPECT_EQ(FindAction("cad"), nullptr);
  EXPECT_EQ(FindAction(""), nullptr);
  const ActionDef* fence = FindAction("terrain.fence");
  ASSERT_NE(fence, nullptr);
  // The second argument picks one of the action's default bindings, here F4 and then Shift+F4.
  EXPECT_EQ(BindingText(DefaultBinding(*fence, 0)), "F4");
  EXPECT_EQ(BindingText(DefaultBinding(*fence, 1)), "Shift+F4");
  EXPECT_EQ(BindingText(DefaultBinding(*FindAction("stereo.oneToOne"), 0)), "Ctrl+1");
  EXPECT_EQ(FindAction("stereo.snapZ")->scope, ActionScope::Drawing);
  EXPECT_EQ(ActionLabelKey(""), "lmtr.action.none");
  EXPECT_EQ(ActionLabelKey("cad.undo"), "lmtr.action.cad.undo");
  EXPECT_EQ(ShortcutSectionKey("snap"), "lmtr.shortcuts.section.snap");
  EXPECT_EQ(SnapModeBit("snap.intersection"), 0x20u);
  EXPECT_EQ(SnapModeBit("snap.toggle"), 0u);
}

}  // namespace
