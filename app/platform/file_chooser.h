#pragma once
// The desktop's file chooser, run as its own program ("zenity --file-selection"
// or whatever LUMETRA_FILE_CHOOSER names) with an argument vector. Text is
// UTF-8; the chosen paths are the program's output bytes, unchanged.
#include <string>
#include <vector>

enum class FileChooserMode { Open, OpenMultiple, Save, Folder };

struct FileChooserFilter {
  std::string label;     // "Images (*.tif)"
  std::string patterns;  // "*.tif;*.tiff": ';'-separated; "*.*" means every file
};

struct FileChooserRequest {
  FileChooserMode mode = FileChooserMode::Open;
  std::string title;  // empty: the chooser's own title
  std::vector<FileChooserFilter> filters;  // the first one is selected at the start
  // Where the chooser starts: a folder followed by '/', a file name, or a
  // folder and a file name; empty leaves it to the chooser.
  std::string startPath;
  unsigned long parentWindow = 0;  // X11 window the chooser stays above; 0: none
};

struct FileChooserAnswer {
  enum class Status { Chosen, Cancelled, Failed };
  Status status = Status::Failed;
  std::vector<std::string> paths;  // Chosen: one path, or one or more in OpenMultiple
  std::string error;               // Failed: why
};

// $LUMETRA_FILE_CHOOSER when set and not empty, else "zenity".
std::string FileChooserProgram();

// The arguments after the program name.
std::vector<std::string> FileChooserArguments(const FileChooserRequest& request);

// "*.tif;*.TIFF" -> "*.[tT][iI][fF] *.[tT][iI][fF][fF]": the chooser's patterns are
// case-sensitive, ours are not. "*.*" becomes "*".
std::string ChooserPatterns(const std::string& patterns);

// Runs the chooser and waits for it. Exit 0 with output: Chosen; a non-zero exit
// without output: Cancelled; a program that cannot start or fails otherwise: Failed.
FileChooserAnswer RunFileChooser(const FileChooserRequest& request);
