/*
 * Draws the window that takes a place from three text fields, the current position or a row of a
 * point list, and hands it to the caller as a request. The field texts are the shared state: the
 * other inputs write into them, and Enter, Go or submitRequest has them parsed by
 * ParseCoordinateList. The order within Draw matters: a list in X is spread over the fields first,
 * then the fields are checked, then a picked point replaces the typed request.
 */
#include "app/stereo/visit_point_window.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <locale.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/foundation/translate.h"

namespace lumetra {

namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ';'; }

// strtod in the C locale, whatever locale the program runs in.
double ReadNumber(const char* text, char** end) {
  // Made on the first call and kept. If it cannot be made, numbers are read in the program's own
  // locale.
  static locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  if (!c) return std::strtod(text, end);
  return strtod_l(text, end, c);
}

void Tip(const char* key) {
  // Speaks of the last drawn item, so it is called after that item. Disabled buttons show their
  // tips too.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", Translate(key));
}

bool Blank(const char* text) {
  for (const char* p = text; *p; ++p)
    if (*p != ' ') return false;
  return true;
}

void CopyField(char* field, size_t size, const char* text) {
  std::snprintf(field, size, "%s", text ? text : "");
}

}  // namespace

std::vector<double> ParseCoordinateList(const char* text) {
  std::vector<double> numbers;
  if (!text) return numbers;
  std::string s = text;
  // Settled before the loop, which itself writes dots. "1,5 2,5" gives 1.5 and 2.5; "1,5 2.5"
  // gives 1, 5 and 2.5.
  const bool dotSeen = s.find('.') != std::string::npos;
  for (char& c : s) {
    if (c == ',') c = dotSeen ? ' ' : '.';
    else if (IsSeparator(c)) c = ' ';
  }
  const char* p = s.c_str();
  while (true) {
    while (*p == ' ') ++p;
    if (!*p) break;
    char* end = nullptr;
    const double value = ReadNumber(p, &end);
    // A number must end at a space or at the end of the text, or the whole list is refused.
    // "1,2,3" has no dot, becomes "1.2.3" and stops at the second dot, so nothing is returned.
    if (end == p || (*end != ' ' && *end != '\0')) return {};
    numbers.push_back(value);
    p = end;
  }
  return numbers;
}

bool ContainsNoCase(const std::string& text, const std::string& part) {
  const auto lower = [](char a, char b) {
    // A plain char can be negative for bytes above 127, which tolower does not accept.
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  return std::search(text.begin(), text.end(), part.begin(), part.end(), lower) != text.end();
}

std::vector<int> ShownPoints(const std::vector<PlanGroundPoint>& points, const char* search) {
  std::vector<int> shown;
  // An empty search is handled apart: ContainsNoCase is false for an empty name whatever the part,
  // and such a point would drop out of the full list.
  const std::string part = search ? search : "";
  for (int i = 0; i < static_cast<int>(points.size()); ++i)
    if (part.empty() || ContainsNoCase(points[size_t(i)].name, part)) shown.push_back(i);
  return shown;
}

int StepThroughShown(const std::vector<int>& shown, int selected, bool forward) {
  const int m = static_cast<int>(shown.size());
  if (m == 0) return -1;
  const auto at = std::find(shown.begin(), shown.end(), selected);
  // -1 for a point not shown suits both steps: forward gives (-1 + 1) % m = 0, the first, and back
  // gives m - 1, the last. With shown {0, 2} and 2 selected, c is 1 and forward wraps to (1 + 1) %
  // 2 = 0.
  const int c = at == shown.end() ? -1 : static_cast<int>(at - shown.begin());
  if (forward) return shown[size_t((c + 1) % m)];
  return shown[size_t(c > 0 ? c - 1 : m - 1)];
}

void VisitPointWindow::Fill(double x, double y, double z) {
  std::snprintf(xText, sizeof xText, "%.3f", x);
  std::snprintf(yText, sizeof yText, "%.3f", y);
  std::snprintf(zText, sizeof zText, "%.3f", z);
}

void VisitPointWindow::OpenAt(const std::optional<base::Vec3>& point) {
  focusRequest = true;
  message.clear();
  // Without a point the fields keep their last text.
  if (point) Fill(point->x, point->y, point->z);
}

void VisitPointWindow::TypeCoordinates(const char* x, const char* y, const char* z) {
  CopyField(xText, sizeof xText, x);
  CopyField(yText, sizeof yText, y);
  CopyField(zText, sizeof zText, z);
  // A field being edited keeps its own copy of the text until it lets go.
  if (ImGui::GetCurrentContext()) ImGui::ClearActiveID();
}

std::optional<VisitRequest> VisitPointWindow::Draw(bool* open, const std::vector<PlanGroundPoint>& points,
                                                   const std::optional<base::Vec3>& current) {
  if (!open || !*open) return std::nullopt;
  const float f = ImGui::GetFontSize();
  ImGui::SetNextWindowSizeConstraints(ImVec2(24 * f, 0), ImVec2(44 * f, 42 * f));
  // ImGui takes the window's identity from the part after ###, so it stays the same window in any
  // language.
  const std::string title = std::string(Translate("lmtr.visit.title")) + "###VisitPoint";
  if (!ImGui::Begin(title.c_str(), open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
    // End is due even when Begin returns false. The one-shot requests are not touched yet and wait
    // for a draw that shows the window.
    ImGui::End();
    return std::nullopt;
  }
  std::optional<VisitRequest> request;
  // Gathers submitRequest, Enter in a field and Go; the fields are checked only then.
  bool changed = submitRequest;
  submitRequest = false;

  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 24 * f);
  ImGui::TextUnformatted(Translate("lmtr.visit.help"));
  ImGui::PopTextWrapPos();
  ImGui::Separator();

  if (focusRequest) {
    // Acts on the next widget, so it must stay ahead of the X field.
    ImGui::SetKeyboardFocusHere();
    focusRequest = false;
  }
  const ImGuiInputTextFlags fieldFlags = ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue;
  const ImGuiIO& io = ImGui::GetIO();
  const bool pasting = (io.KeyCtrl && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_V))) ||
                       (io.KeyShift && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Insert)));
  ImGui::SetNextItemWidth(14 * f);
  changed |= ImGui::InputText("X", xText, sizeof xText, fieldFlags);
  const bool xEdited = ImGui::IsItemEdited(), xTyping = ImGui::IsItemActive();
  Tip("lmtr.visit.x_tip");
  // "X Y Z" (or "X Y") in the first field spreads over the three: at once when
  // pasted, and once the field lets the keyboard go (Enter, Tab, Go, a click
  // elsewhere) when typed, so that a Y being typed is not cut at its first digit.
  const std::vector<double> pasted =
      xTyping && !(xEdited && pasting) ? std::vector<double>() : ParseCoordinateList(xText);
  // One number is simply X; four or more stay in X and are refused at Go. Two clear Z, so that no
  // earlier height goes with the new place. After the spread X holds one number and is not split
  // again.
  if (pasted.size() == 2 || pasted.size() == 3) {
    std::snprintf(xText, sizeof xText, "%.3f", pasted[0]);
    std::snprintf(yText, sizeof yText, "%.3f", pasted[1]);
    if (pasted.size() == 3) std::snprintf(zText, sizeof zText, "%.3f", pasted[2]);
    else zText[0] = '\0';
    ImGui::ClearActiveID();
  }
  ImGui::SetNextItemWidth(14 * f);
  changed |= ImGui::InputText("Y", yText, sizeof yText, fieldFlags);
  Tip("lmtr.visit.y_tip");
  ImGui::SetNextItemWidth(14 * f);
  changed |= ImGui::InputText("Z", zText, sizeof zText, fieldFlags);
  Tip("lmtr.visit.z_tip");

  ImGui::Checkbox(Translate("lmtr.visit.one_to_one"), &oneToOne);
  Tip("lmtr.visit.one_to_one_tip");
  ImGui::Separator();

  changed |= ImGui::Button(Translate("lmtr.visit.go"), ImVec2(8 * f, 0));
  Tip("lmtr.visit.go_tip");
  ImGui::SameLine();
  ImGui::BeginDisabled(!current);
  // Only fills the fields; going there still takes Go or Enter.
  if (ImGui::Button(Translate("lmtr.visit.here")) && current) {
    ImGui::ClearActiveID();
    Fill(current->x, current->y, current->z);
    message.clear();
  }
  ImGui::EndDisabled();
  Tip("lmtr.visit.here_tip");

  if (changed) {
    const std::vector<double> x = ParseCoordinateList(xText);
    const std::vector<double> y = ParseCoordinateList(yText);
    const bool zBlank = Blank(zText);
    // ParseCoordinateList gives an empty list for blanks and for nonsense alike, so a blank Z,
    // meaning no height, is told apart first.
    const std::vector<double> z = zBlank ? std::vector<double>() : ParseCoordinateList(zText);
    // "inf", "nan" and numbers beyond the doubles (1e400) read as numbers but
    // are no place: the plan would be sent nowhere and told it got there.
    const auto finite = [](const std::vector<double>& v) { return v.size() == 1 && std::isfinite(v[0]); };
    if (!finite(x) || !finite(y) || (!zBlank && !finite(z))) {
      message = Translate("lmtr.visit.bad_number");
      messageOk = false;
    } else {
      VisitRequest typed;
      typed.x = x[0];
      typed.y = y[0];
      if (!zBlank) typed.z = z[0];
      typed.oneToOne = oneToOne;
      request = typed;
    }
  }

  if (!points.empty()) {
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::TextUnformatted(TranslateFormat("lmtr.visit.points", static_cast<int>(points.size())));
    ImGui::SetNextItemWidth(12 * f);
    ImGui::InputTextWithHint("##visitFilter", Translate("lmtr.visit.filter_hint"), searchText, sizeof searchText);
    Tip("lmtr.visit.filter_tip");
    // shown, goTo and selectedPoint hold positions in points, not rows of the filtered table.
    const std::vector<int> shown = ShownPoints(points, searchText);
    const int m = static_cast<int>(shown.size());
    int goTo = -1;
    ImGui::SameLine();
    ImGui::BeginDisabled(m == 0);
    if (ImGui::Button(Translate("lmtr.visit.previous"))) goTo = StepThroughShown(shown, selectedPoint, false);
    Tip("lmtr.visit.previous_tip");
    ImGui::SameLine();
    if (ImGui::Button(Translate("lmtr.visit.next"))) goTo = StepThroughShown(shown, selectedPoint, true);
    Tip("lmtr.visit.next_tip");
    ImGui::EndDisabled();

    // Room for the header and up to ten rows: 3 points take 4 lines, 50 take 11 and scroll.
    const float height = std::min(m + 1, 11) * ImGui::GetTextLineHeightWithSpacing() + 0.4f * f;
    const ImGuiTableFlags tableFlags = ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_ScrollY;
    if (ImGui::BeginTable("##visitPoints", 5, tableFlags, ImVec2(27 * f, height))) {
      ImGui::TableSetupScrollFreeze(0, 1);
      for (const char* column : {Translate("lmtr.gcp.col_point"), Translate("lmtr.gcp.col_type"), "X", "Y", "Z"})
        ImGui::TableSetupColumn(column);
      ImGui::TableHeadersRow();
      for (const int i : shown) {
        const PlanGroundPoint& p = points[size_t(i)];
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        // Keeps rows with equal names apart for ImGui.
        ImGui::PushID(i);
        if (ImGui::Selectable(p.name.c_str(), i == selectedPoint, ImGuiSelectableFlags_SpanAllColumns)) goTo = i;
        if (p.estimated && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Translate("lmtr.visit.estimated_tip"));
        ImGui::PopID();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(Translate(p.checkPoint ? "lmtr.gcp.type_check" : "lmtr.gcp.type_gcp"));
        for (const double coordinate : {p.x, p.y, p.z}) {
          ImGui::TableNextColumn();
          ImGui::Text("%.3f", coordinate);
        }
      }
      ImGui::EndTable();
    }
    // Wins over a click in the same draw. With no points this is not reached and the request stays
    // pending.
    if (requestedPoint >= 0) {
      if (requestedPoint < static_cast<int>(points.size())) goTo = requestedPoint;
      requestedPoint = -1;
    }
    // Replaces a request typed in the same draw. It carries the point's own doubles, while the
    // fields show three decimals.
    if (goTo >= 0) {
      const PlanGroundPoint& p = points[size_t(goTo)];
      selectedPoint = goTo;
      ImGui::ClearActiveID();
      Fill(p.x, p.y, p.z);
      VisitRequest picked;
      picked.x = p.x;
      picked.y = p.y;
      picked.z = p.z;
      picked.oneToOne = oneToOne;
      picked.pointName = p.name;
      request = picked;
    }
  }

  if (!message.empty()) {
    ImGui::Separator();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 26 * f);
    const ImVec4 colour = messageOk ? ImVec4(0.45f, 0.9f, 0.8f, 1.0f) : ImVec4(1.0f, 0.75f, 0.3f, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(message.c_str());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
  }
  ImGui::End();
  return request;
}

}  // namespace lumetra
