// A surface model among the dense products: its product's name and its dsm.tif.
#pragma once

#include <filesystem>
#include <string>

namespace lumetra {

struct DsmLayer {
  std::string name;
  std::filesystem::path path;
};

}  // namespace lumetra
