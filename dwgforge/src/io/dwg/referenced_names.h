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

// Groups, extended records and image definitions that the read kept as their pairs
// become typed records; each group takes the name of the dictionary entry that lists
// it, each extended record the name of its entry, and each image without a file path
// the file name of its definition (a definition with none changes nothing).
void copy_referenced_names(CadDocument& doc);

// Every BLOCK entity named by a block record takes that record's name and base point.
void take_block_entities_from_records(CadDocument& doc);

}  // namespace dwgforge::io::dwg
