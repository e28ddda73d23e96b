/*
 * Builds the dialogs' field lists, hands them to the host's dialog provider and reads the answers
 * back. A vdDlgForm owns the strings, item arrays and pixels its plain CadDlgField records point
 * to; View() gathers them into the CadDlgForm the host sees, and vdDlgAsk or vdDlgShow passes that
 * on. The order is therefore: add the fields, ask, then read with TextOf, NumberOf or ValueOf
 * while the form still lives. Around this stand the helpers dialogs share: labels with fallbacks,
 * number parsing, colour and lineweight lists, table records and preview pictures. The provider,
 * the palette and the remembered dialog places are shared by the whole process.
 */
#include "dialogs/dlg_frame.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "base/text.h"
#include "db/entity.h"
#include "db/layer.h"
#include "db/table.h"
#include "db/engine_context.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "editor/regeneration.h"
#include "platform/gdi.h"
#include "platform/handles.h"
#include "platform/host_provider.h"
#include "platform/vwindow.h"
#include "render/color_table.h"
#include "render/display.h"

namespace {
// Where the user left a dialog, by dialog id, for as long as the process runs. An id without an
// entry has no known place.
std::map<int, POINT>& Places() {
  static std::map<int, POINT> places;
  return places;
}
// Fits a text into a field's 256 bytes with its end mark, without splitting a UTF-8 character. If
// a two-byte character sits at bytes 254 and 255, n starts at 255, finds a continuation byte there
// and steps back to 254, so the whole character is dropped.
void CopyText(char (&dst)[256], const std::string& s) {
  size_t n = std::min(s.size(), sizeof dst - 1);
  while (n > 0 && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  std::memcpy(dst, s.data(), n);
  dst[n] = 0;
}
}  // namespace

vdDlgForm::vdDlgForm(int id, const std::string& caption) : m_id(id), m_caption(caption) {}

// The pointer goes into a field and has to stay valid while more strings are added, so m_strings
// must be a container that does not move its elements on push_back: a short string holds its
// characters inside itself.
const char* vdDlgForm::Keep(const std::string& s) {
  m_strings.push_back(s);
  return m_strings.back().c_str();
}

// Members not set here are zero or null. The fields lie in one block of memory that may move when
// it grows, so finish with the returned reference before adding the next field.
CadDlgField& vdDlgForm::Add(int id, int kind, const std::string& label, int flags) {
  CadDlgField f{};
  f.id = id;
  f.kind = kind;
  f.flags = flags;
  f.label = Keep(label);
  f.value = 0;
  m_fields.push_back(f);
  return m_fields.back();
}

CadDlgField& vdDlgForm::Label(int id, const std::string& text) { return Add(id, CAD_DLG_LABEL, text, 0); }

CadDlgField& vdDlgForm::Text(int id, const std::string& label, const std::string& value, int flags) {
  CadDlgField& f = Add(id, CAD_DLG_TEXT, label, flags);
  CopyText(f.text, value);
  return f;
}

// The number travels as text, as in a text field, and NumberOf parses it again after the answer.
CadDlgField& vdDlgForm::Number(int id, const std::string& label, double value, int flags) {
  CadDlgField& f = Add(id, CAD_DLG_NUMBER, label, flags);
  CopyText(f.text, vdFormatValue(value));
  return f;
}

CadDlgField& vdDlgForm::Check(int id, const std::string& label, bool on, int flags) {
  CadDlgField& f = Add(id, CAD_DLG_CHECK, label, flags);
  f.value = on ? 1 : 0;
  return f;
}

// The array of item pointers keeps its address when m_itemLists grows, because moving a vector
// hands over its buffer. The index is stored as given; -1 can stand for no selection.
CadDlgField& vdDlgForm::Choice(int id, const std::string& label, const std::vector<std::string>& items, int index,
                               int flags) {
  std::vector<const char*> list;
  for (const std::string& s : items) list.push_back(Keep(s));
  m_itemLists.push_back(std::move(list));
  CadDlgField& f = Add(id, CAD_DLG_CHOICE, label, flags);
  f.items = m_itemLists.back().data();
  f.item_count = static_cast<int>(m_itemLists.back().size());
  f.value = index;
  return f;
}

// The item index is the colour value itself: 0 ByBlock, 1 to 255 the palette, 256 ByLayer. With
// by_layer 3 the swatch of item 256 shows palette colour 3.
CadDlgField& vdDlgForm::Color(int id, const std::string& label, int color, int by_layer, int flags, int by_block) {
  // Each value's name as the engine's lists give it and the colour of its swatch:
  // ByBlock palette colour 7 (unless the caller's swatches say otherwise), ByLayer
  // the colour of the layer.
  constexpr int kValues = 257;
  std::vector<std::string> names;
  std::vector<uint32_t> swatches;
  for (int v = 0; v < kValues; ++v) {
    names.push_back(vdDlgColorName(v));
    const int index = v == 0 ? std::clamp(by_block, 0, 255) : v == 256 ? std::clamp(by_layer, 0, 255) : v;
    swatches.push_back(vdPixelFromColor(vdGetColorRGB(unsigned(index))));
  }
  // The swatches go in as a picture of 257 by 1 pixels, which gets them stored and their number
  // checked; the kind is changed to a colour field afterwards. Keep does not touch the fields, so
  // f stays valid.
  CadDlgField& f = Picture(id, std::move(swatches), kValues, 1, flags);
  f.kind = CAD_DLG_COLOR;
  f.label = Keep(label);
  std::vector<const char*> list;
  for (const std::string& s : names) list.push_back(Keep(s));
  m_itemLists.push_back(std::move(list));
  f.items = m_itemLists.back().data();
  f.item_count = kValues;
  f.value = color;
  return f;
}

CadDlgField& vdDlgSheetTabs(vdDlgForm& f, const std::vector<std::string>& titles, int page) {
  std::vector<std::string> tabs;
  for (const std::string& t : titles) tabs.push_back(vdDlgCut(t, kVdDlgTabTitleBytes));
  CadDlgField& field = f.Choice(kVdDlgPageField, "", tabs, page);
  field.flags |= CAD_DLG_NOTIFY;
  return field;
}

// A list differs from a choice in its kind alone, so items, index and row samples work alike.
CadDlgField& vdDlgForm::List(int id, const std::string& label, const std::vector<std::string>& items, int row) {
  CadDlgField& f = Choice(id, label, items, row, 0);
  f.kind = CAD_DLG_LIST;
  return f;
}

CadDlgField& vdDlgForm::Button(int id, const std::string& label, int flags) {
  return Add(id, CAD_DLG_BUTTON, label, flags);
}

CadDlgField& vdDlgForm::Separator(const std::string& title) { return Add(0, CAD_DLG_SEPARATOR, title, 0); }

// A picture whose pixel count does not match its size becomes an empty one, 0 by 0 with null
// pixels: 99 pixels for 10 by 10 are dropped. The field is still added, so its id can be found.
CadDlgField& vdDlgForm::Picture(int id, std::vector<uint32_t> pixels, int width, int height, int flags) {
  if (width < 0 || height < 0 || pixels.size() != size_t(width) * size_t(height)) width = height = 0, pixels.clear();
  m_pictures.push_back(std::move(pixels));
  CadDlgField& f = Add(id, CAD_DLG_PICTURE, "", flags);
  f.pixels = m_pictures.back().empty() ? nullptr : m_pictures.back().data();
  f.width = width;
  f.height = height;
  return f;
}

// The samples lie one below the other, one per item: 5 items of 40 by 12 need 2400 pixels. The
// items must be set first, and a mismatch leaves the field as it was. Colour fields are refused,
// as their pixels already hold the swatches.
CadDlgField& vdDlgForm::RowSamples(CadDlgField& field, std::vector<uint32_t> pixels, int width, int height) {
  if ((field.kind != CAD_DLG_CHOICE && field.kind != CAD_DLG_LIST) || width <= 0 || height <= 0 ||
      field.item_count <= 0 || pixels.size() != size_t(width) * size_t(height) * size_t(field.item_count))
    return field;
  m_pictures.push_back(std::move(pixels));
  field.pixels = m_pictures.back().data();
  field.width = width;
  field.height = height;
  return field;
}

// item_count holds the last position here: last 2 gives the three positions 0 to 2. A negative
// last becomes 0 first, since clamp needs its bounds in order.
CadDlgField& vdDlgForm::Scroll(int id, int position, int last, int height, int flags) {
  CadDlgField& f = Add(id, CAD_DLG_SCROLL, "", flags);
  f.item_count = std::max(0, last);
  f.value = std::clamp(position, 0, f.item_count);
  f.height = height;
  return f;
}

// Copies the pixels out, so the caller may delete the DC afterwards. No DC, no pixels or another
// size gives an empty vector, which Picture turns into an empty picture.
std::vector<uint32_t> vdDlgPixelsOf(HDC drawn, int width, int height) {
  int w = 0, h = 0;
  std::vector<uint32_t> pixels;
  if (const uint32_t* p = drawn ? vdTargetPixels(drawn, &w, &h) : nullptr; p && w == width && h == height)
    pixels.assign(p, p + size_t(w) * size_t(h));
  return pixels;
}

// Works on the fields present at the time of the call, so it belongs after the last one is added.
// Lists, buttons, pictures and scroll bars keep the flags they were given.
void vdDlgForm::NotifyEdits() {
  for (CadDlgField& f : m_fields) {
    if (f.flags & CAD_DLG_READONLY) continue;
    if (f.kind == CAD_DLG_TEXT || f.kind == CAD_DLG_NUMBER) f.flags |= CAD_DLG_COMMIT;
    else if (f.kind == CAD_DLG_CHECK || f.kind == CAD_DLG_CHOICE || f.kind == CAD_DLG_COLOR) f.flags |= CAD_DLG_NOTIFY;
  }
}

// The first field with the id wins. Separators are passed over, as they share the id 0.
CadDlgField* vdDlgForm::Find(int id) {
  for (CadDlgField& f : m_fields)
    if (f.id == id && f.kind != CAD_DLG_SEPARATOR) return &f;
  return nullptr;
}

// An unknown id and an empty field both give an empty string.
std::string vdDlgForm::TextOf(int id) const {
  for (const CadDlgField& f : m_fields)
    if (f.id == id) return std::string(f.text, strnlen(f.text, sizeof f.text));
  return {};
}

std::string vdDlgCut(const std::string& text, size_t max_bytes) {
  return text.substr(0, lumetra::base::Utf8Fit(text, max_bytes));
}

// Compares with the value as the field could show it. Without the same cut, a value of 300 bytes
// would count as edited although nobody touched it.
bool vdDlgForm::Edited(int id, const std::string& value) const {
  char shown[256];
  CopyText(shown, value);
  return TextOf(id) != shown;
}

// The fallback serves for an unknown id, an empty field and text that is not wholly a number:
// "1,5" gives 1.5, "1.5x" the fallback.
double vdDlgForm::NumberOf(int id, double fallback) const {
  double v = fallback;
  return vdParseValue(TextOf(id), &v) ? v : fallback;
}

int vdDlgForm::ValueOf(int id, int fallback) const {
  for (const CadDlgField& f : m_fields)
    if (f.id == id) return f.value;
  return fallback;
}

// The former text stays in m_strings until the form goes, so a pointer already handed out remains
// valid.
void vdDlgForm::SetLabel(int id, const std::string& text) {
  if (CadDlgField* f = Find(id)) f->label = Keep(text);
}

// The pointers are taken anew on each call because adding fields may have moved them. The palette
// is one static array shared by the forms and refreshed here. x, y and show_only are left alone.
CadDlgForm* vdDlgForm::View() {
  static uint32_t palette[256];
  for (unsigned i = 0; i < 256; ++i) palette[i] = vdGetColorRGB(i);
  m_view.id = m_id;
  m_view.caption = m_caption.c_str();
  m_view.field_count = static_cast<int>(m_fields.size());
  m_view.fields = m_fields.data();
  m_view.palette = palette;
  m_view.around_x = m_around.x;
  m_view.around_y = m_around.y;
  return &m_view;
}

CadDialogFn vdGetDialogProvider() { return vdEngine().dialog_provider; }

POINT vdDlgRememberedPos(int dialog_id) {
  auto it = Places().find(dialog_id);
  return it == Places().end() ? POINT{-1, -1} : it->second;
}

void vdDlgShow(HWND wnd, vdDlgForm& form) {
  if (!vdEngine().dialog_provider) return;
  // The view keeps the place the host reported with the last answer.
  CadDlgForm* view = form.View();
  // Set for this call and cleared after it: vdDlgAsk does not reset the flag, and the same view
  // may be asked with next.
  view->show_only = 1;
  vdEngine().dialog_provider(vdToHandle(wnd), view);
  view->show_only = 0;
}

// Shows the form and returns the host's answer, Cancel when there is no provider. The start
// position is the form's own place if it has one, else -1, -1 for a centred form, else the place
// remembered under its id. The host writes its edits straight into the fields, so the form holds
// them afterwards, even after Cancel.
int vdDlgAsk(CDwgEdit* d, HWND wnd, vdDlgForm& form) {
  CadDlgForm* view = form.View();
  const POINT at = form.placed()    ? form.place()
                   : form.centred() ? POINT{-1, -1}
                                    : vdDlgRememberedPos(form.id());
  view->x = at.x;
  view->y = at.y;
  vdHostLog("dialog %d", form.id());
  int answer = kVdDlgCancel;
  if (vdEngine().dialog_provider) {
    // The colour lists have no item for colour 255: a host that offers it anyway
    // leaves the colour the field was shown with.
    std::vector<std::pair<int, int>> listed;  // field index, value shown
    // The values are noted before the call because the host overwrites them in place. A field
    // shown with ByLayer (256) and answered with 255 goes back to 256.
    for (int i = 0; i < view->field_count; ++i)
      if (view->fields[i].kind == CAD_DLG_COLOR && (view->fields[i].flags & CAD_DLG_COLOR_LIST))
        listed.emplace_back(i, view->fields[i].value);
    answer = vdEngine().dialog_provider(vdToHandle(wnd), view);
    for (const auto& [i, shown] : listed)
      if (view->fields[i].value == 255) view->fields[i].value = shown;
    // A negative coordinate counts as no place reported, and the earlier place is kept.
    const bool left_on_screen = view->x >= 0 && view->y >= 0;
    if (form.placed()) {
      // A placed form carries its position itself and leaves the shared map alone, as a centred
      // one does.
      if (left_on_screen) form.PlaceAt(POINT{view->x, view->y});
    } else if (!form.centred() && left_on_screen) {
      Places()[form.id()] = POINT{view->x, view->y};
    }
    // The host may not keep a text without its end.
    for (int i = 0; i < view->field_count; ++i) view->fields[i].text[255] = 0;
  }
  // Done after Cancel as well. A form that leaves its parent skips it all, and without a window
  // neither focus nor repainting takes place.
  if (d && !form.leavesParent()) {
    vdEditView* v = vdViewOf(d);
    v->ignoreNextClick = 0;
    if (wnd) {
      SetFocus(wnd);
      if (!form.keepsParentPicture()) vdInvalidate(d, wnd);  // what the dialog covered is painted again
    }
  }
  return answer;
}

void vdDlgChanged(CDwgEdit* d, HWND wnd) {
  if (!d) return;
  d->modified = 1;
  vdDlgRegen(d, wnd);
}

void vdDlgRegen(CDwgEdit* d, HWND wnd) {
  if (!d) return;
  vdRegen(d, nullptr, true);
  vdInvalidate(d, wnd ? wnd : vdViewOf(d)->wnd);
}

// A null text or "?" means there is none for the id. The null check on the fallback is needed
// because a std::string cannot be made from a null pointer.
std::string vdDlgLabel(int id, const char* fallback) {
  const char* t = vdLoadString(id);
  if (!t || std::strcmp(t, "?") == 0) return fallback ? fallback : "";
  return t;
}

// Plain replacement of the first %s, not printf: percent signs inside the value go in unchanged.
std::string vdDlgFill(std::string text, const std::string& value) {
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

std::string vdDlgFill(std::string text, const std::string& first, const std::string& second) {
  size_t at = text.find("%s");
  if (at == std::string::npos) return text;
  text.replace(at, 2, first);
  // The search resumes behind the inserted text, so a %s within it is not taken for the second
  // mark: "%s by %s" with "a%sb" and "c" gives "a%sb by c".
  at = text.find("%s", at + first.size());
  if (at != std::string::npos) text.replace(at, 2, second);
  return text;
}

std::string vdDlgFill(std::string text, int value) {
  const size_t at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(value));
  return text;
}

// Red is the low byte of the colour but comes first in the text: 0x0000FF becomes "#ff0000".
std::string vdDlgRgbText(uint32_t rgb) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
  return buf;
}

// The reverse of vdDlgRgbText; the # may be missing. "#FF8000" is read as 0xFF8000, then red and
// blue change places: 0x0080FF. On failure *rgb is left alone.
bool vdDlgParseRgb(const std::string& text, uint32_t* rgb) {
  std::string s = lumetra::base::TrimBlanks(text);
  if (!s.empty() && s[0] == '#') s.erase(0, 1);
  if (s.size() != 6 || !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c); }))
    return false;
  const unsigned long v = std::strtoul(s.c_str(), nullptr, 16);
  *rgb = uint32_t(((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16));
  return true;
}

void vdDlgWarn(CDwgEdit* d, const std::string& text, const std::string& caption) {
  vdMessageBox(nullptr, text.c_str(), caption.empty() ? vdMessageTitle() : caption.c_str(),
               kMbIconWarning | kMbTopmost | kMbTaskModal);
  (void)d;
}

// True for Yes alone; another result of the message box counts as no.
bool vdDlgAskYesNo(CDwgEdit* d, const std::string& text, bool warning) {
  (void)d;
  return vdMessageBox(nullptr, text.c_str(), vdMessageTitle(),
                      kMbYesNo | (warning ? kMbIconWarning : kMbIconQuestion) | kMbTopmost | kMbTaskModal) == kIdYes;
}

// Returns true when the engine's last error had a message here and it was shown, so the caller can
// deal with other codes itself. Code 112 looks up text 1012 and falls back to the wording in the
// table. last_error is not cleared.
bool vdDlgWarnLastError(CDwgEdit* d) {
  static const struct {
    uint32_t code;
    int id;
    const char* text;
  } kMessages[] = {
      {1, 1001, "The name is empty or not valid."},
      {101, 1002, "A record of this name exists already."},
      {102, 1003, "The record is in use and cannot be deleted."},
      {111, 1011, "The standard layer cannot be deleted."},
      {112, 1012, "The current layer cannot be deleted."},
      {113, 1013, "The layer holds entities and cannot be deleted."},
      {121, 1016, "The standard dimension style cannot be deleted."},
      {122, 1017, "Dimensions use this style: it cannot be deleted."},
      {131, 1014, "The ByLayer, ByBlock and Continuous linetypes cannot be deleted."},
      {132, 1015, "The linetype is in use: it cannot be deleted."},
      {141, 1018, "The standard text style cannot be deleted."},
      {142, 1019, "Texts use this style: it cannot be deleted."},
      {151, 1020, "The point style does not exist."},
      {152, 1021, "Points use this style: it cannot be deleted."},
      {161, 1022, "The standard multiline style cannot be deleted."},
      {162, 1023, "Multilines use this style: it cannot be deleted."},
  };
  for (const auto& m : kMessages) {
    if (m.code == vdEngine().last_error) {
      vdDlgWarn(d, vdDlgLabel(m.id, m.text));
      return true;
    }
  }
  return false;
}

// Tabs and line breaks become '?' too. The cast to unsigned keeps the bytes of UTF-8 characters,
// from 128 up, out of the test where char is signed.
std::string vdDlgPrintable(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32) c = '?';
  return text;
}

// The widest double has 309 digits before the point; with sign, point and the 20 decimals allowed
// here it stays well below 400.
std::string vdDlgFixed(double value, int decimals) {
  char buf[400];  // room for the widest double with its decimals
  std::snprintf(buf, sizeof buf, "%.*f", decimals < 0 ? 0 : decimals > 20 ? 20 : decimals, value);
  return buf;
}

// Reads a number at the start of the text and ignores what follows: "12abc" gives 12. The text is
// cut first, so "123456" with max_chars 4 gives 1234. On failure *out is unchanged.
bool vdScanValue(const std::string& text, size_t max_chars, double* out) {
  double v = 0;
  if (std::sscanf(text.substr(0, max_chars).c_str(), "%lf", &v) != 1 || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool vdScanTypedValue(const std::string& text, size_t max_chars, double* out) {
  std::string s = text;
  for (char& c : s)
    if (c == ',') c = '.';
  // The digits before the decimal mark are read whole even past the field's
  // length: a long coordinate is never read as a tenth of itself.
  size_t end = s.find_first_not_of(" \t");
  // Moves end past the sign and the whole digits. "123456,7" with max_chars 4 gets end 6 and reads
  // 123456, while "12,34" gets end 2, keeps the 4 characters and reads 12.3.
  if (end != std::string::npos) {
    if (s[end] == '+' || s[end] == '-') ++end;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
  }
  return vdScanValue(s, end == std::string::npos ? max_chars : std::max(max_chars, end), out);
}

// Takes the leading whole number: "3.7" gives 3.
bool vdScanTypedCount(const std::string& text, size_t max_chars, int* out) {
  int v = 0;
  if (std::sscanf(text.substr(0, max_chars).c_str(), "%d", &v) != 1) return false;
  *out = v;
  return true;
}

// Stricter than vdScanValue: the whole text must be one number, apart from blanks around it. A
// comma is a decimal mark, so "1,000" is 1 and "1,000.5" fails.
bool vdParseValue(const std::string& text, double* out) {
  std::string s = text;
  for (char& c : s)
    if (c == ',') c = '.';
  const char* begin = s.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  char* end = nullptr;
  const double v = std::strtod(begin, &end);
  // Nothing read, or a number too large for a double, which strtod returns as infinity.
  if (end == begin || !std::isfinite(v)) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end) return false;
  *out = v;
  return true;
}

// ByLayer, ByBlock, then 1 to 254, as k - 1 ends at 254. A palette colour c thus stands in row c +
// 1, colour 7 in row 8, and 255 has no row.
std::vector<int> vdDlgColorItems() {
  std::vector<int> items{256, 0};
  for (int k = 2; k < 256; ++k) items.push_back(k - 1);
  return items;
}

// The two special values come first, and the range is checked before the cast to unsigned. A
// colour without a name is called by its number.
std::string vdDlgColorName(int color) {
  if (color == 256) return vdDlgLabel(27203, "ByLayer");
  if (color == 0) return vdDlgLabel(27204, "ByBlock");
  if (color < 0 || color > 256) return "?";  // a damaged file's colour names none
  const char* name = vdGetColorName(unsigned(color));
  if (name && *name) return name;
  return std::to_string(color);
}

// Hundredths of a millimetre in rising order: 25 is 0.25 mm.
const int kVdStdLineweights[24] = {0,  5,  9,  13, 15, 18,  20,  25,  30,  35,  40,  50,
                                   53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};

std::vector<int> vdDlgLineweightItems() {
  std::vector<int> items{-1, -2, -3};
  items.insert(items.end(), std::begin(kVdStdLineweights), std::end(kVdStdLineweights));
  return items;
}

// The row in vdDlgLineweightItems, whose first three rows are the negative values: 25 has index 7
// in the table and row 10 here. A weight outside the list gives -1.
int vdDlgSelectLineweight(int value) {
  const std::vector<int> items = vdDlgLineweightItems();
  auto it = std::find(items.begin(), items.end(), value);
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

// Returned by reference so that callers can set it; the unit holds for the whole process and
// starts as millimetres.
int& vdLineweightUnitInches() {
  static int inches = 0;
  return inches;
}

// 25 reads "0.25 mm", or 25 / 100 / 25.4 = 0.0098 rounded to 0.010 in inches. The test for -3 must
// precede the one for negative values.
std::string vdDlgLineweightName(int value) {
  if (value == -1) return vdDlgLabel(27203, "ByLayer");
  if (value == -3) return vdDlgLabel(27205, "Default");
  if (value < 0) return vdDlgLabel(27204, "ByBlock");  // -2 and any other negative value
  char buf[32];
  if (vdLineweightUnitInches()) std::snprintf(buf, sizeof buf, "%.3f \"", value / 100.0 / 25.4);
  else std::snprintf(buf, sizeof buf, "%.2f mm", value / 100.0);
  return buf;
}

// Filter 1 keeps the records in use, 2 those without references; another value keeps both. The
// order is that of the sorted overload.
std::vector<CTableRec*> vdDlgTableRecords(const CTable* table, int filter) {
  std::vector<CTableRec*> out;
  for (CTableRec* r : vdDlgTableRecords(table)) {
    const bool used = r->GetNumRefs() != 0;
    if ((filter != 1 || used) && (filter != 2 || !used)) out.push_back(r);
  }
  return out;
}

std::vector<CTableRec*> vdDlgTableRecordsInTableOrder(const CTable* table) {
  std::vector<CTableRec*> out;
  for (CTableRec* r = table ? table->First() : nullptr; r; r = CTable::Next(r))
    if (!r->IsDeleted()) out.push_back(r);
  return out;
}

std::vector<CTableRec*> vdDlgTableRecords(const CTable* table) {
  std::vector<CTableRec*> out;
  if (!table) return out;
  // The count takes in deleted records, since GetSorted fills an array for the table as a whole;
  // they are dropped afterwards.
  size_t n = 0;
  for (CTableRec* r = table->First(); r; r = CTable::Next(r)) ++n;
  std::vector<CTableRec*> all(n);
  if (n) table->GetSorted(all.data());
  for (CTableRec* r : all)
    if (!r->IsDeleted()) out.push_back(r);
  return out;
}

// Tries "prefix 1" up to "prefix 4999" and returns an empty string when they are all taken, which
// the caller has to check.
std::string vdDlgFreeName(const CTable* t, const char* prefix) {
  for (int n = 1; n < 5000; ++n) {
    const std::string name = std::string(prefix) + " " + std::to_string(n);
    if (!t->GetByName(name.c_str())) return name;
  }
  return {};
}

void vdDlgDrawPreview(CDisplay* disp, HDC dc, const RECT& r) {
  if (!disp || !dc) return;
  const int page = disp->curPage ? disp->curPage : 1;
  double e[4];  // left, top, right, bottom
  disp->GetExtents(page, e);
  // The negated comparisons also reject NaN, for which a plain e[2] < e[0] would be false. Extents
  // turned inside out are refused the same way, and nothing is drawn.
  if (!(e[2] >= e[0]) || !(e[1] >= e[3]) || !std::isfinite(e[0]) || !std::isfinite(e[1]) || !std::isfinite(e[2]) ||
      !std::isfinite(e[3]))
    return;
  // A point or a line along one axis still gets a square to be fitted into.
  const double side = std::max({e[2] - e[0], e[1] - e[3], 1e-6});
  // A margin of a thirtieth on each side: extents of 300 by 150 get 10 and 5. A flat direction
  // counts as a thousandth of the longer side, so the view has some size there too.
  const double gx = std::max(e[2] - e[0], side * 1e-3) / 30, gy = std::max(e[1] - e[3], side * 1e-3) / 30;
  double v[4] = {e[0] - gx, e[1] + gy, e[2] + gx, e[3] - gy};
  disp->SetTargetWindow();
  disp->DrawPage(dc, &r, v, page, 0, nullptr, nullptr, 0, 0, 1, nullptr);
}

// With a null draw the picture is the plain back colour, which is how vdDlgSwatch gets its
// samples.
std::vector<uint32_t> vdDlgDrawnPicture(int width, int height, COLORREF back, const std::function<void(HDC)>& draw) {
  if (width < 1 || height < 1) return {};
  HBITMAP bitmap = vdCreateBitmap32(width, height, back);
  HDC dc = vdCreateBitmapDC(bitmap);
  if (draw) draw(dc);
  // The pixels belong to the bitmap and are copied before it goes; the DC is deleted first because
  // the bitmap is still selected in it.
  std::vector<uint32_t> pixels = vdDlgPixelsOf(dc, width, height);
  DeleteDC(dc);
  DeleteObject(bitmap);
  return pixels;
}

// The colour ByLayer stands for: that of the entity's layer, or of the current layer without an
// entity. The sign is dropped, so -3 gives 3; 7 serves when there is no drawing or layer.
int vdDlgByLayerColor(CDwgEdit* d, const CEntity* e) {
  if (!d) return 7;
  const CLayer* layer = e ? d->GetLayerByID(e->m_layerId) : d->GetCurLayer();
  return layer ? std::abs(int(layer->m_color)) : 7;
}

CadDlgField& vdDlgSwatch(vdDlgForm& f, int id, int palette, int flags) {
  const COLORREF rgb = vdGetColorRGB(unsigned(std::clamp(palette, 0, kVdColorCount - 1)));
  return f.Picture(id, vdDlgDrawnPicture(kVdDlgSwatchWidth, kVdDlgSwatchHeight, rgb, nullptr), kVdDlgSwatchWidth,
                   kVdDlgSwatchHeight, flags);
}

// Draws k times larger and averages blocks of k by k pixels to smooth the edges: 100 by 80 with
// supersample 3 is drawn at 300 by 240, nine samples to a pixel. A negative background stands for
// palette colour 0.
std::vector<uint32_t> vdDlgPreviewPicture(int width, int height, const std::function<void(CDisplay*)>& fill,
                                          int supersample, int64_t background) {
  if (width < 1 || height < 1) return {};
  const int k = std::clamp(supersample, 1, 4);
  const int w = width * k, h = height * k;
  const COLORREF back = background >= 0 ? COLORREF(background & 0xFFFFFF) : vdGetColorRGB(0);
  HBITMAP bitmap = vdCreateBitmap32(w, h, back);
  HDC dc = vdCreateBitmapDC(bitmap);
  if (CDisplay* disp = fill ? CDisplay::Create() : nullptr) {
    fill(disp);
    const COLORREF seven = vdGetColorRGB(7);
    // Entities in colour 7 would vanish on a background of the same colour. The shared palette
    // entry is switched to black or white for the drawing and must be restored right after it, or
    // other views would show the changed colour.
    const bool swapped = back == seven;
    if (swapped) vdSetColorRGB(7, seven == RGB(0, 0, 0) ? RGB(255, 255, 255) : RGB(0, 0, 0));
    vdDlgDrawPreview(disp, dc, RECT{0, 0, w - 1, h - 1});
    if (swapped) vdSetColorRGB(7, seven);
    vdForgetPreview(disp);
    CDisplay::Destroy(disp);
  }
  std::vector<uint32_t> big = vdDlgPixelsOf(dc, w, h);
  DeleteDC(dc);
  DeleteObject(bitmap);
  // Without pixels the loops below would read past the end of an empty vector, so the empty result
  // goes back as it is.
  if (k == 1 || big.empty()) return big;
  std::vector<uint32_t> out(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint32_t r = 0, g = 0, b = 0;
      for (int sy = 0; sy < k; ++sy)
        for (int sx = 0; sx < k; ++sx) {
          const uint32_t c = big[size_t(y * k + sy) * size_t(w) + size_t(x * k + sx)];
          r += (c >> 16) & 0xFF, g += (c >> 8) & 0xFF, b += c & 0xFF;
        }
      const uint32_t n = uint32_t(k * k);
      // The averages round down and the top byte is set to FF. With k = 2, three white samples and
      // one black give 765 / 4 = 191 per channel.
      out[size_t(y) * size_t(width) + size_t(x)] = 0xFF000000u | (r / n) << 16 | (g / n) << 8 | (b / n);
    }
  return out;
}
