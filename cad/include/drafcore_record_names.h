#pragma once
/* The names of the records every new drawing holds (the ByLayer, ByBlock and
   Continuous linetypes, the standard dimension, text and multiline styles, the
   model page). The engine takes them from its host's texts (CadSetString): a
   host sets them before its first drawing, or these records are named "?" and
   a look-up by name (CadGetLinetypeByName with "Continuous") finds none. */
#ifdef __cplusplus

namespace drafcore {

struct RecordName {
  int id;
  const char* name;
};

inline constexpr RecordName kStandardRecordNames[] = {
    {27203, "ByLayer"},  {27204, "ByBlock"},  {27441, "Continuous"}, {27561, "Standard"},
    {27531, "Standard"}, {27541, "Standard"}, {27535, "Model"},
};

// Hands every name to the engine through `setString` (CadSetString, or the
// entry of a loaded engine).
template <typename SetString>
void NameStandardRecords(SetString setString) {
  for (const RecordName& r : kStandardRecordNames) setString(r.id, r.name);
}

}  // namespace drafcore

#endif
