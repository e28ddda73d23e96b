// The entity properties window: its rows, what each row shows and how it is
// edited, the refresh from the selection, and the form the host draws for it.
#include "dialogs/prop_wnd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

#include "editor/cmd_state.h"
#include "db/engine_context.h"
#include "db/events.h"
#include "platform/vwindow.h"
#include "db/dimstyle.h"
#include "db/entity.h"
#include "db/layer.h"
#include "db/linetype.h"
#include "db/styles.h"
#include "db/table.h"
#include "db/xref.h"
#include "dialogs/dlg_frame.h"
#include "dialogs/dlg_tables.h"
#include "editor/drawing_observer.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"
#include "platform/gdi.h"
#include "platform/host_provider.h"
#include "render/color_table.h"
#include "render/display.h"

namespace {

// Host texts of the rows the window and the drawing show, with the texts used
// when the host gives none.
const char* FallbackText(int id) {
  // Built on the first call and kept. An id that is not here gives null, which sends Text() to the
  // host without a fallback.
  static const std::map<int, const char*> kTexts = {
      {41, "Raster images|*.tif;*.tiff;*.jpg;*.jpeg;*.png;*.bmp;*.ecw"},
      {42, "All files|"},
      {48, "*.*|"},
      {113, "Yes"},
      {114, "No"},
      {27511, "(none)"},
      {27543, "Top"},
      {27544, "Zero"},
      {27545, "Bottom"},
      {28481, "Properties"},
      {28482, "(no drawing)"},
      {28483, "No selection"},
      {28485, "All"},
      {28531, "Extents"},
      {28532, "Minimum X"},
      {28533, "Minimum Y"},
      {28534, "Minimum Z"},
      {28535, "Maximum X"},
      {28536, "Maximum Y"},
      {28537, "Maximum Z"},
      {28538, "View"},
      {28539, "Centre X"},
      {28540, "Centre Y"},
      {28541, "Centre Z"},
      {28542, "Width"},
      {28543, "Height"},
      {28601, "General"},
      {28602, "Id"},
      {28603, "Colour"},
      {28604, "Layer"},
      {28605, "Linetype"},
      {28606, "Linetype scale"},
      {28607, "Lineweight"},
      {40042, "Layer description"},
      {28608, "Text style"},
      {28609, "Point style"},
      {28610, "Multiline style"},
      {28611, "Dimension style"},
      {28617, "User data"},
      {28618, "Border colour"},
      {28774, "Dynamic Z"},
      {28651, "Line"},
      {28652, "Start X"},
      {28653, "Start Y"},
      {28654, "Start Z"},
      {28655, "End X"},
      {28656, "End Y"},
      {28657, "End Z"},
      {28658, "Delta X"},
      {28659, "Delta Y"},
      {28660, "Delta Z"},
      {28661, "Length"},
      {28663, "Angle"},
      {28690, "Scale"},
      {28732, "Pattern"},
      {29601, "Left"},
      {29602, "Centre"},
      {29603, "Right"},
      {29604, "Middle left"},
      {29605, "Middle centre"},
      {29606, "Middle right"},
      {29607, "Top left"},
      {29608, "Top centre"},
      {29609, "Top right"},
      {29611, "None"},
      {29612, "Quadratic"},
      {29613, "Cubic"},
      {29614, "Bezier"},
      {29615, "Spline"},
      {29616, "Fitted"},
      {29617, "Fitted spline"},
  };
  auto it = kTexts.find(id);
  return it == kTexts.end() ? nullptr : it->second;
}

std::string Text(int id) {
  const char* fallback = FallbackText(id);
  if (fallback) return vdDlgLabel(id, fallback);
  // With no fallback and no host text the id itself is shown, so an unnamed label 28700 reads
  // "#28700" instead of leaving a blank row.
  const std::string t = vdDlgLabel(id, "");
  return t.empty() ? "#" + std::to_string(id) : t;
}

// Row ids come in bands of 10000 and the group is the base of the band, so id - group is the row's
// number inside it: 20210 has group 20000 and number 210. Find() and Apply() depend on this split.
int GroupOf(int id) { return id < 10000 ? 0 : id < 20000 ? 10000 : id < 30000 ? 20000 : 30000; }

// A null source gives an empty string, and a long one is cut to size - 1 bytes and still
// terminated.
void CopyText(char* dst, size_t size, const char* src) { std::snprintf(dst, size, "%s", src ? src : ""); }

// Rounds to the nearest integer, halves away from zero: 2.5 gives "3" and -2.5 gives "-3". Record
// ids also pass through here, which loses nothing because a double holds each 32-bit integer
// exactly.
std::string IntText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d", int(std::lround(v)));
  return buf;
}

// These row kinds have ids in two ranges. Below 200 the row is a setting of the drawing, such as
// 40 for its current colour; from 200 up it is a property of the selected entities, such as 203.
// vdPropSetProp splits them at the same number.
bool IsColorRow(int id) { return id == 40 || id == 203 || id == 212; }
bool IsLayerRow(int id) { return id == 41 || id == 204; }
bool IsLinetypeRow(int id) { return id == 42 || id == 205; }
bool IsLineweightRow(int id) { return id == 44 || id == 207; }
bool IsYesNoRow(int id) {
  static const int kIds[] = {210, 211, 213, 330, 360, 361, 380, 421, 444, 475};
  // Besides the listed ids, the whole band from 20001 to 30000 is yes/no, whatever the number
  // inside the band.
  return std::find(std::begin(kIds), std::end(kIds), id) != std::end(kIds) || (id >= 20001 && id <= 30000);
}
// Position i goes with text 29611 + i, so value 5 at position 1 is "Quadratic". DisplayText,
// ListEntries and OnListPick share this order.
constexpr int kFitValues[7] = {0, 5, 6, 8, 99, 201, 202};

// Boxes 101 to 105 are pickers 0 to 4 of the engine. Another id gives null, and callers test the
// result with IsWindow before sending it anything.
HWND HostBox(int box_id) {
  return box_id >= 101 && box_id <= 105 ? vdEngine().pickers[box_id - 101] : nullptr;
}

// Whether a row is of the kind of a box.
bool OfBox(int box_id, int row_id) {
  switch (box_id) {
    case 101: return IsLayerRow(row_id);
    case 102: return IsColorRow(row_id);
    case 103: return IsLinetypeRow(row_id);
    case 104: return IsLineweightRow(row_id);
    case 105: return row_id == 48 || row_id == 461;
    default: return false;
  }
}

// Null for the colour and lineweight boxes: their items carry the value itself, while the items of
// the other three carry a record id.
CTable* BoxTable(CDwgEdit* d, int box_id) {
  return box_id == 101 ? d->layers() : box_id == 103 ? d->linetypes() : box_id == 105 ? d->dimstyles() : nullptr;
}


// The table a named-record row chooses from, or null.
CTable* TableOf(CDwgEdit* d, int id) {
  if (!d) return nullptr;
  // Layer and linetype rows are missing on purpose, since callers test for them before coming
  // here.
  switch (id) {
    case 45: case 342: case 484: return d->tstyles();
    case 46: case 374: return d->pntstyles();
    case 47: case 441: return d->mlinestyles();
    case 48: case 461: return d->dimstyles();
    case 401: return d->blocks();
    default: return nullptr;
  }
}

// Names of the records not deleted, sorted without regard to case.
std::vector<CTableRec*> SortedRecords(CTable* t) {
  std::vector<CTableRec*> recs = vdDlgTableRecords(t);
  // The sort is stable, so names differing only in case keep their table order and repeated calls
  // give the same sequence. FillForm relies on that when it decorates the layer entries in a
  // second pass.
  std::stable_sort(recs.begin(), recs.end(), [](CTableRec* a, CTableRec* b) {
    return strcasecmp(a->GetName(), b->GetName()) < 0;
  });
  return recs;
}

CTableRec* RecordNamed(CTable* t, const std::string& name) {
  // Exact comparison, case included, unlike the sort above; the first match wins.
  for (CTableRec* r : vdDlgTableRecords(t))
    if (name == r->GetName()) return r;
  return nullptr;
}

}  // namespace

namespace {
// After a drawing is read: the window takes the lock it had and shows the drawing's rows.
void ResumeRefresh(CDwgEdit* d, int previous) {
  CPropWnd& pw = CPropWnd::Get();
  // The lock must go back before the refresh, because Refresh returns at once while locked. When
  // holders are nested, previous is still nonzero and the rows wait for the outermost release.
  pw.SetLock(previous);
  if (d && pw.drawing() == d) pw.Refresh();
}

// The window as the editor's drawing observer: until the window is first used it
// follows no drawing, so the editor's news before that are nothing to it.
class PropWndObserver final : public vdDrawingObserver {
 public:
  void DrawingFocused(CDwgEdit* d, HWND wnd) override {
    // The properties window follows the drawing that has the focus.
    CPropWnd& props = CPropWnd::Get();
    // Attach drops an edit in progress and refills the rows, so focus coming back to the drawing
    // already shown must not cause it.
    if (props.open() && props.drawing() != d) props.Attach(d, wnd);
  }
  void SelectionChanged(CDwgEdit* d) override { vdPropWndSelectionChanged(d); }
  // The old lock value is handed to the caller and comes back through EndReading, which lets one
  // reading run inside another.
  int BeginReading(CDwgEdit*) override { return CPropWnd::Get().SetLock(1); }
  void EndReading(CDwgEdit* d, int previous) override { ResumeRefresh(d, previous); }
  void DrawingGone(CDwgEdit* d) override { vdPropWndDrawingGone(d); }
  bool ShowDrawingRows(CDwgEdit* d, HWND wnd) override {
    // False tells the caller that nothing was shown. The modal form of vdPropWndShow is not
    // started from here.
    if (!CPropWnd::HostDrawn()) return false;
    vdEntPropWnd(d, wnd);
    return true;
  }
};
}  // namespace

CPropWnd& CPropWnd::Get() {
  // Never destroyed: a drawing that goes away after the library's statics still
  // tells the window so.
  static CPropWnd* wnd = [] {
    static PropWndObserver observer;
    // Registered inside the one-time initialiser, so the observer is set once, together with the
    // making of the window.
    vdSetDrawingObserver(&observer);
    return new CPropWnd;
  }();
  return *wnd;
}

CPropWnd::CPropWnd() = default;
CPropWnd::~CPropWnd() = default;

void CPropWnd::SetHostDrawn(bool on) {
  Get();  // a window the host draws hears of the drawings from now on
  vdEngine().prop_wnd_host_drawn = on;
}
bool CPropWnd::HostDrawn() { return vdEngine().prop_wnd_host_drawn; }

// ---- rows

int CPropWnd::AddRow(int id, const char* label, const char* value, bool read_only) {
  // A full window refuses further rows with 0. The cap also bounds the field ids: vdPropWndShow
  // takes answers from kFirstRowField up to, but not including, kFirstRowField + kMaxRows as row
  // buttons.
  if (int(m_rows.size()) >= kMaxRows) return 0;
  vdPropRow r;
  CopyText(r.label, sizeof r.label, label);
  CopyText(r.text, sizeof r.text, value);
  r.id = id;
  // The number is parsed from the text as stored, so "12.75" gives 12 and a text without leading
  // digits gives 0. Lists, checks and colours work from this number, edit boxes from the text.
  r.value = std::atoi(r.text);
  r.read_only = read_only ? 1 : 0;
  r.group = GroupOf(id);
  m_rows.push_back(r);
  return 1;
}

// Id 0 marks a header: Find() skips it, EditorOf() gives it no editor, and FillForm() draws it as
// a separator.
int CPropWnd::AddHeaderRow(int label_id) { return AddRow(0, Text(label_id).c_str(), nullptr, false); }

int CPropWnd::AddRowTextId(int id, int label_id, const char* value, bool read_only) {
  return AddRow(id, Text(label_id).c_str(), value, read_only);
}

int CPropWnd::AddRowIntId(int id, int label_id, double value, bool read_only) {
  return AddRow(id, Text(label_id).c_str(), IntText(value).c_str(), read_only);
}

int CPropWnd::AddRowDoubleId(int id, int label_id, double value, bool read_only) {
  return AddRow(id, Text(label_id).c_str(), vdFormatValue(value).c_str(), read_only);
}

// Takes the number inside the band and adds each row's own group. Find(210) therefore matches row
// 210 or row 20210, whichever comes first, and callers need not know which band was shown. The
// pointer is good only until the rows are refilled.
vdPropRow* CPropWnd::Find(int id) {
  for (vdPropRow& r : m_rows)
    if (r.id != 0 && id + r.group == r.id) return &r;
  return nullptr;
}

// Text and read-only flag are independent, and a null pointer leaves that half as it is;
// SetRowReadOnly uses this to keep the text. Returns 0 when no such row is shown.
int CPropWnd::SetRowText(int id, const char* text, const bool* read_only) {
  vdPropRow* r = Find(id);
  if (!r) return 0;
  if (text) {
    CopyText(r->text, sizeof r->text, text);
    r->value = std::atoi(r->text);
  }
  if (read_only) r->read_only = *read_only ? 1 : 0;
  return 1;
}

int CPropWnd::SetRowInt(int id, double value, const bool* read_only) {
  return SetRowText(id, IntText(value).c_str(), read_only);
}

int CPropWnd::SetRowDouble(int id, double value, const bool* read_only) {
  return SetRowText(id, vdFormatValue(value).c_str(), read_only);
}

int CPropWnd::SetRowReadOnly(int id, bool read_only) { return SetRowText(id, nullptr, &read_only); }

void CPropWnd::ClearRows() { m_rows.clear(); }

// ---- linking and refreshing

void CPropWnd::Attach(CDwgEdit* d, HWND wnd) {
  vdSetPropSink(this);
  // The open edit is discarded, not committed: its index belongs to rows that are about to be
  // replaced, perhaps by those of another drawing.
  EndEdit(false);
  // Attaching the same drawing again keeps the current row and the scroll position.
  if (d != m_dwg) m_current = m_top = 0;
  m_dwg = d;
  m_wnd = wnd;
  Changed();
  Refresh();
}

// Forgets the drawing but leaves m_open and the lock alone. An open window thus stays open and
// empty, and DrawingFocused attaches it to the next drawing that takes the focus.
void CPropWnd::Detach() {
  EndEdit(false);
  m_rows.clear();
  m_current = m_top = 0;
  m_dwg = nullptr;
  m_wnd = nullptr;
  m_stale = false;
  m_summary.clear();
  Changed();
}

void CPropWnd::SelectionChanged(CDwgEdit* d) {
  if (!d || d != m_dwg) return;
  // The refill is put off until HostForm is asked for, and HostApply refuses values meanwhile.
  // Many selection changes in a row then cost one refresh, unless a host box exists and has to
  // follow each of them.
  m_stale = true;
  // The host's boxes show the selection at once.
  for (int id = 101; id <= 105; ++id)
    if (IsWindow(HostBox(id))) {
      Refresh();
      return;
    }
}

// Returns the old value for the caller to restore. Releasing the lock does not refresh anything by
// itself; ResumeRefresh does both in order.
int CPropWnd::SetLock(int lock) {
  const int previous = m_lock;
  m_lock = lock;
  return previous;
}

std::string CPropWnd::Caption() const {
  return Text(28481) + " - " + (m_dwg ? m_dwg->GetShortFileName() : Text(28482));
}

void CPropWnd::Refresh() {
  // A locked window keeps its old rows and this request is not remembered, so whoever unlocks has
  // to ask again.
  if (m_lock) return;
  // The drawing's window has gone, and with it the drawing: nothing of it is kept.
  if (!m_dwg || (m_wnd && !IsWindow(m_wnd))) {
    if (m_dwg) Detach();
    // With no drawing left, this empties the host's boxes.
    FillHostBoxes();
    return;
  }
  // Nor while the drawing lays out a text: a host asked there for a missing font
  // may refresh from inside the drawing's painting.
  if (m_dwg->drawing_text) return;
  // An edit in progress belongs to the rows being replaced.
  m_editing = -1;
  m_stale = false;
  Changed();
  m_rows.clear();
  // A copy, so a call below that alters the live selection cannot invalidate the list being
  // walked.
  const std::vector<CEntity*> sel = vdCmdOf(m_dwg)->selection;
  // A type name that is empty or "?" is replaced by "Entity", so the summary line is not left
  // without a noun.
  auto type_name = [](const CEntity* e) {
    char buf[320] = {};
    e->GetTypeName(buf);
    return (buf[0] && std::strcmp(buf, "?") != 0) ? std::string(buf) : std::string("Entity");
  };
  if (sel.empty()) {
    vdShowDrawingProps(m_dwg, this);
    m_summary = Text(28483);
  } else if (sel.size() == 1) {
    sel[0]->ShowBaseProps(m_dwg, false);
    m_summary = type_name(sel[0]);
  } else {
    // Looks for the first entity whose type differs from that of the first one. For line, line,
    // circle that is the circle: it supplies the rows with the flag set to true and the summary
    // reads "All (3)". When the types agree, the last entity supplies the rows, and its type name
    // is followed by the count.
    const CEntity* other = nullptr;
    for (size_t i = 1; i < sel.size() && !other; ++i)
      if (sel[i]->GetRawType() != sel[0]->GetRawType()) other = sel[i];
    if (other) {
      const_cast<CEntity*>(other)->ShowBaseProps(m_dwg, true);
      m_summary = Text(28485);
    } else {
      sel.back()->ShowBaseProps(m_dwg, false);
      m_summary = type_name(sel.back());
    }
    m_summary += " (" + std::to_string(sel.size()) + ")";
  }
  // The current row survives a refill while it still exists; otherwise both it and the scroll
  // position go back to the top.
  if (m_current >= int(m_rows.size())) m_current = m_top = 0;
  FillHostBoxes();
}

// ---- the host's property boxes


void CPropWnd::FillHostBoxes() {
  for (int id = 101; id <= 105; ++id) {
    HWND box = HostBox(id);
    if (!IsWindow(box)) continue;
    if (!m_dwg) {
      SendMessage(box, CB_RESETCONTENT, 0, 0);
      continue;
    }
    auto row = std::find_if(m_rows.begin(), m_rows.end(), [id](const vdPropRow& r) { return OfBox(id, r.id); });
    // No row of this kind is shown, so the box keeps its earlier contents. Only the loss of the
    // drawing empties it.
    if (row == m_rows.end()) continue;
    SendMessage(box, CB_RESETCONTENT, 0, 0);
    auto add = [box](const std::string& text, LONG_PTR datum) {
      const LRESULT at = SendMessage(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
      // The datum is attached at the position the box reports, not at a counted one, so it stays
      // with its text even in a box that sorts. A refused item reports a negative position and is
      // skipped.
      if (at >= 0) SendMessage(box, CB_SETITEMDATA, WPARAM(at), LPARAM(datum));
    };
    const int v = row->value;
    int selected = -1;
    if (id == 102) {
      for (int c : vdDlgColorItems()) add(vdDlgColorName(c), c);
      // The colour list starts with 256 and goes on with 0, 1, 2, so value 256 is entry 0 and
      // value 7 is entry 8.
      selected = v == 256 ? 0 : v + 1;  // 255 has no entry
    } else if (id == 104) {
      for (int w : vdDlgLineweightItems()) add(vdDlgLineweightName(w), w);
      selected = vdDlgSelectLineweight(v);
    } else {
      const std::vector<CTableRec*> recs = vdDlgTableRecords(BoxTable(m_dwg, id));
      for (size_t i = 0; i < recs.size(); ++i) {
        if (recs[i]->GetID() == uint32_t(v)) selected = int(i);
        add(recs[i]->GetName(), LONG_PTR(recs[i]->GetID()));
      }
      // A value that matches no listed record shows the first entry. Only the display is affected;
      // the row keeps its value.
      if (selected < 0 && !recs.empty()) selected = 0;
    }
    // A selection of -1 leaves the box with nothing chosen.
    SendMessage(box, CB_SETCURSEL, WPARAM(selected), 0);
  }
}

int CPropWnd::HostBoxChosen(int box_id) {
  HWND box = HostBox(box_id);
  if (!m_dwg || !IsWindow(box)) return 0;
  auto row = std::find_if(m_rows.begin(), m_rows.end(), [box_id](const vdPropRow& r) { return OfBox(box_id, r.id); });
  if (row == m_rows.end()) return 0;
  const LRESULT item = SendMessage(box, CB_GETCURSEL, 0, 0);
  if (item < 0) return 0;
  const LRESULT datum = SendMessage(box, CB_GETITEMDATA, WPARAM(item), 0);
  if (CTable* t = BoxTable(m_dwg, box_id)) {
    // The datum is an id stored when the box was filled, and the record may have been deleted
    // since, so it is looked up again before use.
    const CTableRec* rec = t->GetByID(uint32_t(datum));
    if (!rec || rec->IsDeleted()) return 0;
  }
  const int ok = Apply(int(row - m_rows.begin()), std::to_string(datum));
  // The drawing takes the keys again, and the click that chose does not reach it.
  if (m_wnd) SetFocus(m_wnd);
  vdViewOf(m_dwg)->ignoreNextClick = 0;
  // Refilling the rows also refills the boxes, so after a refused choice the box returns to the
  // value the drawing holds.
  Refresh();
  return ok;
}

// ---- moves

void CPropWnd::MoveTo(int row) {
  const int count = int(m_rows.size());
  // The upper bound comes first: with no rows it gives -1, which the next line raises to 0.
  if (row >= count) row = count - 1;
  if (row < 0) row = 0;
  m_current = row;
  // Scrolls just far enough to show the row. With 10 visible rows and the top at 0, moving to row
  // 12 sets the top to 12 - 10 + 1 = 3, so rows 3 to 12 are shown.
  if (m_current < m_top) m_top = m_current;
  else if (m_current >= m_top + m_visible) m_top = m_current - m_visible + 1;
}

bool CPropWnd::OnKey(int key) {
  constexpr int kTab = 0x09, kEnter = 0x0D, kEsc = 0x1B, kUp = 0x26, kDown = 0x28;
  // During an edit only Enter, Esc, Tab, Up and Down are taken. For other keys the result is
  // false, which leaves them to the caller, so Home and End do not move between rows then.
  if (m_editing >= 0) {
    switch (key) {
      case kEnter: EndEdit(true); return true;
      case kEsc: EndEdit(false); return true;
      case kTab:
      case kDown: {
        // Remembered before the commit, because applying a value may refill the rows and reset
        // m_current.
        const int row = m_current;
        EndEdit(true);
        MoveTo(row + 1);
        return true;
      }
      case kUp: {
        const int row = m_current;
        EndEdit(true);
        MoveTo(row - 1);
        return true;
      }
      default: return false;
    }
  }
  // False on a row that cannot be edited, so the caller may still use the Enter key.
  if (key == kEnter) return BeginEdit();
  // A page is one row less than is visible, which keeps one row in sight: 10 visible rows move by
  // 9. It is at least 1, so the keys work in a tiny window too.
  const int page = std::max(1, m_visible - 1);
  switch (key) {
    case 0x26: MoveTo(m_current - 1); return true;     // Up
    case 0x28: MoveTo(m_current + 1); return true;     // Down
    case 0x21: MoveTo(m_current - page); return true;  // Page Up
    case 0x22: MoveTo(m_current + page); return true;  // Page Down
    case 0x24: MoveTo(0); return true;                 // Home
    case 0x23: MoveTo(int(m_rows.size()) - 1); return true;  // End
    default: return false;
  }
}

bool CPropWnd::BeginEdit() {
  if (m_current < 0 || m_current >= int(m_rows.size())) return false;
  const vdPropRow& r = m_rows[size_t(m_current)];
  if (EditorOf(r) == kVdPropNone) return false;
  // Set for list and button rows as well, although EndEdit commits text only for plain edit rows;
  // lists and buttons take effect through OnListPick and OnButton.
  m_editing = m_current;
  m_edit_text = r.text;
  return true;
}

void CPropWnd::SetEditText(const char* text) {
  m_edit_text = text ? text : "";
  if (m_edit_text.size() > 255) m_edit_text.resize(255);
}

void CPropWnd::EndEdit(bool commit) {
  const int index = m_editing;
  // Closed before the commit, since the commit reaches Refresh, which must not find this edit
  // still open.
  m_editing = -1;
  if (!commit || index < 0 || index >= int(m_rows.size())) return;
  if (EditorOf(m_rows[size_t(index)]) != kVdPropEdit) return;
  // A copy, because m_edit_text is a member that code running during the commit could set again.
  const std::string text = m_edit_text;
  Commit(index, text.c_str());
}

// ---- what a row shows and how it is edited

int CPropWnd::EditorOf(const vdPropRow& r) {
  // Headers, read-only rows and ids above 30000 get no editor. An id not named in the tests below
  // falls through to a plain edit box, so a new row with a list has to be added here as well as in
  // DisplayText, ListEntries and OnListPick.
  if (r.id == 0 || r.read_only || r.id > 30000) return kVdPropNone;
  const int id = r.id;
  if (id == 392 || id == 400 || id == 503 || id == 504 || id == 505) return kVdPropButton;
  if (IsColorRow(id) || IsLayerRow(id) || IsLinetypeRow(id) || IsLineweightRow(id) || IsYesNoRow(id)) return kVdPropList;
  if (id == 45 || id == 342 || id == 46 || id == 374 || id == 47 || id == 441 || id == 48 || id == 461 || id == 343 ||
      id == 399 || id == 401 || id == 423 || id == 445)
    return kVdPropList;
  return kVdPropEdit;
}

std::string CPropWnd::DisplayText(const vdPropRow& r) const {
  const int id = r.id, v = r.value;
  if (id == 0 || id > 30000) return "";
  if (id >= 10000 && id <= 20000) return r.text;
  if (IsYesNoRow(id)) return Text(v ? 113 : 114);
  if (IsColorRow(id)) return r.read_only ? "" : vdDlgColorName(v);  // a read-only colour shows none
  if (IsLineweightRow(id)) return vdDlgLineweightName(v);
  if (IsLayerRow(id) || IsLinetypeRow(id)) {
    // The row holds an id, not a name. An id that the drawing cannot resolve, or a window without
    // a drawing, shows as "?".
    CTableRec* rec = nullptr;
    if (m_dwg) rec = IsLayerRow(id) ? static_cast<CTableRec*>(m_dwg->GetLayerByID(uint32_t(v)))
                                    : static_cast<CTableRec*>(m_dwg->GetLinetypeByID(uint32_t(v)));
    return rec ? rec->GetName() : "?";
  }
  if (CTable* t = TableOf(m_dwg, id)) {
    CTableRec* rec = t->GetByID(uint32_t(v));
    // A point style is named even when it is deleted (a point keeps showing its style).
    if (rec && (!rec->IsDeleted() || id == 46 || id == 374)) return rec->GetName();
    if (id == 46 || id == 374) return Text(27511);
    return id == 401 ? "" : "?";
  }
  // Values 0 to 8 select texts 29601 to 29609: 4 gives 29605, "Middle centre".
  if (id == 343 || id == 485) return (v >= 0 && v <= 8) ? Text(29601 + v) : "?";
  if (id == 399) return std::to_string(v);
  // An insert bound to an external reference: the reference's name and its file.
  if (id == 417 || id == 418) {
    const CXref* x = vdGetXrefByID(uint32_t(v));
    if (!x) return "";
    return id == 417 ? std::string(x->GetName(nullptr)) : std::string(x->GetPath());
  }
  if (id == 423) {
    for (int i = 0; i < 7; ++i)
      if (kFitValues[i] == v) return Text(29611 + i);
    return "?";
  }
  if (id == 445) return (v >= 0 && v <= 2) ? Text(27543 + v) : r.text;
  return r.text;
}

// The order of the entries is a contract with OnListPick, which calls this again and takes the
// chosen position as an index. selected may be null; it receives -1 when the value has no entry.
std::vector<std::string> CPropWnd::ListEntries(const vdPropRow& r, int* selected) const {
  std::vector<std::string> out;
  int sel = -1;
  const int id = r.id, v = r.value;
  if (IsColorRow(id)) {
    for (int c : vdDlgColorItems()) out.push_back(vdDlgColorName(c));
    sel = v == 256 ? 0 : v + 1;
    // Value 255 would give position 256, past the end, and so becomes "nothing selected".
    if (sel < 0 || sel >= int(out.size())) sel = -1;  // 255 has no entry
  } else if (IsLayerRow(id) && m_dwg) {
    const CLayer* cur = m_dwg->GetLayerByID(uint32_t(v));
    const std::string name = cur ? cur->GetName() : "";
    for (CTableRec* rec : SortedRecords(m_dwg->layers())) {
      // Compared by name, because the list is sorted and its positions say nothing about the
      // table.
      if (name == rec->GetName()) sel = int(out.size());
      out.push_back(rec->GetName());
    }
    if (sel < 0 && !out.empty()) sel = 0;
  } else if (IsLinetypeRow(id) && m_dwg) {
    // Linetypes stay in table order, unlike layers, and OnListPick indexes the same unsorted list.
    for (CTableRec* rec : vdDlgTableRecords(m_dwg->linetypes())) {
      if (rec->GetID() == uint32_t(v)) sel = int(out.size());
      out.push_back(rec->GetName());
    }
    if (sel < 0 && !out.empty()) sel = 0;
  } else if (IsLineweightRow(id)) {
    for (int w : vdDlgLineweightItems()) out.push_back(vdDlgLineweightName(w));
    sel = vdDlgSelectLineweight(v);
  } else if (IsYesNoRow(id)) {
    out = {Text(113), Text(114)};
    // Yes is entry 0 and No entry 1, so the position is the opposite of the stored value.
    sel = v ? 0 : 1;
  } else if (id == 343) {
    for (int i = 0; i < 9; ++i) out.push_back(Text(29601 + i));
    sel = (v >= 0 && v < 9) ? v : -1;
  } else if (id == 399) {
    for (int i = 0; i <= 64; ++i) out.push_back(std::to_string(i));
    sel = (v >= 0 && v <= 64) ? v : -1;
  } else if (id == 423) {
    for (int i = 0; i < 7; ++i) {
      out.push_back(Text(29611 + i));
      if (kFitValues[i] == v) sel = i;
    }
  } else if (id == 445) {
    for (int i = 0; i < 3; ++i) out.push_back(Text(27543 + i));
    sel = (v >= 0 && v < 3) ? v : -1;
  } else if (CTable* t = TableOf(m_dwg, id)) {
    const bool point_styles = id == 46 || id == 374;
    // "(none)" takes entry 0 and moves the records down by one. The selection below allows for it
    // because it is counted from the size of the list so far.
    if (point_styles) out.push_back(Text(27511));
    CTableRec* cur = t->GetByID(uint32_t(v));
    for (CTableRec* rec : SortedRecords(t)) {
      if (cur == rec) sel = int(out.size());
      out.push_back(rec->GetName());
    }
    // Only point styles and blocks fall back to the first entry. For the other tables an unknown
    // id stays at -1, so no style is presented as the current one.
    if (sel < 0 && (point_styles || id == 401) && !out.empty()) sel = 0;
  }
  if (selected) *selected = sel;
  return out;
}

int CPropWnd::Apply(int index, const std::string& text) {
  if (index < 0 || index >= int(m_rows.size()) || !m_dwg) return 0;
  // Id and group are copied out first: the call below may refresh the window and replace the rows,
  // after which the index could mean another row.
  const int id = m_rows[size_t(index)].id;
  const int group = m_rows[size_t(index)].group;
  if (!vdPropSetProp(m_dwg, m_wnd, id, text.c_str())) return 0;
  Changed();
  // The entity may have refreshed the rows; the row takes the applied text.
  if (vdPropRow* r = Find(id - group)) {
    CopyText(r->text, sizeof r->text, text.c_str());
    r->value = std::atoi(r->text);
  }
  return 1;
}

int CPropWnd::OnListPick(int index, int entry) {
  m_editing = -1;
  if (index < 0 || index >= int(m_rows.size()) || entry < 0) return 0;
  // A copy of the row rather than a reference, which would dangle if the rows were refilled.
  const vdPropRow r = m_rows[size_t(index)];
  int selected = -1;
  const std::vector<std::string> entries = ListEntries(r, &selected);
  if (entry >= int(entries.size())) return 0;
  const std::string& name = entries[size_t(entry)];
  const int id = r.id;
  std::string text;
  if (IsColorRow(id)) {
    // The reverse of the mapping in ListEntries: entry 0 is 256 and entry 8 is colour 7.
    text = entry == 0 ? "256" : std::to_string(entry - 1);
  } else if (IsLayerRow(id)) {
    // The entries are sorted, so the record is found by its name and not by its position in the
    // table.
    CTableRec* rec = RecordNamed(m_dwg->layers(), name);
    if (!rec) return 0;
    text = std::to_string(rec->GetID());
  } else if (IsLinetypeRow(id)) {
    const std::vector<CTableRec*> recs = vdDlgTableRecords(m_dwg->linetypes());
    // Here the position can be used directly, because the entries were made from this same list in
    // the same order.
    text = std::to_string(recs[size_t(entry)]->GetID());
  } else if (IsLineweightRow(id)) {
    text = std::to_string(vdDlgLineweightItems()[size_t(entry)]);
  } else if (IsYesNoRow(id)) {
    text = entry == 0 ? "1" : "0";
  } else if (id == 343 || id == 445) {
    text = std::to_string(entry);
  } else if (id == 399) {
    text = name;
  } else if (id == 423) {
    text = entry < 7 ? std::to_string(kFitValues[entry]) : "";
  } else if (CTable* t = TableOf(m_dwg, id)) {
    CTableRec* rec = RecordNamed(t, name);
    // Picking "(none)" finds no record of that name and gives id 0, which clears the point style.
    // For the other tables a missing record refuses the pick.
    if (id == 46 || id == 374) text = rec ? std::to_string(rec->GetID()) : "0";
    else if (!rec) return 0;
    else text = std::to_string(rec->GetID());
  } else {
    return 0;
  }
  return Apply(index, text);
}

int CPropWnd::Commit(int index, const char* text) {
  if (index < 0 || index >= int(m_rows.size()) || EditorOf(m_rows[size_t(index)]) != kVdPropEdit) return 0;
  std::string t = text ? text : "";
  if (t.size() > 255) t.resize(255);
  // Unlike Apply, the typed text is not copied back into the row, so a refused entry does not stay
  // on display as if it had been stored.
  const int ok = vdPropSetProp(m_dwg, m_wnd, m_rows[size_t(index)].id, t.c_str());
  // The entity has shown its stored value in the row, taken or not.
  Changed();
  return ok;
}

int CPropWnd::OnButton(int index) {
  m_editing = -1;
  if (index < 0 || index >= int(m_rows.size()) || !m_dwg) return 0;
  const vdPropRow r = m_rows[size_t(index)];
  // These rows are commands and not values, so they are sent with an empty text.
  if (r.id == 400 || r.id == 503 || r.id == 504 || r.id == 505) return vdPropSetProp(m_dwg, m_wnd, r.id, "");
  if (r.id != 392) return 0;
  // A file path: only a file of the same name and extension may replace it.
  const std::string current = r.text;
  // Both kinds of slash end the folder part, so a path stored on another platform splits correctly
  // too.
  const size_t slash = current.find_last_of("/\\");
  const std::string base = slash == std::string::npos ? current : current.substr(slash + 1);
  char path[260] = {};
  CopyText(path, sizeof path, base.c_str());
  if (!vdHostOpenFile(m_wnd, r.label, vdRasterFileFilter().c_str(), path, sizeof path))
    return 0;
  const std::string chosen = path;
  const size_t cs = chosen.find_last_of("/\\");
  std::string a = cs == std::string::npos ? chosen : chosen.substr(cs + 1), b = base;
  // Names are compared without regard to case: "Plan.TIF" may be replaced by "plan.tif" from
  // another folder. When the names differ, the current path is applied again and the chosen file
  // is ignored.
  std::transform(a.begin(), a.end(), a.begin(), ::tolower);
  std::transform(b.begin(), b.end(), b.begin(), ::tolower);
  return Apply(index, a == b ? chosen : current);
}

// Builds pairs of description and patterns, each part closed by a bar. With the fallback texts the
// result begins "Raster images|*.tif;" and ends ";*.ecw;*.gtif|All files|*.*|".
std::string vdRasterFileFilter() {
  // One entry for every raster file the engine places (the host's text names them,
  // GeoTIFF joins it), then the host's entry for all files.
  return Text(41) + ";*.gtif|" + Text(42) + Text(48);
}

// ---- the drawing's rows and edits

void vdShowDrawingProps(CDwgEdit* d, vdPropSink* w) {
  if (!d || !w) return;
  // A drawing without a current record of some kind is shown with id 0.
  auto id_of = [](const CTableRec* r) { return r ? int64_t(r->GetID()) : int64_t(0); };
  w->AddHeader(28601);
  w->AddRowInt(40, 28603, d->cur_color, false);
  w->AddRowInt(41, 28604, id_of(static_cast<const CTableRec*>(d->GetCurLayer())), false);
  if (!d->load_target) {
    // The current layer's description, which the host keeps.
    char descr[2048];
    CLayer* cur = d->GetCurLayer();
    vdFireLayerDescription(d, cur ? cur->GetName() : "", descr, 0);
    w->AddTextRow(55, 40042, descr, false);
  }
  w->AddRowInt(42, 28605, id_of(static_cast<const CTableRec*>(d->GetCurLinetype())), false);
  w->AddRowDouble(43, 28606, d->ltscale, false);
  w->AddRowInt(44, 28607, d->cur_lweight, false);
  w->AddRowInt(45, 28608, id_of(static_cast<const CTableRec*>(d->GetCurTStyle())), false);
  w->AddRowInt(46, 28609, id_of(static_cast<const CTableRec*>(d->GetCurPntStyle())), false);
  w->AddRowInt(47, 28610, id_of(static_cast<const CTableRec*>(d->GetCurMlineStyle())), false);
  w->AddRowInt(48, 28611, id_of(static_cast<const CTableRec*>(d->GetCurDimStyle())), false);
  const double* v = vdViewOf(d)->view;  // left, top, right, bottom
  // The view centre: the model point under the middle of the view.
  const MPOINT centre = vdViewOf(d)->disp->CoordDispToModel((v[0] + v[2]) / 2, (v[1] + v[3]) / 2, 1);
  w->AddHeader(28538);
  w->AddRowDouble(50, 28539, centre.x, true);
  w->AddRowDouble(51, 28540, centre.y, true);
  w->AddRowDouble(52, 28541, centre.z, true);
  // The absolute value is taken because the top of a view may be the larger coordinate.
  w->AddRowDouble(53, 28542, std::fabs(v[2] - v[0]), true);
  w->AddRowDouble(54, 28543, std::fabs(v[1] - v[3]), true);
  MPOINT mn, mx;
  d->ComputeExtents(&mn, &mx);
  const double ext[6] = {mn.x, mn.y, mn.z, mx.x, mx.y, mx.z};
  w->AddHeader(28531);
  // Rows, labels and values run in step: i = 4 is row 35 with label 28536, "Maximum Y", and the
  // value mx.y.
  for (int i = 0; i < 6; ++i) w->AddRowDouble(31 + i, 28532 + i, ext[i], true);
}

// The one way in for row edits. Ids from 200 up go to each selected entity, smaller ones to the
// drawing's current settings; an unknown small id gives 0. For entities, 1 means that the edit was
// handed to a selection that is not empty.
int vdPropSetProp(CDwgEdit* d, HWND wnd, int id, const char* text) {
  if (!d) return 0;
  // The edit is this drawing's: its entities look their styles up in it.
  vdEngine().active_editor = d;
  const char* t = text ? text : "";
  if (id >= 200) {
    // A copy, since SetBaseProp runs entity code that may change the selection during the loop.
    std::vector<CEntity*> sel = vdCmdOf(d)->selection;
    if (id == 505 && sel.size() != 1) return 0;
    int applied = 0;
    for (CEntity* e : sel)
      if (e) applied |= e->SetBaseProp(d, id, t);
    if (sel.empty()) return 0;
    (void)applied;
    // The changed entities are redrawn; a full regeneration would end the selection.
    d->modified = 1;
    vdRegen(d, nullptr, false);
    vdInvalidate(d, wnd ? wnd : vdViewOf(d)->wnd);
    return 1;
  }
  // Text that does not start with a number gives 0 here. The text and scale cases read t
  // themselves and ignore this value.
  const long v = std::strtol(t, nullptr, 10);
  switch (id) {
    case 40: d->cur_color = int32_t(v); break;
    case 41: {
      if (!d->SetCurLayerByID(uint32_t(v))) return 0;
      char descr[2048];
      CLayer* cur = d->GetCurLayer();
      vdFireLayerDescription(d, cur ? cur->GetName() : "", descr, 0);
      // Row 55 follows the new layer through the current sink, which need not be the properties
      // window.
      if (vdPropSink* rows = vdGetPropSink()) rows->SetRowText(55, descr);
      // Drawing only the current layer, the picture changes with it.
      if (d->only_cur_layer) vdInvalidate(d, wnd ? wnd : vdViewOf(d)->wnd);
      break;
    }
    case 55: {
      CLayer* cur = d->GetCurLayer();
      if (!cur) return 0;
      char descr[2048];
      vdFireLayerDescription(d, cur->GetName(), descr, 0);
      // The last argument of vdFireLayerDescription is 0 to fetch and 1 to store. A description
      // equal to the one fetched is not sent back, and the drawing is not marked as modified.
      if (std::strcmp(descr, t) == 0) return 0;
      std::snprintf(descr, sizeof descr, "%s", t);
      vdFireLayerDescription(d, cur->GetName(), descr, 1);
      if (vdPropSink* rows = vdGetPropSink()) rows->SetRowText(55, descr);
      break;
    }
    case 42:
      if (!d->SetCurLinetypeByID(uint32_t(v))) return 0;
      break;
    case 43: {
      const double s = std::strtod(t, nullptr);
      // A scale outside 0.0001 to 10000 is ignored, yet the case still refreshes and returns 1:
      // typing 20000 brings the old scale back into the row.
      if (s >= 1e-4 && s <= 10000) d->ltscale = s;
      vdDlgChanged(d, wnd);
      CPropWnd::Get().Refresh();
      return 1;
    }
    case 44: d->cur_lweight = int16_t(v); break;
    case 45:
      if (!d->SetCurTStyleByID(uint32_t(v))) return 0;
      break;
    case 46:
      // Id 0 ("none") leaves the drawing without a current point style.
      if (!d->SetCurPntStyleByID(uint32_t(v)) && v != 0) return 0;
      break;
    case 48:
      if (!d->dimstyles()->SetCurrentByID(uint32_t(v))) return 0;
      break;
    default: return 0;
  }
  d->modified = 1;
  // Setting one value can change others on show, so the rows are read again, but only when the
  // window shows this drawing.
  if (CPropWnd::Get().drawing() == d) CPropWnd::Get().Refresh();
  return 1;
}

// ---- the form the host draws

namespace {

// Row i has field 1000 + i. The label of a button row is 500 above that and a sample picture 1000
// above: row 3 uses 1003, 1503 and 2003. The ranges stay apart only while there are no more than
// 500 rows.
constexpr int kPropForm = 28481, kApply = 90, kFirstRowField = 1000;

// What a field held when the form was made, to be compared with the answer so that only fields the
// user changed are applied. Edit boxes use text, the other kinds use value.
struct Shown {
  int index;  // row index
  int kind;   // CAD_DLG_...
  int id;     // the row's id
  std::string text;
  int value;
};

// The sample pictures of the linetype rows: field ids above the rows' and their labels'.
constexpr int kSampleFieldOffset = 1000;
constexpr int kSampleWidth = 120, kSampleHeight = 16;

// The first selected entity's layer, else the current layer: what ByLayer means.
const CLayer* ByLayerOf(CDwgEdit* d) {
  const std::vector<CEntity*>& sel = vdCmdOf(d)->selection;
  return !sel.empty() && sel.front() ? d->GetLayerByID(sel.front()->m_layerId) : d->GetCurLayer();
}

// A linetype row's sample beside its choice; ByLayer drawn as the layer's linetype
// (of the first selected entity, else the current layer).
void AddLinetypeSample(vdDlgForm& f, int field, CDwgEdit* d, int id) {
  const CLinetype* lt = d->GetLinetypeByID(uint32_t(id));
  // ByLayer is followed one step only, to the linetype of the layer. Without a layer or a linetype
  // no sample is added.
  if (lt && lt->m_kind == 1) {
    const CLayer* layer = ByLayerOf(d);
    lt = layer ? d->GetLinetypeByID(layer->m_ltypeId) : nullptr;
  }
  if (!lt) return;
  f.Picture(field, vdLinetypeSample(d, lt, kSampleWidth, kSampleHeight), kSampleWidth, kSampleHeight,
            CAD_DLG_SAME_LINE);
}

// A lineweight row's sample beside its choice: a black line across a white box,
// its pen the lineweight times the drawing's lineweight display scale / 100
// pixels (at least one); Default is the drawing's default lineweight, ByLayer
// that of the layer ByLayer stands for, ByBlock one pixel.
std::vector<uint32_t> LineweightSample(CDwgEdit* d, int lweight) {
  int lw = lweight;
  // ByLayer is resolved first, because the layer's own weight may in turn be the default, -3,
  // which the next test then replaces.
  if (lw == -1) {
    const CLayer* layer = d ? ByLayerOf(d) : nullptr;
    lw = layer ? layer->m_lweight : 0;  // no layer: no weight
  }
  if (lw == -3) lw = d ? d->lw_default : 25;
  // Weight 25 at a display scale of 20 gives 25 * 20 / 100 = 5 pixels. The product is taken in 64
  // bits so that a large scale cannot overflow it.
  const int width = lw == -2 || lw < 0 ? 1 : std::max(1, int(int64_t(lw) * int64_t(d ? d->lw_scale : 1) / 100));
  return vdDlgDrawnPicture(kSampleWidth, kSampleHeight, RGB(255, 255, 255), [&](HDC dc) {
    // The bar leaves at least one white pixel above and below, so it is at most 14 high in a box
    // of 16. A height of 5 covers rows 5 to 9.
    const int h = std::min(width, kSampleHeight - 2);
    const RECT line{4, (kSampleHeight - h) / 2, kSampleWidth - 4, (kSampleHeight - h) / 2 + h};
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    FillRect(dc, &line, black);
    DeleteObject(black);
  });
}

// One field per row. In the window the host draws beside the drawing, a list,
// colour or check field takes its value at once (it notifies); an edit box when
// its edit ends.
std::vector<Shown> FillForm(CPropWnd& pw, vdDlgForm& f, bool modeless) {
  const int notify = modeless ? CAD_DLG_NOTIFY : 0;
  f.Label(101, pw.summary());
  std::vector<Shown> shown;
  const std::vector<vdPropRow>& rows = pw.rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    const vdPropRow& r = rows[i];
    // Headers use up a number too, so field id minus kFirstRowField is the row index without any
    // further table.
    const int fid = kFirstRowField + int(i);
    if (r.id == 0) {
      f.Separator(r.label);
      continue;
    }
    const int editor = CPropWnd::EditorOf(r);
    const std::string shown_text = pw.DisplayText(r);
    if (editor == kVdPropNone) {
      if (r.id > 30000) f.Label(fid, r.label);
      else f.Text(fid, r.label, shown_text, CAD_DLG_READONLY);
    } else if (editor == kVdPropButton) {
      f.Label(fid + 500, r.label);
      f.Button(fid, shown_text.empty() ? "..." : shown_text, CAD_DLG_SAME_LINE);
    } else if (editor == kVdPropEdit) {
      f.Text(fid, r.label, r.text, modeless ? CAD_DLG_COMMIT : 0);
      shown.push_back({int(i), CAD_DLG_TEXT, r.id, r.text, 0});
    } else if (IsColorRow(r.id)) {
      const CLayer* layer = pw.drawing() ? ByLayerOf(pw.drawing()) : nullptr;
      // The fourth value is the colour ByLayer stands for. The sign of the layer's colour is
      // dropped to get a plain colour number, and 7 is used when there is no layer.
      f.Color(fid, r.label, r.value, layer ? std::abs(int(layer->m_color)) : 7, notify | CAD_DLG_COLOR_LIST);
      shown.push_back({int(i), CAD_DLG_COLOR, r.id, "", r.value});
    } else if (IsYesNoRow(r.id)) {
      f.Check(fid, r.label, r.value != 0, notify);
      shown.push_back({int(i), CAD_DLG_CHECK, r.id, "", r.value != 0});
    } else {
      int sel = -1;
      const std::vector<std::string> entries = pw.ListEntries(r, &sel);
      CadDlgField& choice = f.Choice(fid, r.label, entries, sel, notify);
      if (IsLineweightRow(r.id) && pw.drawing())
        vdDlgLineweightRows(f, choice, pw.drawing(), vdDlgLineweightItems(), ByLayerOf(pw.drawing()));
      if (IsLinetypeRow(r.id) && pw.drawing())
        vdDlgLinetypeRows(f, choice, pw.drawing(), vdDlgTableRecords(pw.drawing()->linetypes()),
                          ByLayerOf(pw.drawing()));
      // Sorted in the same way as in ListEntries, so each decoration lands beside its own name.
      if (IsLayerRow(r.id) && pw.drawing())
        vdDlgLayerRows(f, choice, pw.drawing(), SortedRecords(pw.drawing()->layers()));
      // The initial position is kept even when it is -1, so a list the user leaves alone does not
      // count as a change.
      shown.push_back({int(i), CAD_DLG_CHOICE, r.id, "", sel});
      if (IsLinetypeRow(r.id) && pw.drawing()) AddLinetypeSample(f, fid + kSampleFieldOffset, pw.drawing(), r.value);
      if (IsLayerRow(r.id) && pw.drawing())
        f.Picture(fid + kSampleFieldOffset, vdLayerSample(pw.drawing(), r.value), kVdLayerSampleWidth,
                  kVdLayerSampleHeight, CAD_DLG_SAME_LINE);
      if (IsLineweightRow(r.id) && pw.drawing())
        f.Picture(fid + kSampleFieldOffset, LineweightSample(pw.drawing(), r.value), kSampleWidth, kSampleHeight,
                  CAD_DLG_SAME_LINE);
    }
  }
  return shown;
}

// Applies the edited value of a field shown for the row of that id (found again:
// an earlier change may have refilled the rows).
int ApplyField(CPropWnd& pw, int id, int kind, const std::string& text, int value) {
  auto it = std::find_if(pw.rows().begin(), pw.rows().end(), [&](const vdPropRow& r) { return r.id == id; });
  if (it == pw.rows().end()) return 0;
  const int index = int(it - pw.rows().begin());
  if (kind == CAD_DLG_TEXT) return pw.Commit(index, text.c_str());
  // A colour field answers with a colour number, while OnListPick expects a list position: 256
  // becomes 0 and 7 becomes 8. Number 255 becomes 256, which OnListPick refuses as past the end.
  if (kind == CAD_DLG_COLOR) return (value >= 0 && value <= 256) ? pw.OnListPick(index, value == 256 ? 0 : value + 1) : 0;
  // A ticked box is entry 0, Yes.
  if (kind == CAD_DLG_CHECK) return pw.OnListPick(index, value ? 0 : 1);
  return pw.OnListPick(index, value);
}

}  // namespace

int vdPropWndShow(CDwgEdit* d, HWND wnd) {
  if (!d || !vdGetDialogProvider()) return 0;
  CPropWnd& pw = CPropWnd::Get();
  pw.Attach(d, wnd);
  int applied = 0;
  // Each pass builds a new form from the rows as they now are. Row buttons and Apply come round
  // again; OK applies and leaves, and another answer leaves without applying that pass.
  for (;;) {
    vdDlgForm f(kPropForm, pw.Caption());
    const std::vector<Shown> shown = FillForm(pw, f, false);
    f.Button(kApply, vdDlgLabel(28490, "Apply"));
    const int answer = vdDlgAsk(d, wnd, f);
    if (answer >= kFirstRowField && answer < kFirstRowField + CPropWnd::kMaxRows) {
      applied |= pw.OnButton(answer - kFirstRowField);
      pw.Refresh();
      continue;
    }
    if (answer != kVdDlgOk && answer != kApply) break;
    // Collect the changes first: applying one may refill the rows.
    struct Change {
      int id, kind, value;
      std::string text;
    };
    std::vector<Change> changes;
    for (const Shown& s : shown) {
      const int fid = kFirstRowField + s.index;
      if (s.kind == CAD_DLG_TEXT) {
        const std::string t = f.TextOf(fid);
        if (t != s.text) changes.push_back({s.id, s.kind, 0, t});
      } else {
        // The shown value is the default, so a field without an answer counts as unchanged.
        const int v = f.ValueOf(fid, s.value);
        if (v != s.value) changes.push_back({s.id, s.kind, v, ""});
      }
    }
    for (const Change& c : changes) applied |= ApplyField(pw, c.id, c.kind, c.text, c.value);
    pw.Refresh();
    if (answer == kVdDlgOk) break;
  }
  // Nonzero when something was applied in one of the passes, even if the last form was cancelled:
  // earlier applications are not undone.
  return applied;
}

void CPropWnd::Open(CDwgEdit* d, HWND wnd) {
  m_open = true;
  Attach(d, wnd);
}

void CPropWnd::Close() {
  // Discards the open edit. The drawing stays attached, so a later Open on it keeps its current
  // row.
  EndEdit(false);
  m_open = false;
  m_form.reset();
  m_form_revision = -1;
}

CadDlgForm* CPropWnd::HostForm(int* revision) {
  if (!m_open) return nullptr;
  // Has to come before the revision test, because new rows make the existing form out of date. The
  // form is rebuilt only when the revisions differ, so a host may call this often; a rebuild
  // destroys the form an earlier view came from.
  if (m_stale) Refresh();
  if (!m_form || m_form_revision != m_revision) {
    m_form = std::make_unique<vdDlgForm>(kPropForm, Caption());
    FillForm(*this, *m_form, true);
    m_form_revision = m_revision;
  }
  if (revision) *revision = m_revision;
  return m_form->View();
}

int CPropWnd::HostApply(int field_id) {
  // Only a value of the rows the form was made from is applied.
  if (!m_open || !m_form || m_form_revision != m_revision || m_stale) return 0;
  const int index = field_id - kFirstRowField;
  if (index < 0 || index >= int(m_rows.size())) return 0;
  const CadDlgField* field = m_form->Find(field_id);
  if (!field) return 0;
  // Copied, because applying the value may refill m_rows while the row's id is still needed.
  const vdPropRow row = m_rows[size_t(index)];
  int ok = 0;
  if (field->kind == CAD_DLG_BUTTON) {
    ok = OnButton(index);
  } else if (field->kind == CAD_DLG_TEXT || field->kind == CAD_DLG_NUMBER) {
    if (field->flags & CAD_DLG_READONLY) return 0;
    const std::string text = m_form->TextOf(field_id);
    // Unchanged text is not an edit: it returns 0 without touching the drawing or the rows.
    if (text == row.text) return 0;
    ok = ApplyField(*this, row.id, CAD_DLG_TEXT, text, 0);
  } else if (field->kind == CAD_DLG_COLOR || field->kind == CAD_DLG_CHECK || field->kind == CAD_DLG_CHOICE) {
    ok = ApplyField(*this, row.id, field->kind, "", field->value);
  } else {
    return 0;
  }
  // The rows show what the drawing now holds, taken or refused.
  Refresh();
  return ok;
}

void vdEntPropWnd(CDwgEdit* d, HWND wnd) {
  if (!d) return;
  // The window drawn by the host stays open and this returns at once; the other form is modal and
  // returns when the user leaves it.
  if (CPropWnd::HostDrawn()) CPropWnd::Get().Open(d, wnd);
  else vdPropWndShow(d, wnd);
}

void vdPropWndSelectionChanged(CDwgEdit* d) { CPropWnd::Get().SelectionChanged(d); }

void vdPropWndDrawingGone(CDwgEdit* d) {
  CPropWnd& pw = CPropWnd::Get();
  // The news of a drawing that is not on show is ignored, so closing it does not empty the window.
  if (d && pw.drawing() == d) pw.Detach();
}

// Holds the lock for the lifetime of the object. The value from before is kept, so objects may be
// nested.
vdPropWndSuspend::vdPropWndSuspend(CDwgEdit* d) : m_dwg(d), m_previous(CPropWnd::Get().SetLock(1)) {}

// Restores the earlier lock and then refreshes, but only if the window still shows the drawing
// given at the start.
vdPropWndSuspend::~vdPropWndSuspend() { ResumeRefresh(m_dwg, m_previous); }
