/*
 * Keeps one process-wide observer pointer and forwards each note to it; with none set, the notes
 * do nothing and the rows request answers false.
 */
#include "editor/drawing_observer.h"

namespace {
vdDrawingObserver*& Observer() {
  static vdDrawingObserver* observer = nullptr;
  return observer;
}
}  // namespace

void vdSetDrawingObserver(vdDrawingObserver* observer) { Observer() = observer; }

void vdNoteDrawingFocused(CDwgEdit* d, HWND wnd) {
  if (vdDrawingObserver* o = Observer()) o->DrawingFocused(d, wnd);
}

void vdNoteSelectionChanged(CDwgEdit* d) {
  if (vdDrawingObserver* o = Observer()) o->SelectionChanged(d);
}

void vdNoteDrawingGone(CDwgEdit* d) {
  if (vdDrawingObserver* o = Observer()) o->DrawingGone(d);
}

bool vdNoteShowDrawingRows(CDwgEdit* d, HWND wnd) {
  vdDrawingObserver* o = Observer();
  return o && o->ShowDrawingRows(d, wnd);
}

// The pointer is read once, so Begin and End reach the same object; that object must outlive this
// guard.
vdDrawingReading::vdDrawingReading(CDwgEdit* d) : m_observer(Observer()), m_dwg(d) {
  if (m_observer) m_previous = m_observer->BeginReading(d);
}

vdDrawingReading::~vdDrawingReading() {
  if (m_observer) m_observer->EndReading(m_dwg, m_previous);
}
