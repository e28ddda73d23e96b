#pragma once
// Small text helpers shared by the shell's files.
#include <filesystem>
#include <string>

#include "app/foundation/paths.h"

namespace lumetra {

using ::PathText;

}  // namespace lumetra
