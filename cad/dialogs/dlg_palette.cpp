/*
 * Edits the program's colour table in place through a dialog that lists each colour with a sample,
 * its value and its name. The dialog loops: it builds the form from the table, stores the edited
 * name and colour, then acts on the answer by showing another entry, loading a palette file or
 * saving one. Palette files are looked for and written in the module's folder, and the name of the
 * loaded one is remembered between openings. There is no undo, so edits stay however the dialog is
 * closed.
 */
#include "dialogs/dlg_palette.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "dialogs/dlg_frame.h"
#include "editor/dwg_edit.h"
#include "db/file_utils.h"
#include "render/color_table.h"

namespace fs = std::filesystem;

namespace {

// The file chosen last (empty: the built-in palette), kept between openings.
std::string& CurrentFile() {
  static std::string file;
  return file;
}

// The index is padded to three places so that the columns line up, and a colour without a name
// gets an empty last column. Text beyond the buffer is cut off.
std::string EntryRow(int index) {
  const char* name = vdGetColorName(unsigned(index));
  char row[80];
  std::snprintf(row, sizeof row, "%3d  %s  %s", index, vdDlgRgbText(vdGetColorRGB(unsigned(index))).c_str(),
                name ? name : "");
  return row;
}

}  // namespace

// Returns one tall picture with the samples of all entries stacked, each h rows high.
std::vector<uint32_t> vdPaletteRowSwatches() {
  constexpr int w = kVdPaletteSwatchWidth, h = kVdPaletteSwatchHeight;
  std::vector<uint32_t> px(size_t(w) * h * kVdColorCount, 0x00FFFFFFu);  // the row shows through
  for (int i = 0; i < kVdColorCount; ++i) {
    const uint32_t rgb = vdGetColorRGB(unsigned(i));
    // The table keeps red in the lowest byte while the picture wants it above green and blue, so
    // 0x332211 becomes 0xFF112233. The top byte makes the pixel opaque, unlike the background.
    const uint32_t fill = 0xFF000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    uint32_t* sample = px.data() + size_t(i) * w * h;
    // From 1 to 18 pixels right of the row's left edge, 2 pixels inside its top
    // and bottom, outlined in black.
    for (int y = 2; y <= h - 3; ++y)
      for (int x = 1; x <= w - 1; ++x)
        sample[size_t(y) * w + x] = y == 2 || y == h - 3 || x == 1 || x == w - 1 ? 0xFF000000u : fill;
  }
  return px;
}

std::vector<std::string> vdPaletteFiles(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // Errors go to ec instead of being thrown, so a folder that cannot be read gives an empty list.
  // The list stops at 500 names, and they come in the order the directory yields them.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end && names.size() < 500; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The length test rules out a file named just ".vcp"; the case of the extension does not
    // matter.
    if (name.size() > 4 && lumetra::base::EqualsIgnoreCaseAscii(name.substr(name.size() - 4), ".vcp") &&
        it->is_regular_file(ec))
      names.push_back(name);
  }
  return names;
}

int vdDlgPalette(CDwgEdit* d, HWND wnd) {
  const std::string folder = vdGetModulePath();
  const std::vector<std::string> files = vdPaletteFiles(folder);
  std::vector<std::string> items{"<<< default >>>"};
  items.insert(items.end(), files.begin(), files.end());
  int file = 0;
  // Row 0 of the choice is the built-in palette, so file i stands in row i + 1.
  for (size_t i = 0; i < files.size(); ++i)
    if (lumetra::base::EqualsIgnoreCaseAscii(files[i], CurrentFile())) file = int(i) + 1;
  int entry = 0;
  for (;;) {
    std::vector<std::string> rows;
    for (int i = 0; i < kVdColorCount; ++i) rows.push_back(EntryRow(i));
    // Also the reference for the edit below: the colour is written back only if the typed one
    // differs from it.
    const uint32_t rgb = vdGetColorRGB(unsigned(entry));
    vdDlgForm f(1960, vdDlgLabel(3521, "Palette"));
    f.Choice(102, vdDlgLabel(3522, "Palette file"), items, file).flags |= CAD_DLG_NOTIFY;
    CadDlgField& list = f.List(104, vdDlgLabel(3523, "Entries"), rows, entry);
    list.flags |= CAD_DLG_NOTIFY;
    f.RowSamples(list, vdPaletteRowSwatches(), kVdPaletteSwatchWidth, kVdPaletteSwatchHeight);
    if (list.pixels) list.flags |= CAD_DLG_ROW_PICTURES;
    f.Separator(vdDlgLabel(3524, "Entry"));
    f.Label(107, vdDlgLabel(3525, "Index") + ": " + std::to_string(entry));
    vdDlgSwatch(f, 108, entry);
    // Red, green and blue each beside its own label.
    const struct {
      int id, label;
      const char* fallback;
      // Red is the low byte, so 0x332211 shows as 17, 34 and 51.
      uint32_t value;
    } channels[] = {{110, 3526, "Red", rgb & 0xFF}, {112, 3527, "Green", (rgb >> 8) & 0xFF},
                    {114, 3528, "Blue", (rgb >> 16) & 0xFF}};
    for (const auto& c : channels)
      f.Label(c.id, vdDlgLabel(c.label, c.fallback) + ": " + std::to_string(c.value)).flags |=
          c.id == 110 ? 0 : CAD_DLG_SAME_LINE;
    const char* name = vdGetColorName(unsigned(entry));
    f.Text(116, vdDlgLabel(3529, "Name"), name ? name : "");
    // The colour typed as #rrggbb in place of the desktop's colour chooser.
    f.Text(121, vdDlgLabel(3531, "Colour"), vdDlgRgbText(rgb));
    f.Button(119, vdDlgLabel(3530, "Save..."));
    f.Button(120, vdDlgLabel(3007, "Close"), CAD_DLG_SAME_LINE);
    const int answer = vdDlgAsk(d, wnd, f);
    // The shown entry's name and colour are taken whatever ended the form.
    vdSetColorName(unsigned(entry), vdDlgCut(f.TextOf(116), 31).c_str());
    uint32_t typed = 0;
    if (vdDlgParseRgb(f.TextOf(121), &typed) && typed != rgb) vdSetColorRGB(unsigned(entry), typed);
    // Comes after the edits are stored, because the fields belong to the entry shown until now;
    // moving on first would write them to the newly chosen one.
    if (answer == 104) {
      const int row = f.ValueOf(104, entry);
      if (row >= 0 && row < kVdColorCount) entry = row;
    } else if (answer == 102) {
      const int chosen = f.ValueOf(102, file);
      // Row 0 brings the built-in colours back. For a file, the remembered name and the row change
      // only if loading succeeds, so after a failure the form shows the former choice again.
      if (chosen == 0) {
        vdLoadColors(nullptr);
        CurrentFile().clear();
        file = 0, entry = 0;
      } else if (chosen > 0 && chosen < int(items.size()) &&
                 vdLoadColors((folder + "/" + items[size_t(chosen)]).c_str())) {
        CurrentFile() = items[size_t(chosen)];
        file = chosen, entry = 0;
      }
      vdDlgRegen(d, wnd);
    } else if (answer == 119) {
      // With the built-in palette there is no file to write back to, so a fixed name is used. The
      // choice list was read at opening, so a file created here is listed from the next opening
      // on.
      const std::string target = CurrentFile().empty() ? "noname.vcp" : CurrentFile();
      if (vdDlgAskYesNo(d, vdDlgFill(vdDlgLabel(3532, "Save the palette as %s?"), target)))
        vdSaveColors((folder + "/" + target).c_str());
    } else {
      // Close, OK, Cancel or the window closed: the palette stays as edited.
      vdDlgRegen(d, wnd);
      return 1;
    }
  }
}
