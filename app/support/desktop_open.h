#pragma once
// Hands a file or web address to the desktop's opener (xdg-open), as the
// argument of a program, never through a shell; it does not wait for the
// page or document to appear.
#include <filesystem>
#include <string>

// True when the opener took the target (it exited 0, or it still runs the
// program that shows it). False with the reason for the operator, naming the
// target, when nothing opens it here (no opener, no browser or viewer for the
// kind of file) or the opener could not be started.
bool OpenWithDesktop(const std::string& target, std::string* error);

// "file://" and the path with every byte other than letters, digits, "-._~"
// and "/" percent-encoded (RFC 8089).
std::string FileUri(const std::filesystem::path& path);

// Shows the folder of a file with the file selected, through the desktop's
// file manager (org.freedesktop.FileManager1 on the session bus, called with
// gdbus); where none answers, the folder is opened with the desktop's opener.
// False when neither showed anything.
bool ShowFileInFolder(const std::filesystem::path& file, std::string* error);
