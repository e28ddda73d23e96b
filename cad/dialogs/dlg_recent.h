// The recent files dialog: the list with the chosen file's date, size and path.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int kVdDlgRecent = 27902;
// The preview box of the dialog, in pixels.
constexpr int kVdRecentPreviewWidth = 160, kVdRecentPreviewHeight = 120;

// The list the host keeps, most recent first (at most 100 paths, each kept
// whole), with the file it is kept in and the entry chosen last.
const std::vector<std::string>& vdRecentPaths();
// Puts a path first: an entry naming it (in any letter case) moves up, else the
// oldest of a full list is dropped. The chosen entry becomes the first. 1.
int vdRecentAdd(const char* path);
// Empties the list and reads it from the list file, which it remembers: one
// path per line, skipping files that no longer exist and repeats in another
// letter case. 0 when the file cannot be opened (the list stays empty).
int vdRecentLoad(const char* listFile);
// Writes the list to the remembered list file, one path per line; 0 when it
// cannot be written.
int vdRecentSave();
// The entry chosen last in the dialog (the first after an addition), its path
// and its file name with extension; 0 and empty texts for an empty list.
int vdRecentCurrent();
std::string vdRecentCurrentPath();
std::string vdRecentCurrentName();
// 1 with the chosen path (OK), a browsed path (105) or an empty path (106); 0
// for an empty list or Cancel. With an option, the dialog shows it as a check
// box (checked when *option is not 0) and gives its state back on OK (0 or 1).
int vdRecentDialog(void* owner, std::string* path, int* option);
// "dd/mm/yyyy  hhhmmmin" and "%.1f Kb" of a file (zeros when it is missing).
std::string vdRecentFileDate(const std::string& path);
std::string vdRecentFileSize(const std::string& path);
// The preview picture stored in the drawing file, fitted into a box of width x
// height pixels (0xAARRGGBB, rows top down) and centred, keeping its shape; the
// box stays in the button-face colour where the picture does not reach, and
// wholly without a picture.
std::vector<uint32_t> vdRecentPreview(const std::string& path, int width, int height);
