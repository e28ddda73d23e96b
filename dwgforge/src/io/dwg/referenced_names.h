// Names and paths that a DWG keeps only in the records an object is listed by or
// refers to, copied into the object after a read, as a DXF read has them: the names
// of groups and extended records (their dictionary entries), the file paths of images
// (their definitions), and the names and base points of BLOCK entities (their block
// records).
#pragma once

namespace dwgforge {
class CadDocument;
}

namespace dwgforge::io::dwg {

// Groups that the read kept as their pairs become typed records, and each takes the
// name of the dictionary entry that lists it; typed extended records take the names of
// their entries (those kept as pairs carry none); each image without a file path takes
// the file name of its definition, typed or kept as pairs (an empty one changes nothing).
void copy_referenced_names(CadDocument& doc);

// Every BLOCK entity named by a block record takes that record's name and base point.
void take_block_entities_from_records(CadDocument& doc);

}  // namespace dwgforge::io::dwg
