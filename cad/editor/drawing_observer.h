// What a window above the editor that follows one drawing hears of it: the
// drawing took the focus, its selection changed, it is being read from a file,
// it is going away, its rows are asked for. The editor and the tools tell the
// observer through the calls below; the properties window (dialogs/prop_wnd.h)
// installs itself when it is first used or the host says it draws it, so
// nothing under the dialogs names it.
#pragma once
#include "platform/win_types.h"

class CDwgEdit;

class vdDrawingObserver {
 public:
  virtual void DrawingFocused(CDwgEdit* d, HWND wnd) = 0;
  virtual void SelectionChanged(CDwgEdit* d) = 0;
  // While a drawing is read nothing is refreshed: Begin answers what End takes back.
  virtual int BeginReading(CDwgEdit* d) = 0;
  virtual void EndReading(CDwgEdit* d, int previous) = 0;
  virtual void DrawingGone(CDwgEdit* d) = 0;
  // The entity properties command: true when a window beside the drawing took it
  // and shows the drawing's rows (nothing need be picked first).
  virtual bool ShowDrawingRows(CDwgEdit* d, HWND wnd) = 0;

 protected:
  ~vdDrawingObserver() = default;
};

// The one observer (null: none, the calls below do nothing).
void vdSetDrawingObserver(vdDrawingObserver* observer);

void vdNoteDrawingFocused(CDwgEdit* d, HWND wnd);
void vdNoteSelectionChanged(CDwgEdit* d);
void vdNoteDrawingGone(CDwgEdit* d);
// False when there is no observer or it did not take the command.
bool vdNoteShowDrawingRows(CDwgEdit* d, HWND wnd);

// Holds the observer's refreshes while the drawing is read (an observer installed
// meanwhile hears of neither end).
class vdDrawingReading {
 public:
  explicit vdDrawingReading(CDwgEdit* d);
  ~vdDrawingReading();
  vdDrawingReading(const vdDrawingReading&) = delete;
  vdDrawingReading& operator=(const vdDrawingReading&) = delete;

 private:
  vdDrawingObserver* m_observer;
  CDwgEdit* m_dwg;
  int m_previous = 0;
};
