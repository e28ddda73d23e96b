// Writer of bundle_view.bin, the binary summary of an adjusted block that the
// main program reads back with pg::ReadBundleView.
#pragma once

#include <filesystem>
#include <string>

namespace lumetra::pg {
struct BundleView;
}

namespace lumetra::at {

struct AtStages;

// Writes `view` to `path` (through a temporary file renamed into place). False
// with *error (when not null): "cannot create the file: <reason>", "write
// error: <reason>" (the system's reason), or
// "too many images", "too many tie points", "too many ground points" when a
// list exceeds what readers accept. Names longer than 65536 bytes are cut.
bool WriteBundleView(const std::filesystem::path& path, const pg::BundleView& view, std::string* error);

// Installs WriteBundleView as the run's bundle view writer.
void AddBundleViewWriter(AtStages& stages);

}  // namespace lumetra::at
