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

// The scene's own files (origin 0), the small text files beside it (origin 1)
// and the documents of the delivery folder (origin 2), at most maxFiles; a PDF
// larger than documentMax is not ticked, nor a file that would take the ticked
// bytes (text counted up to textCut) above totalMax. Images and previews are
// never listed.
std::vector<DeliveryDocument> CollectDeliveryDocuments(const std::filesystem::path& scene,
                                                       const DeliveryLimits& limits = {});

// The delivery's metadata files beside the scene, all ticked, origin 0; images,
// previews and files that are empty or larger than 20 MiB are left out.
std::vector<DeliveryDocument> CollectSampleFiles(const std::filesystem::path& scene);

// The kind of a delivery file by its extension: 0 PDF, 2 XML, 3 HTML, 1 other.
std::int32_t DeliveryKindOf(const std::filesystem::path& file);

// A recognition line without the user's paths and the delivery's file names.
std::string AnonymizeReportLine(const std::string& line);

}  // namespace lumetra
