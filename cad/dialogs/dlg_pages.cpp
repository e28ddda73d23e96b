// The page manager (names, paper sizes and orientation of the drawing's pages,
// new, delete, current; Cancel puts the pages table back as it was) and the
// page selection dialog.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "db/styles.h"
#include "db/table.h"
#include "db/engine_context.h"
#include "dialogs/dlg_frame.h"
#include "dialogs/dlg_pages.h"
#include "editor/dwg_edit.h"
#include "editor/edit_view.h"

// The position in this table matters as much as the code: it is the row of the size list and the
// offset of the label number, so Letter, code 31, is row 22 with label 29643. Inserting or
// reordering entries shifts both, and the loops below count on 32 entries.
const vdPaperChoice kVdPaperSizes[32] = {
    {0, "None"}, {1, "A0"}, {2, "A1"}, {3, "A2"}, {4, "A3"}, {5, "A4"}, {6, "A5"}, {7, "A6"}, {11, "B0"},
    {12, "B1"}, {13, "B2"}, {14, "B3"}, {15, "B4"}, {16, "B5"}, {17, "B6"}, {21, "C0"}, {22, "C1"},
    {23, "C2"}, {24, "C3"}, {25, "C4"}, {26, "C5"}, {27, "C6"}, {31, "Letter"}, {32, "Tabloid"},
    {33, "ANSI C"}, {34, "ANSI D"}, {35, "ANSI E"}, {36, "Letter small"}, {37, "Legal"}, {38, "Executive"},
    {39, "Ledger"}, {255, "User size"},
};

namespace {

// Turns a paper code into its list row, for example code 11 into row 8; -1 means that the table
// has no such code.
int SizeRow(int code) {
  for (int i = 0; i < 32; ++i)
    if (kVdPaperSizes[i].code == code) return i;
  return -1;
}

// Deleted records stay linked in the table and are skipped here. The pointers still belong to the
// table, and their order is that of the list rows, so a picked row indexes this vector directly.
std::vector<CPage*> LivePages(const CDwgEdit* d) {
  std::vector<CPage*> out;
  for (CTableRec* r = d->pages()->First(); r; r = CTable::Next(r))
    if (!r->IsDeleted()) out.push_back(static_cast<CPage*>(r));
  return out;
}

}  // namespace

void vdPageTakeSize(CPage* p, int row) {
  if (!p || p->IsStandard() || row < 0 || row >= 32) return;
  const vdPaperChoice& s = kVdPaperSizes[row];
  // Read before SetPaper replaces the paper data, so that a landscape page stays landscape under
  // its new size.
  const bool landscape = p->GetOrient() == 2;
  if (s.code == 255) {
    p->SetPaper(255, 0, 1, 1);
  } else if (s.code == 0) {
    p->SetPaper(0, 0, 0, 0);
  } else {
    p->SetPaper(s.code, landscape ? 2 : 1, 0, 0);
  }
}

int vdDlgPages(CDwgEdit* d, HWND wnd) {
  // The table as it was, for Cancel.
  std::vector<std::unique_ptr<CPage>> saved;
  // Deleted records are copied too, so that Cancel can rebuild the whole table and not just the
  // pages listed.
  for (CTableRec* r = d->pages()->First(); r; r = CTable::Next(r))
    saved.push_back(std::make_unique<CPage>(*static_cast<CPage*>(r)));
  // Kept as an id because Cancel replaces the page objects by their copies, where a pointer to the
  // old page would be of no use.
  const uint32_t openCurrent = d->cur_page_id;
  CPage* shown = d->GetCurPage();
  int shownSize = -1;  // the paper size row shown, kept when the page's code has none
  int answer = kVdDlgCancel;
  for (;;) {
    const std::vector<CPage*> pages = LivePages(d);
    int row = -1;
    const std::vector<std::string> names = vdDlgNames(pages, shown, &row);
    // A page that is not among the live ones is dropped here, and the form then leaves out the
    // fields of the selected page.
    if (row < 0) shown = nullptr;
    vdDlgForm f(1923, vdDlgLabel(5101, "Pages"));
    const CPage* cur = d->GetCurPage();
    f.Label(102, vdDlgLabel(5102, "Current page: ") + (cur ? cur->GetName() : ""));
    f.List(101, "", names, row).flags |= CAD_DLG_NOTIFY;
    if (shown) {
      const bool model = shown->IsStandard() != 0;
      const int ro = model ? CAD_DLG_READONLY : 0;
      // A finished edit of the name, the width or the height comes back at once:
      // the list shows the new name, a typed size turns the page's code into
      // the user size.
      f.Separator(vdDlgLabel(5106, "Selected page"));
      f.Text(103, vdDlgLabel(5107, "Name"), shown->GetName(), model ? CAD_DLG_READONLY : CAD_DLG_COMMIT);
      std::vector<std::string> sizes;
      for (int i = 0; i < 32; ++i) sizes.push_back(vdDlgLabel(29621 + i, kVdPaperSizes[i].name));
      // A code found in the table always decides the row. A code without one leaves the row shown
      // before, or takes row 0 if there was none, and the later comparison with shownSize then
      // sees no choice by the user.
      if (SizeRow(shown->m_code) >= 0 || shownSize < 0) shownSize = std::max(0, SizeRow(shown->m_code));
      f.Choice(104, vdDlgLabel(5108, "Paper size"), sizes, shownSize).flags |= CAD_DLG_NOTIFY | ro;
      // Width and height accept typing only while the page has the user size, code 255.
      const int userRo = model || shown->m_code != 255 ? CAD_DLG_READONLY : CAD_DLG_COMMIT;
      f.Text(105, vdDlgLabel(5109, "Width (mm)"), std::to_string(shown->m_width), userRo);
      f.Text(106, vdDlgLabel(5110, "Height (mm)"), std::to_string(shown->m_height), CAD_DLG_SAME_LINE | userRo);
      const int orientRo = model || shown->m_code == 0 || shown->m_code == 255 ? CAD_DLG_READONLY : 0;
      f.Choice(107, vdDlgLabel(5113, "Orientation"), {vdDlgLabel(5111, "Portrait"), vdDlgLabel(5112, "Landscape")},
               shown->IsPortrait() ? 0 : 1)
          .flags |= CAD_DLG_NOTIFY | orientRo;
    }
    f.Separator();
    f.Button(121, vdDlgLabel(5103, "New"));
    f.Button(122, vdDlgLabel(5104, "Delete"), CAD_DLG_SAME_LINE);
    f.Button(123, vdDlgLabel(5105, "Set current"), CAD_DLG_SAME_LINE);
    answer = vdDlgAsk(d, wnd, f);
    // Leaves before any field is read, so what was typed in a cancelled form is not applied.
    if (answer < 0 || answer == kVdDlgClosed || answer == kVdDlgCancel) break;
    // The fields are taken before the button is acted on, so New copies the size just chosen and a
    // renamed page is already in place for the other actions. An empty name is ignored.
    if (shown && !shown->IsStandard()) {
      const std::string name = vdDlgCut(f.TextOf(103), 128);
      if (!name.empty() && name != shown->GetName()) shown->SetName(name.c_str());
      const int size = f.ValueOf(104, -1);
      // Only a size the user chose: a code of no row keeps its size.
      if (size >= 0 && size != shownSize) {
        vdPageTakeSize(shown, size);
      } else {
        // A width or height typed (within 1..999999) makes the size a user size.
        int w = 0, h = 0;
        // At most 7 characters are read, which keeps the number below ten million and within an
        // int. Text without a leading number changes nothing, and an unchanged value is not
        // written back.
        if (std::sscanf(f.TextOf(105).substr(0, 7).c_str(), "%d", &w) == 1 && uint32_t(w) != shown->m_width)
          shown->PutWidth(uint32_t(w));
        if (std::sscanf(f.TextOf(106).substr(0, 7).c_str(), "%d", &h) == 1 && uint32_t(h) != shown->m_height)
          shown->PutHeight(uint32_t(h));
        const int orient = f.ValueOf(107, -1);
        // Row 0 is portrait and is passed to PutOrient as 1, landscape as 0. The codes 0 and 255
        // are left out here just as their field is read-only in the form.
        if (shown->m_code != 0 && shown->m_code != 255 && (orient == 0 || orient == 1))
          shown->PutOrient(orient == 0 ? 1 : 0);
      }
    }
    if (answer == kVdDlgOk) break;
    if (answer == 101) {
      const int picked = f.ValueOf(101, -1);
      // The row refers to the snapshot the list was filled from, which is still valid because no
      // page has been added or deleted since.
      if (picked >= 0 && picked < int(pages.size())) shown = pages[size_t(picked)];
      else vdDlgWarn(d, vdDlgLabel(50008, "The page cannot be found."));
      if (f.DoubleClicked(101) && shown) d->SetCurPage(shown);  // a double click also makes it current
    } else if (answer == 123 && shown) {
      d->SetCurPage(shown);
    } else if (answer == 121) {
      // The page is created under a temporary name and renamed once a free one is found. If a page
      // called "new" exists already, the button does nothing.
      if (!d->pages()->GetByName("new")) {
        CPage* made = d->AddPage(0);
        made->SetName("new");
        if (!shown || shown->IsStandard()) {
          // With model space or nothing selected there is no paper to copy, so the page starts as
          // A4 (code 5) in landscape.
          made->SetPaper(5, 2, 0, 0);
        } else {
          // The dimensions are copied along with the code, so a user size carries its own width
          // and height over.
          made->m_code = shown->m_code, made->m_width = shown->m_width, made->m_height = shown->m_height;
        }
        const std::string name = vdDlgFreeName(d->pages(), "Page");
        if (!name.empty()) {
          made->SetName(name.c_str());
          d->SetCurPage(made);
          shown = made;
          vdRegen(d, nullptr, true);
        }
      }
    } else if (answer == 122 && shown) {
      if (d->DeletePage(shown->GetID())) {
        // The deleted page must not stay selected, so the dialog moves to the page that is current
        // now.
        shown = d->GetCurPage();
      } else if (vdEngine().last_error == 1) {
        vdDlgWarn(d, vdDlgLabel(1001, "The page does not exist."));
      } else if (vdEngine().last_error == 101) {
        vdDlgWarn(d, vdDlgLabel(1002, "The last page cannot be deleted."));
      } else if (vdEngine().last_error == 102) {
        vdDlgWarn(d, vdDlgLabel(1003, "The page is in use and cannot be deleted."));
      }
    }
  }
  if (answer == kVdDlgOk) {
    vdRegen(d, nullptr, true);
    vdInvalidate(d, wnd ? wnd : vdViewOf(d)->wnd);
    return 1;
  }
  // Cancel: the table as it was, with the page that was current.
  d->pages()->Clear();
  // Ownership passes from the saved copies to the table. From here on the pointers gathered in the
  // loop above are not used again; after OK the copies are simply freed with the vector.
  for (auto& p : saved) d->pages()->Add(p.release());
  // Finds the restored copy by its id. If it is missing or marked deleted, no page is made current
  // here.
  CPage* back = d->GetPageByID(openCurrent);
  if (back && !back->IsDeleted()) {
    d->pages()->SetCurrent(back);
    d->cur_page_id = 0;  // forces the view of the page to be applied again
    d->SetCurPage(back);
  }
  vdInvalidate(d, wnd ? wnd : vdViewOf(d)->wnd);
  return 0;
}

int vdDlgSelectPage(CDwgEdit* d, HWND wnd) {
  // Read once, since nothing in the loop below adds or removes pages.
  const std::vector<CPage*> pages = LivePages(d);
  std::vector<std::string> names;
  int row = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    names.push_back(pages[i]->GetName());
    if (pages[i] == d->GetCurPage()) row = int(i);
  }
  for (;;) {
    char caption[200];
    // Built anew on each round, so a single click on another row updates the position in the
    // caption, as in "Page <2/5>".
    std::snprintf(caption, sizeof caption, "%s <%d/%d>", vdDlgLabel(5151, "Page").c_str(), row + 1,
                  int(d->CountPages()));
    vdDlgForm f(1922, caption);
    f.List(101, "", names, row).flags |= CAD_DLG_NOTIFY;
    const int answer = vdDlgAsk(d, wnd, f);
    // Any answer but OK or a click in the list ends the dialog with the current page unchanged.
    if (answer != kVdDlgOk && answer != 101) return 0;
    const int picked = f.ValueOf(101, row);
    if (picked >= 0 && picked < int(pages.size())) row = picked;
    // A double click on a row is OK for that row.
    if (answer == kVdDlgOk || f.DoubleClicked(101)) {
      // With no pages there is no row to index; the dialog still returns 1.
      if (!pages.empty()) d->SetCurPageByID(pages[size_t(row)]->GetID());
      vdInvalidate(d, wnd ? wnd : vdViewOf(d)->wnd);
      return 1;
    }
  }
}
