#pragma once
// Applying the companion program's computed georeferencing to the project: the
// active orientation's block is transformed into the target system and written
// as a new active orientation "georef" with its dataset.json; the previous
// orientation stays. The CAD drawing is not transformed.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace lumetra::pg {
struct PhotoBlock;
}

namespace lumetra::photoimport {

struct StereoProjectMetafile;

struct GeoreferenceOutcome {
  bool applied = false;
  std::string code;    // "" or a failure code, shown through "lmtr.georef.err." + code
  std::string detail;
  std::string orientation;
  std::string previousOrientation;
  std::int32_t images = 0;
};

// `by`: who applies it (the operator's user name, may be empty).
GeoreferenceOutcome ApplyProjectGeoreference(const std::filesystem::path& project, const std::string& by);

// Transforms the block in place; on false the block is untouched and code and
// detail say why.
bool ApplyGeoreferenceToBlock(pg::PhotoBlock& block, const StereoProjectMetafile& metafile,
                              std::string* code = nullptr, std::string* detail = nullptr);

// "EPSG:<integer>" (exactly this case); nothing for any other text.
std::optional<std::int32_t> ParseEpsgCode(const std::string& text);

}  // namespace lumetra::photoimport
