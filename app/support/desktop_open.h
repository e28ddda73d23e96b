#pragma once
// Hands a file or web address to the desktop's opener (xdg-open), as the
// argument of a program, never through a shell; it does not wait for the
// page or document to appear.
#include <string>

// false with the reason when the opener could not be started.
bool OpenWithDesktop(const std::string& target, std::string* error);
