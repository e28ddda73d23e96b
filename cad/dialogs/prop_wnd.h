// The entity properties window: a grid of label/value rows showing the current
// selection of a drawing (or the drawing's current settings when nothing is
// selected). The entities fill it through the property sink; every edit goes back
// through vdPropSetProp. The host shows it through the dialog provider: each row
// becomes a field of the form; OK and Apply send the changed rows back.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/prop_sink.h"
#include "platform/win_types.h"

class CDwgEdit;
class vdDlgForm;
struct CadDlgForm;

struct vdPropRow {
  char label[32] = {};
  char text[256] = {};
  int id = 0;          // 0 for a header row
  int value = 0;       // the text read as an integer
  uint8_t read_only = 0;
  int group = 0;       // 0, 10000, 20000 or 30000 by the id
};

// How a row is edited in place.
enum vdPropEditor { kVdPropNone = 0, kVdPropEdit = 1, kVdPropList = 2, kVdPropButton = 3 };

class CPropWnd : public vdPropSink {
 public:
  static constexpr int kMaxRows = 50;
  static CPropWnd& Get();
  CPropWnd();
  ~CPropWnd() override;

  // --- rows (1, or 0 when 50 rows exist or no row matches)
  int AddHeaderRow(int label_id);
  int AddRow(int id, const char* label, const char* value, bool read_only);
  int AddRowTextId(int id, int label_id, const char* value, bool read_only);
  int AddRowIntId(int id, int label_id, double value, bool read_only);
  int AddRowDoubleId(int id, int label_id, double value, bool read_only);
  int SetRowText(int id, const char* text, const bool* read_only);
  int SetRowInt(int id, double value, const bool* read_only);
  int SetRowDouble(int id, double value, const bool* read_only);
  int SetRowReadOnly(int id, bool read_only);
  // The row a given id addresses: built-in rows by their id, host rows by the id
  // without their group's base. Header rows are never found.
  vdPropRow* Find(int id);
  void ClearRows();
  const std::vector<vdPropRow>& rows() const { return m_rows; }

  // --- the property sink the entities fill
  void AddHeader(int label_id) override { AddHeaderRow(label_id); }
  void AddRowDouble(int row, int label_id, double value, bool read_only) override {
    AddRowDoubleId(row, label_id, value, read_only);
  }
  void AddRowInt(int row, int label_id, int64_t value, bool read_only) override {
    AddRowIntId(row, label_id, double(value), read_only);
  }
  void AddTextRow(int row, int label_id, const char* text, bool read_only) override {
    AddRowTextId(row, label_id, text, read_only);
  }
  void AddRowLabelText(int row, const char* label, const char* text, bool read_only) override {
    AddRow(row, label, text, read_only);
  }
  void SetRowDouble(int row, double value) override { SetRowDouble(row, value, nullptr); }
  void SetRowInt(int row, int64_t value) override { SetRowInt(row, double(value), nullptr); }
  void SetRowText(int row, const char* text) override { SetRowText(row, text, nullptr); }
  void SetRowMode(int row, bool read_only) override { SetRowReadOnly(row, read_only); }

  // --- linking and refreshing
  // Links the drawing (and installs the window as the property sink), then refreshes.
  void Attach(CDwgEdit* d, HWND wnd);
  // Forgets the drawing; the rows are emptied.
  void Detach();
  CDwgEdit* drawing() const { return m_dwg; }
  // While nonzero, refreshing does nothing; returns the previous lock.
  int SetLock(int lock);
  void Refresh();
  // The selection of the drawing changed: the rows are refilled before they are
  // next shown (a rectangle may select thousands of entities one by one).
  void SelectionChanged(CDwgEdit* d);
  // Counts every refill and applied edit, so that a host drawing the rows knows
  // when to take them again.
  int revision() const { return m_revision; }
  std::string Caption() const;
  const std::string& summary() const { return m_summary; }

  // --- the current row and keyboard moves
  int current() const { return m_current; }
  int top() const { return m_top; }
  void SetVisibleRows(int n) { m_visible = n > 0 ? n : 1; }
  // Clamps to the rows; the top row follows so that the current one stays visible.
  void MoveTo(int row);
  // Without an editor: Enter starts editing the current row; Up, Down, Page Up,
  // Page Down, Home and End move. With an editor open: Enter commits and stays,
  // Esc closes without commit, Tab and Down commit and move down, Up commits and
  // moves up. Virtual key codes; true when handled.
  bool OnKey(int key);
  // Opens the in-place editor of the current row (none for a read-only row, a
  // header or a row without an editor); true when one is open.
  bool BeginEdit();
  // Closes the editor; with commit, an edit box's text is applied first.
  void EndEdit(bool commit);
  // The row whose editor is open (-1 none) and the text being edited.
  int editing() const { return m_editing; }
  void SetEditText(const char* text);

  // --- values and edits of a row (by index)
  std::string DisplayText(const vdPropRow& r) const;
  static int EditorOf(const vdPropRow& r);
  // The entries of a list row and the selected one (-1 none).
  std::vector<std::string> ListEntries(const vdPropRow& r, int* selected) const;
  // Applies a list choice; 1 when the drawing took it (the row then shows it).
  int OnListPick(int index, int entry);
  // Applies the text of an edit box.
  int Commit(int index, const char* text);
  // Runs a button row's action.
  int OnButton(int index);

  // --- the host's property boxes: combo boxes of CadCboxCreate (101 layer,
  // 102 colour, 103 linetype, 104 lineweight, 105 dimension style) that mirror
  // the first row of their kind. Each refresh fills them (emptied without a
  // drawing; a box whose kind has no row keeps its content).
  void FillHostBoxes();
  // The host chose an item of a box: its value goes to the row of that kind
  // (a layer, linetype or dimension style only when the record exists), the
  // focus back to the drawing's window. 1 when the drawing took it.
  int HostBoxChosen(int box_id);

  // --- the window the host draws in its own frame loop
  // Opens the window on the drawing (command 306 when the host draws it).
  void Open(CDwgEdit* d, HWND wnd);
  void Close();
  bool open() const { return m_open; }
  // The rows as a form (one field per row, kept until the next refill), or null
  // while the window is closed; a changed list, colour or check field ends its
  // edit at once, an edit box when the host hands its id back.
  CadDlgForm* HostForm(int* revision);
  // Applies the form field the host changed (or the button it pressed); 1 when
  // the drawing took the value.
  int HostApply(int field_id);
  // Whether the host draws the window itself (else command 306 asks a modal form).
  static void SetHostDrawn(bool on);
  static bool HostDrawn();

 private:
  int Apply(int index, const std::string& text);
  void Changed() { ++m_revision; }
  std::vector<vdPropRow> m_rows;
  CDwgEdit* m_dwg = nullptr;
  HWND m_wnd = nullptr;
  int m_lock = 0;
  int m_current = 0, m_top = 0, m_visible = 16;
  int m_editing = -1;
  std::string m_edit_text;
  bool m_stale = false, m_open = false;
  int m_revision = 0;
  std::string m_summary;
  std::unique_ptr<vdDlgForm> m_form;
  int m_form_revision = -1;
};

// The file filter of a raster path row: the host's raster entry (text 41) with
// GeoTIFF, then the host's all-files entry (texts 42 and 48).
std::string vdRasterFileFilter();
// The drawing's own rows: current settings, the view, the extents.
void vdShowDrawingProps(CDwgEdit* d, vdPropSink* sink);
// Applies an edited row: ids from 200 to the selected entities, lower ids to the
// drawing's current settings. 1 when applied.
int vdPropSetProp(CDwgEdit* d, HWND wnd, int id, const char* text);
// Opens the properties of the current selection as a dialog through the host;
// OK and Apply send the changed rows back. Nonzero when something was applied.
int vdPropWndShow(CDwgEdit* d, HWND wnd);
// Command 306: the window the host draws beside the drawing when it draws one,
// else the modal form.
void vdEntPropWnd(CDwgEdit* d, HWND wnd);
// The properties window's part in the drawing's life: its selection changed, it
// is being read from a file (suspended), it is going away (forgotten).
void vdPropWndSelectionChanged(CDwgEdit* d);
void vdPropWndDrawingGone(CDwgEdit* d);
class vdPropWndSuspend {
 public:
  explicit vdPropWndSuspend(CDwgEdit* d);
  ~vdPropWndSuspend();
  vdPropWndSuspend(const vdPropWndSuspend&) = delete;
  vdPropWndSuspend& operator=(const vdPropWndSuspend&) = delete;

 private:
  CDwgEdit* m_dwg;
  int m_previous;
};
