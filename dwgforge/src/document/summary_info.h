// The drawing properties a DWG file keeps beside its objects: the texts a user sees
// among a file's properties and the custom name/value pairs.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace dwgforge {

struct SummaryInfo {
  std::string title;
  std::string subject;
  std::string author;
  std::string keywords;
  std::string comments;
  std::string last_saved_by;
  std::string revision_number;
  std::string hyperlink_base;
  std::vector<std::pair<std::string, std::string>> custom_properties;  // at most 256

  bool operator==(const SummaryInfo&) const = default;
};

}  // namespace dwgforge
