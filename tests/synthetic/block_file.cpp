#include "synthetic_project.h"

namespace lumetra::synthetic {

bool WriteSyntheticBlockFile(const SyntheticProject& project, std::string* error) {
  return project.block.Write(project.blockFile, error);
}

}  // namespace lumetra::synthetic
