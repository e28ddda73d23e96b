#pragma once
// The desktop's trash (the freedesktop.org trash of the user's home): a file or
// folder moved there can be put back from the file manager. Linux stands in for
// the recycle bin of other systems.
#include <filesystem>
#include <string>

namespace lumetra::platform {

// "$XDG_DATA_HOME/Trash", else "~/.local/share/Trash"; empty without either.
std::filesystem::path HomeTrashFolder();

// Moves the path into the home trash with its ".trashinfo" record (the
// original path and the deletion time), under a name not yet used there.
// False with the reason when the trash cannot be made, the path does not exist
// or lies on another file system than the trash (nothing is copied or removed
// then). A failed move leaves no record behind.
bool MoveToTrash(const std::filesystem::path& path, std::string* error);

}  // namespace lumetra::platform
