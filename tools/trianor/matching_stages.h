// The stages of a run that this area provides (features, candidate pairs,
// matching, tracks, orientation), set into the driver's stage table.
#pragma once

namespace lumetra::at {

struct AtStages;

void AddMatchingStages(AtStages& stages);

}  // namespace lumetra::at
