#pragma once
// Hands a file or web address to the desktop's opener (xdg-open), as the
// argument of a program, never through a shell; it does not wait for the
// page or document to appear.
#include <string>

// True when the opener took the target (it exited 0, or it still runs the
// program that shows it). False with the reason for the operator, naming the
// target, when nothing opens it here (no opener, no browser or viewer for the
// kind of file) or the opener could not be started.
bool OpenWithDesktop(const std::string& target, std::string* error);
