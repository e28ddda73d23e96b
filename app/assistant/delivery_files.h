#pragma once
// The files of a satellite delivery that the sensor library window offers: the
// documents for the learning of a format (with their first tick marks under
// the sending limits) and the metadata files of a delivery sample for the
// maker.
#include <filesystem>
#include <string>
#include <vector>

#include "app/assistant/learn_format.h"

namespace lumetra {

// The files that describe a scene, as the assistant reads them: found by name
// beside the image (origin 0), by content in its folder (origin 1) and by
// extension in its folder, the folder above and that one's metadata folders
// (origin 2; the level above that gives its PDF and HTML documents), at most
// maxFiles. A PDF larger than documentMax is not ticked, nor a file that would
// take the ticked bytes (text counted up to textCut) above totalMax. Images,
// previews and archives are never listed.
std::vector<DeliveryDocument> CollectDeliveryDocuments(const std::filesystem::path& scene,
                                                       const DeliveryLimits& limits = {});

// The documents of the folder that holds the scene for a delivery sample: the
// 40 smallest, all ticked, origin 0; images, archives, previews and files that
// are empty or larger than 20 MiB are left out.
std::vector<DeliveryDocument> CollectSampleFiles(const std::filesystem::path& scene);

}  // namespace lumetra
