// What the engine's dialogs share: a dialog is described as a form (caption and
// fields) that the host draws through the dialog provider; the engine fills it
// from the drawing, asks, and applies the answer. This header also holds the
// value helpers of the dialogs (number texts, colour and lineweight lists, the
// table record lists) and the remembered placement of each dialog kind.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "drafcore.h"
#include "editor/cmd_line.h"  // vdFormatValue of the edit boxes
#include "platform/win_types.h"

class CDwgEdit;
class CEntity;
class CTable;
class CTableRec;

// Answers of a dialog beyond a button's id.
constexpr int kVdDlgOk = 1, kVdDlgCancel = 2, kVdDlgClosed = 16;
// The page choice of a dialog with pages.
constexpr int kVdDlgPageField = 90;

// A dialog being described. Labels and items are kept by the form, so callers
// may pass temporaries.
class vdDlgForm {
 public:
  vdDlgForm(int id, const std::string& caption);
  CadDlgField& Label(int id, const std::string& text);
  CadDlgField& Text(int id, const std::string& label, const std::string& value, int flags = 0);
  CadDlgField& Number(int id, const std::string& label, double value, int flags = 0);
  CadDlgField& Check(int id, const std::string& label, bool on, int flags = 0);
  CadDlgField& Choice(int id, const std::string& label, const std::vector<std::string>& items, int index,
                      int flags = 0);
  // A colour field; by_layer is the palette index ByLayer stands for (vdDlgByLayerColor),
  // by_block the one ByBlock shows. The field carries the name and swatch colour of
  // every value it can take.
  CadDlgField& Color(int id, const std::string& label, int color, int by_layer, int flags = 0, int by_block = 7);
  CadDlgField& List(int id, const std::string& label, const std::vector<std::string>& items, int row);
  CadDlgField& Button(int id, const std::string& label, int flags = 0);
  CadDlgField& Separator(const std::string& title = "");
  // A picture of width x height pixels (0xAARRGGBB, rows top down), kept by the form.
  CadDlgField& Picture(int id, std::vector<uint32_t> pixels, int width, int height, int flags = 0);
  // Gives each item of a choice or list field a sample of width x height
  // pixels, drawn before its text: item k's is rows k * height .. (k + 1) *
  // height - 1 of pixels, a mask drawn in the row's text colour. Nothing when
  // the pixels do not hold one sample per item.
  CadDlgField& RowSamples(CadDlgField& field, std::vector<uint32_t> pixels, int width, int height);
  // A vertical scroll bar of positions 0 .. last, height pixels tall.
  CadDlgField& Scroll(int id, int position, int last, int height, int flags = 0);

  CadDlgField* Find(int id);
  // Gives the field with this id a new label (a progress line); nothing when it is missing.
  void SetLabel(int id, const std::string& text);
  // The edited values; the fallbacks when the id is missing or a number does not read.
  std::string TextOf(int id) const;
  // Whether the text field no longer holds what the form showed of value: a field
  // holds at most 255 bytes, so a longer value left as shown is not the field's
  // text but the value itself, which the caller keeps.
  bool Edited(int id, const std::string& value) const;
  double NumberOf(int id, double fallback) const;
  int ValueOf(int id, int fallback = 0) const;
  // Whether a list's answer came from a double click on its row.
  bool DoubleClicked(int id) const { return TextOf(id) == "double"; }

  int id() const { return m_id; }
  // Makes every field the user edits end the form with its id: choices, checks
  // and colours at once, text boxes when their edit ends; so that the engine can
  // take the value and draw what depends on it (a live sample).
  void NotifyEdits();
  // Shown centred at every opening, its place not remembered.
  void CentreAlways() { m_centred = true; }
  bool centred() const { return m_centred; }
  // Its answer leaves the parent window as it was: no focus given back, the
  // swallow-next-click flag kept, no repaint (the colour picker, the calibration).
  void LeaveParent() { m_leaveParent = true; }
  bool leavesParent() const { return m_leaveParent; }
  // Its answer gives the focus back and clears the swallow-next-click flag but
  // does not repaint the parent window (the block manager, which changes no
  // entity the window shows).
  void KeepParentPicture() { m_keepPicture = true; }
  bool keepsParentPicture() const { return m_keepPicture; }
  // Shown at this screen place (-1, -1: centred), its place not remembered for
  // the kind (the pages of a sheet, a dialog centred at every opening that is
  // asked again while it stays open); after the answer, where the host left it.
  void PlaceAt(POINT at) { m_at = at, m_placed = true; }
  // Shown centred on a screen point and kept inside the screen
  // (CAD_DLG_AROUND_POINT), its place not remembered for the kind.
  void PlaceAround(POINT point) { m_at = POINT{CAD_DLG_AROUND_POINT, 0}, m_around = point, m_placed = true; }
  POINT around() const { return m_around; }
  bool placed() const { return m_placed; }
  POINT place() const { return m_at; }
  // The C view handed to the provider (valid until the form changes).
  CadDlgForm* View();

 private:
  CadDlgField& Add(int id, int kind, const std::string& label, int flags);
  const char* Keep(const std::string& s);
  int m_id;
  bool m_centred = false;
  bool m_placed = false;
  bool m_leaveParent = false;
  bool m_keepPicture = false;
  POINT m_at{-1, -1};
  POINT m_around{-1, -1};
  std::string m_caption;
  std::deque<std::string> m_strings;
  std::deque<std::vector<const char*>> m_itemLists;
  std::deque<std::vector<uint32_t>> m_pictures;
  std::vector<CadDlgField> m_fields;
  CadDlgForm m_view{};
};

// Where a property sheet opens, whatever page it starts on and wherever it was
// left the last time; while it stays open its pages keep the place the user
// moved it to.
constexpr POINT kVdDlgSheetPlace{200, 20};

// The tabs of a property sheet, the page choice of its forms: each title at
// most 31 bytes, as a page keeps it; choosing a tab ends the form with
// kVdDlgPageField.
constexpr size_t kVdDlgTabTitleBytes = 31;
CadDlgField& vdDlgSheetTabs(vdDlgForm& f, const std::vector<std::string>& titles, int page);

// What was drawn into a memory context of width x height pixels, for a picture
// field; empty when the context holds another size.
std::vector<uint32_t> vdDlgPixelsOf(HDC drawn, int width, int height);
// A picture of width x height pixels filled with back, then drawn by draw.
std::vector<uint32_t> vdDlgDrawnPicture(int width, int height, COLORREF back, const std::function<void(HDC)>& draw);
// The palette index a ByLayer colour shows: that of the entity's layer, or of the
// current layer without an entity (a layer that is off keeps its colour negated);
// 7 without a layer.
int vdDlgByLayerColor(CDwgEdit* d, const CEntity* e);

// A swatch: a box of 32 x 16 pixels filled with a palette colour (an index
// outside the palette is clamped to it).
constexpr int kVdDlgSwatchWidth = 32, kVdDlgSwatchHeight = 16;
CadDlgField& vdDlgSwatch(vdDlgForm& f, int id, int palette, int flags = CAD_DLG_SAME_LINE);

// Sets the host's dialog provider (dlg_provider.cpp, where the dialogs that
// depend on it are lent to the layers below); null turns the dialogs off.
void vdSetDialogProvider(CadDialogFn fn);
CadDialogFn vdGetDialogProvider();

// Asks the host to show the form modally: placed where this kind was last left
// (centred the first time), logged; 2 without a provider. Unless the form leaves
// its parent, clears the editor's swallow-next-click flag, gives the focus back to
// the window and (unless it keeps the parent's picture) repaints what the dialog
// covered afterwards.
int vdDlgAsk(CDwgEdit* d, HWND wnd, vdDlgForm& form);
// Shows the form again as it stands, where the host last left it, without
// waiting for an answer: a progress line while the engine works between two
// answers of the dialog. Nothing without a provider.
void vdDlgShow(HWND wnd, vdDlgForm& form);
// The placement a dialog kind opens at next (-1, -1 until the first opening ended).
POINT vdDlgRememberedPos(int dialog_id);
// After a dialog changed the drawing: the dirty flag, a regeneration, a repaint.
void vdDlgChanged(CDwgEdit* d, HWND wnd);
// After a dialog changed how the drawing is shown (not the drawing): a
// regeneration and a repaint.
void vdDlgRegen(CDwgEdit* d, HWND wnd);

// A host text of the dialogs, or the fallback when the host gave none for the id.
std::string vdDlgLabel(int id, const char* fallback);
// A refusal of a table operation as a warning (the last-error code picks the
// message; other codes show nothing). Returns whether a message was shown.
bool vdDlgWarnLastError(CDwgEdit* d);
// A warning box; its caption is the application title unless one is given.
void vdDlgWarn(CDwgEdit* d, const std::string& text, const std::string& caption = std::string());
// A host text with one "%s" filled in (the text itself is never used as a format).
std::string vdDlgFill(std::string text, const std::string& value);
// The same with the number for its first "%d" (the text is the host's: never a format).
std::string vdDlgFill(std::string text, int value);
// A host text with its first two "%s" filled in order; the second is looked for
// after the first value, so a value holding "%s" (a typed file name) stays as it is.
std::string vdDlgFill(std::string text, const std::string& first, const std::string& second);
bool vdDlgAskYesNo(CDwgEdit* d, const std::string& text, bool warning = false);

// A text with its control characters shown as '?' (names read from files).
std::string vdDlgPrintable(std::string text);
// At most max_bytes of a typed text, never ending inside a UTF-8 sequence.
std::string vdDlgCut(const std::string& text, size_t max_bytes);
// A number with a fixed count of decimals ("%.*f"), for fields that show it so.
std::string vdDlgFixed(double value, int decimals);
// Reads a typed number ('.' or ',' as the decimal mark); false when it does not read.
bool vdParseValue(const std::string& text, double* out);
// Reads the number a field's text starts with ("%lf" of its first max_chars
// characters); false when none reads or it is infinite or undefined ("inf",
// "nan", an overflow), so that such a text changes no value.
bool vdScanValue(const std::string& text, size_t max_chars, double* out);
// The same with ',' taken as the decimal mark too, for the fields where a
// number is typed as the operator writes it ("12,5", "30 deg" reads 30); the
// digits before the decimal mark are never cut by max_chars.
bool vdScanTypedValue(const std::string& text, size_t max_chars, double* out);
// The whole number a field's text starts with ("%d" of its first max_chars
// characters); false when none reads.
bool vdScanTypedCount(const std::string& text, size_t max_chars, int* out);

constexpr double kVdRadToDeg = 57.29577951308232, kVdDegToRad = 0.0174532925199433;

// A palette RGB value (red in the low byte) as "#rrggbb", and back ('#' optional,
// exactly six hexadecimal digits).
std::string vdDlgRgbText(uint32_t rgb);
bool vdDlgParseRgb(const std::string& text, uint32_t* rgb);

// The colour combo: 256 items, ByLayer (256), ByBlock (0), then palette colours 1..254.
std::vector<int> vdDlgColorItems();
std::string vdDlgColorName(int color);
// The 24 standard lineweights in hundredths of a millimetre.
extern const int kVdStdLineweights[24];
// The lineweight combo: -1, -2, -3, then the 24 standard values (27 items).
std::vector<int> vdDlgLineweightItems();
// The item of a lineweight in that combo, -1 for a value that is none of them.
int vdDlgSelectLineweight(int value);
// "ByLayer", "ByBlock", "Default", "0.25 mm" (or inches when the unit flag says so).
std::string vdDlgLineweightName(int value);
int& vdLineweightUnitInches();

// The table's records that are not deleted, in its display order.
std::vector<CTableRec*> vdDlgTableRecords(const CTable* table);
// The same in the table's own order (the order the records were added or read).
std::vector<CTableRec*> vdDlgTableRecordsInTableOrder(const CTable* table);
// Those of them a manager's list filter lets through: 0 all, 1 the referenced
// ones, 2 the unreferenced ones.
std::vector<CTableRec*> vdDlgTableRecords(const CTable* table, int filter);

// The names of a list of records and the row of the shown one (-1 when it is
// not in the list).
template <class R>
std::vector<std::string> vdDlgNames(const std::vector<R*>& recs, const void* shown, int* row) {
  std::vector<std::string> names;
  *row = -1;
  for (size_t i = 0; i < recs.size(); ++i) {
    names.push_back(recs[i]->GetName());
    if (recs[i] == shown) *row = int(i);
  }
  return names;
}

// The smallest "<prefix> N" (N from 1 to 4999) not yet in the table, case ignored;
// empty when every one is taken.
std::string vdDlgFreeName(const CTable* t, const char* prefix);

// Runs a dialog command of the editor; -1 when the command is not one of them.
int vdDlgExecute(CDwgEdit* d, HWND wnd, int command);

class CDisplay;
// Draws the display into the rectangle fitted to its current page's extents,
// grown by a thirtieth of their width and height on each side; nothing for a
// page without extents.
void vdDlgDrawPreview(CDisplay* disp, HDC dc, const RECT& r);
// A preview picture of width x height pixels: palette colour 0, and over it a
// temporary display that fill builds, drawn fitted into the picture less one
// pixel at the right and bottom. With supersample above 1 it is drawn that many
// times larger and reduced, each pixel the mean of those it covers. Empty for
// a side below 1. background: an RGB value in place of palette colour 0; over
// a background of colour 7's own value, colour 7 is drawn in black or white.
std::vector<uint32_t> vdDlgPreviewPicture(int width, int height, const std::function<void(CDisplay*)>& fill,
                                          int supersample = 1, int64_t background = -1);
