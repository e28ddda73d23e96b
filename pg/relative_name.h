// Names that other programs' files give for files inside a folder.
#pragma once

#include <string>

namespace lumetra::importers {

// True when a name taken from a delivery stays inside the folder it is joined
// to: not empty, relative (no leading separator or drive letter) and without
// ".." components ("/" and "\" both separate).
bool StaysInsideFolder(const std::string& relativeName);

}  // namespace lumetra::importers
