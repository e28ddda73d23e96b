#include "app/stereo/visit_point_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "app/foundation/translate.h"
#include "tests/support/imgui_test_context.h"

namespace lumetra {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ParseCoordinateList, DecimalMarksSeparatorsAndRefusals) {
  struct Case {
    const char* text;
    std::vector<double> numbers;
  };
  const Case cases[] = {
      {"681234,56 4912345,12\t123,4", {681234.56, 4912345.12, 123.4}},
      {"681234.56,4912345.12;123.4", {681234.56, 4912345.12, 123.4}},
      // A dot anywhere makes every comma a separator.
      {"681234,56 4912345.12", {681234, 56, 4912345.12}},
      {"1e3", {1000}},
      {"  -12.5\r\n", {-12.5}},
      {"12a", {}},
      {"1 2 x", {}},
      {"", {}},
      {"    ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseCoordinateList(c.text), c.numbers) << c.text;
  EXPECT_THAT(ParseCoordinateList(nullptr), IsEmpty());
}

TEST(VisitPointList, SearchAndStepping) {
  EXPECT_TRUE(ContainsNoCase("PROVA1", "a"));
  EXPECT_TRUE(ContainsNoCase("prova2", "A"));
  EXPECT_FALSE(ContainsNoCase("GCP7", "x"));
  const std::vector<PlanGroundPoint> points = {{"PROVA1"}, {"GCP7"}, {"prova2"}, {"CP3"}};
  EXPECT_THAT(ShownPoints(points, "a"), ElementsAre(0, 2));
  EXPECT_THAT(ShownPoints(points, ""), ElementsAre(0, 1, 2, 3));
  const std::vector<int> shown = ShownPoints(points, "a");
  EXPECT_EQ(StepThroughShown(shown, 0, false), 2);  // Previous from the first: the last
  EXPECT_EQ(StepThroughShown(shown, 2, true), 0);   // Next from the last: the first
  EXPECT_EQ(StepThroughShown(shown, 1, true), 0);   // Next from a hidden point: the first shown
  EXPECT_EQ(StepThroughShown(shown, 1, false), 2);
  EXPECT_EQ(StepThroughShown({}, 1, true), -1);
}

// The window drawn in a user-interface frame of its own, without a display.
class VisitPointWindowDraw : public ::testing::Test {
 protected:
  testing::ImGuiTestContext context_;  // first: made before and gone after the window
  std::optional<VisitRequest> Frame(const std::vector<PlanGroundPoint>& points = {},
                                    std::optional<base::Vec3> here = std::nullopt) {
    ImGui::NewFrame();
    const std::optional<VisitRequest> request = window.Draw(&open, points, here);
    ImGui::Render();
    return request;
  }

  VisitPointWindow window;
  bool open = true;
};

TEST_F(VisitPointWindowDraw, PastedCoordinatesSpreadAndGo) {
  window.OpenAt(base::Vec3{1, 2, 3});
  EXPECT_STREQ(window.zText, "3.000");
  window.TypeCoordinates("681234,56 4912345,12 123,4", "", "");
  EXPECT_FALSE(Frame());
  EXPECT_STREQ(window.xText, "681234.560");
  EXPECT_STREQ(window.yText, "4912345.120");
  EXPECT_STREQ(window.zText, "123.400");
  window.submitRequest = true;
  std::optional<VisitRequest> request = Frame();
  ASSERT_TRUE(request);
  EXPECT_DOUBLE_EQ(request->x, 681234.56);
  EXPECT_DOUBLE_EQ(request->y, 4912345.12);
  ASSERT_TRUE(request->z);
  EXPECT_DOUBLE_EQ(*request->z, 123.4);
  EXPECT_TRUE(request->pointName.empty());
  EXPECT_FALSE(window.submitRequest);  // one-shot

  // Two numbers pasted leave Z empty, and a Z of blanks means no height.
  window.TypeCoordinates("10.5 20.25", "", "7");
  Frame();
  EXPECT_STREQ(window.zText, "");
  window.TypeCoordinates("10.5", "20.25", "   ");
  window.submitRequest = true;
  request = Frame();
  ASSERT_TRUE(request);
  EXPECT_FALSE(request->z);

  // Not a number: the error line and no request; the fields keep their text.
  window.TypeCoordinates("10.5", "1 2", "");
  window.submitRequest = true;
  EXPECT_FALSE(Frame());
  EXPECT_EQ(window.message, Translate("lmtr.visit.bad_number"));
  EXPECT_FALSE(window.messageOk);
  EXPECT_STREQ(window.yText, "1 2");
}

// "X Y Z" typed into the first field a key at a time, as the operator types
// it, stays whole until the field lets the keyboard go: then it spreads over
// the three fields (Enter also goes there); what is not two or three numbers
// is refused with the message. Pasted, it spreads at once.
TEST_F(VisitPointWindowDraw, CoordinatesTypedIntoTheFirstFieldSpreadWhenItIsLeft) {
  ImGuiIO& io = ImGui::GetIO();
  constexpr int kEnter = 257, kV = 86;  // the window system's codes of the keys
  io.KeyMap[ImGuiKey_Enter] = kEnter;
  io.KeyMap[ImGuiKey_V] = kV;
  struct Case {
    const char* typed;
    bool goes;  // a request, with these coordinates
    double x, y;
    std::optional<double> z;
  };
  const Case cases[] = {
      {"306145.126 4545545.210 220.35", true, 306145.126, 4545545.21, 220.35},
      {"306145,126 4545545,21", true, 306145.126, 4545545.21, std::nullopt},
      {"306145.126;4545545.21;220", true, 306145.126, 4545545.21, 220.0},
      {"306145.126", true, 306145.126, 20, 30.0},  // Y and Z as they were
      {"306145.126 4545545.21 220 7", false, 0, 0, std::nullopt},
      {"306145.126 north", false, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    window.OpenAt(base::Vec3{10, 20, 30});  // the keyboard goes to X, which selects its text
    Frame();
    Frame();
    for (const char* p = c.typed; *p; ++p) {
      io.AddInputCharacter(static_cast<unsigned char>(*p));
      EXPECT_FALSE(Frame());
      EXPECT_STREQ(window.yText, "20.000") << "spread while typing, at " << (p - c.typed);
    }
    EXPECT_STREQ(window.xText, c.typed);
    io.KeysDown[kEnter] = true;
    const std::optional<VisitRequest> request = Frame();
    io.KeysDown[kEnter] = false;
    Frame();
    EXPECT_EQ(request.has_value(), c.goes);
    if (c.goes && request) {
      EXPECT_DOUBLE_EQ(request->x, c.x);
      EXPECT_DOUBLE_EQ(request->y, c.y);
      EXPECT_EQ(request->z, c.z);
    } else {
      EXPECT_EQ(window.message, Translate("lmtr.visit.bad_number"));
      EXPECT_STREQ(window.xText, c.typed);  // kept for the operator to mend
    }
  }
  // Pasted with Ctrl+V into the field being edited: spread at once.
  window.OpenAt(base::Vec3{10, 20, 30});
  Frame();
  Frame();
  ImGui::SetClipboardText("681234,56 4912345,12 123,4");
  io.KeyCtrl = true;
  io.KeysDown[kV] = true;
  Frame();
  io.KeysDown[kV] = false;
  io.KeyCtrl = false;
  Frame();
  EXPECT_STREQ(window.xText, "681234.560");
  EXPECT_STREQ(window.yText, "4912345.120");
  EXPECT_STREQ(window.zText, "123.400");
}

// Words the number reader takes as numbers but that are no place: refused
// like a letter, with the message and no request, the fields kept.
TEST_F(VisitPointWindowDraw, CoordinatesThatAreNoPlaceAreRefused) {
  struct Case {
    const char* x;
    const char* y;
    const char* z;
  };
  const Case cases[] = {
      {"nan", "4912345.12", ""},  {"681234.56", "inf", ""},       {"1e400", "4912345.12", ""},
      {"681234.56", "-1e999", ""}, {"681234.56", "4912345.12", "nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.x) + " " + c.y + " " + c.z);
    window.message.clear();
    window.TypeCoordinates(c.x, c.y, c.z);
    window.submitRequest = true;
    EXPECT_FALSE(Frame());
    EXPECT_EQ(window.message, Translate("lmtr.visit.bad_number"));
    EXPECT_FALSE(window.messageOk);
    EXPECT_STREQ(window.xText, c.x);
    EXPECT_STREQ(window.yText, c.y);
  }
  // Pasted into X with an infinite Y, they spread and Go is still refused.
  window.TypeCoordinates("681234.56 1e400", "", "");
  window.submitRequest = true;
  EXPECT_FALSE(Frame());
  EXPECT_EQ(window.message, Translate("lmtr.visit.bad_number"));
}

TEST_F(VisitPointWindowDraw, APointOfTheListIsVisitedByName) {
  const std::vector<PlanGroundPoint> points = {{"GCP1", 100, 200, 30, false, false},
                                               {"CP2", 110.5, 210.25, 31, true, true}};
  window.requestedPoint = 1;
  std::optional<VisitRequest> request = Frame(points);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->pointName, "CP2");
  EXPECT_DOUBLE_EQ(request->x, 110.5);
  ASSERT_TRUE(request->z);
  EXPECT_DOUBLE_EQ(*request->z, 31);
  EXPECT_EQ(window.selectedPoint, 1);
  EXPECT_STREQ(window.xText, "110.500");
  EXPECT_EQ(window.requestedPoint, -1);
  // A point beyond the list is dropped without a request.
  window.requestedPoint = 5;
  EXPECT_FALSE(Frame(points));
  EXPECT_EQ(window.requestedPoint, -1);
  // A closed window draws nothing and asks for nothing.
  open = false;
  window.submitRequest = true;
  EXPECT_FALSE(Frame(points));
}

}  // namespace
}  // namespace lumetra
