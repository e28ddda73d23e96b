// The census of Earth-observation missions and the identification of a scene's
// mission from metadata texts, free names and file names.
#include <algorithm>

#include "pg/import/scene_recognition.h"
#include "base/pattern.h"

namespace lumetra::importers {
namespace {

// These notes fill the last column of the census rows. They are text for people: angle brackets
// mark the variable part of a file name, and no lookup below reads them. As constant pointers to
// literals they are set before any code runs, so the census can be built at any moment, even from
// another file's static initializer.
const char* const kRpb = "RPC in .RPB (or NITF RPC00B); level 1B also carries .EPH/.ATT/.GEO";
const char* const kSpaceImaging = "RPC in <base>_rpc.txt (Space Imaging form)";
const char* const kDimap2 = "DIMAP v2: RPC_*.XML; rigorous Ephemeris/Attitudes in the DIM";
const char* const kDimap1 = "DIMAP v1 METADATA.DIM: no RPC, rigorous model only";
const char* const kRpcText = "RPC text file beside the image";
const char* const kPass = "RPC in .rpc beside the .pass";
const char* const kCeosFast = "rigorous model only (CEOS / Fast Format)";
const char* const kCarto1 = "Stereo Orthokit: <BAND>_RPC.TXT and <BAND>_MET.TXT";
const char* const kOrthokit = "Orthokit with RPC";
const char* const kAlos = "CEOS (LED- leader: orbit, attitude); JAXA's RPC-<scene>.txt in recent deliveries";
const char* const kAster = "HDF-EOS L1A/L1B: rigorous model only";
const char* const kRpbChina = "RPC in .rpb (Maxar form) beside the image, metadata .xml";
const char* const kJilin = "<scene>_meta.xml + <scene>_rpc.txt";
const char* const kSkysat = "RPC text files, JSON metadata";
const char* const kSatellogic = "L1 / Ortho Ready with RPC";
const char* const kBlacksky = "NITF / GeoTIFF with RPC";
const char* const kResursP = "metadata XML; no RPC delivered";
const char* const kResursDk = "metadata XML <MSP_ROOT>; no RPC delivered";
const char* const kCorona = "scans without a model: panoramic camera, self-calibration and ground control";
const char* const kScans = "scans without a model";
// The rows with this note also carry false in the flag column, but the flag does not follow from
// the note: GF1 and GF6 are false with an RPC note. Set the two separately when adding a row.
const char* const kNoStereo = "no stereo geometry";

// Compares ASCII ranges directly, so the answer does not depend on the locale and a negative char
// is harmless, which std::isalnum does not promise. Bytes of accented or other multi-byte UTF-8
// letters count as not alphanumeric.
bool IsAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Compiled file-name patterns of the census, parallel to its rows.
const std::vector<std::vector<base::Pattern>>& CompiledPatterns() {
  // Built on the first call and kept, so each expression is compiled once per process; the
  // language makes this initialization safe between threads. It calls SatelliteCensus(), which
  // must therefore never call back into this function.
  static const std::vector<std::vector<base::Pattern>> compiled = [] {
    std::vector<std::vector<base::Pattern>> all;
    for (const SatelliteMission& m : SatelliteCensus()) {
      std::vector<base::Pattern> row;
      for (const std::string& p : m.fileNamePatterns) row.emplace_back(p);
      // A row is added for every mission, even one with no patterns. Skipping empty rows would
      // shift the later ones, and FindMissionByFileName would then report the wrong mission.
      all.push_back(std::move(row));
    }
    return all;
  }();
  return compiled;
}

}  // namespace

// The lookups below return pointers into this vector. It is const and never grows after
// construction, so they stay valid until the program's static objects are destroyed; callers must
// not delete them.
const std::vector<SatelliteMission>& SatelliteCensus() {
  // Row order is part of the behaviour, because each search returns its first hit. Name keys must
  // be upper-case letters and digits only, since they are compared with UpperAlnum output: a key
  // written "SPOT-5" could never match. File-name patterns see the name unnormalized, hence the
  // optional hyphens. Lookaheads keep sibling missions apart: "KOMPSAT-?3(?!A)" refuses
  // KOMPSAT-3A, which then reaches the K3A row, and "SPOT-?1(?![0-9])" refuses SPOT10.
  static const std::vector<SatelliteMission> census = {
      {"WV01", "WorldView-1", "Maxar", 0.5, true, {"WV01", "WORLDVIEW1", "WORLDVIEW01"}, {"WV01"}, kRpb},
      {"WV02", "WorldView-2", "Maxar", 0.46, true, {"WV02", "WORLDVIEW2", "WORLDVIEW02"}, {"WV02"}, kRpb},
      {"WV03", "WorldView-3", "Maxar", 0.31, true, {"WV03", "WORLDVIEW3", "WORLDVIEW03"}, {"WV03"}, kRpb},
      {"WV04", "WorldView-4", "Maxar", 0.31, true, {"WV04", "WORLDVIEW4", "WORLDVIEW04"}, {"WV04"}, kRpb},
      {"LG", "WorldView Legion", "Maxar", 0.34, true,
       {"LG01", "LG02", "LG03", "LG04", "LG05", "LG06", "WVLEGION", "WORLDVIEWLEGION"}, {"LG0[1-6]"}, kRpb},
      {"GE01", "GeoEye-1", "Maxar", 0.41, true, {"GE01", "GEOEYE1", "GEOEYE"}, {"GE01"}, kRpb},
      {"QB02", "QuickBird", "Maxar", 0.61, true, {"QB02", "QUICKBIRD", "QUICKBIRD2"}, {"QB02"}, kRpb},
      {"IKONOS", "IKONOS", "Maxar (Space Imaging)", 0.82, true, {"IKONOS", "IKONOS2", "IK01", "IK02"}, {"IKONOS"},
       kSpaceImaging},
      {"OV3", "OrbView-3", "GeoEye (Orbimage)", 1, true, {"OV3", "ORBVIEW3"}, {"ORBVIEW"}, kSpaceImaging},
      {"PHR1A", "Pleiades 1A", "Airbus", 0.7, true, {"PHR1A", "PLEIADES1A"}, {"PHR1A"}, kDimap2},
      {"PHR1B", "Pleiades 1B", "Airbus", 0.7, true, {"PHR1B", "PLEIADES1B"}, {"PHR1B"}, kDimap2},
      {"PNEO3", "Pleiades Neo 3", "Airbus", 0.3, true, {"PNEO3", "PLEIADESNEO3"}, {"PNEO3"}, kDimap2},
      {"PNEO4", "Pleiades Neo 4", "Airbus", 0.3, true, {"PNEO4", "PLEIADESNEO4"}, {"PNEO4"}, kDimap2},
      {"SPOT1", "SPOT 1", "Airbus (Spot Image)", 10, true, {"SPOT1"}, {"SPOT-?1(?![0-9])"}, kDimap1},
      {"SPOT2", "SPOT 2", "Airbus (Spot Image)", 10, true, {"SPOT2"}, {"SPOT-?2(?![0-9])"}, kDimap1},
      {"SPOT3", "SPOT 3", "Airbus (Spot Image)", 10, true, {"SPOT3"}, {"SPOT-?3(?![0-9])"}, kDimap1},
      {"SPOT4", "SPOT 4", "Airbus (Spot Image)", 10, true, {"SPOT4"}, {"SPOT-?4(?![0-9])"}, kDimap1},
      {"SPOT5", "SPOT 5", "Airbus (Spot Image)", 2.5, true, {"SPOT5"}, {"SPOT-?5(?![0-9])"}, kDimap1},
      {"SPOT6", "SPOT 6", "Airbus", 1.5, true, {"SPOT6", "S6"}, {"SPOT-?6(?![0-9])"}, kDimap2},
      {"SPOT7", "SPOT 7", "Airbus", 1.5, true, {"SPOT7", "S7"}, {"SPOT-?7(?![0-9])"}, kDimap2},
      {"K1", "KOMPSAT-1", "KARI", 6.6, true, {"KOMPSAT1", "K1"}, {"KOMPSAT-?1(?![0-9])"}, kRpcText},
      {"K2", "KOMPSAT-2", "KARI / SI Imaging", 1, true, {"KOMPSAT2", "K2"}, {"^K2_", "KOMPSAT-?2"}, kRpcText},
      {"K3", "KOMPSAT-3", "KARI / SI Imaging", 0.7, true, {"KOMPSAT3", "K3"}, {"^K3_", "KOMPSAT-?3(?!A)"}, kRpcText},
      {"K3A", "KOMPSAT-3A", "KARI / SI Imaging", 0.55, true, {"KOMPSAT3A", "K3A"}, {"^K3A_", "KOMPSAT-?3A"},
       kRpcText},
      {"ST1", "SpaceEye-T", "SI Imaging", 0.25, true, {"ST1", "SPACEEYET", "SPACEEYE"}, {"^(IMG_|DIM_|RPC_)?ST1_"},
       kDimap2},
      {"DS1", "DubaiSat-1", "MBRSC", 2.5, true, {"DUBAISAT1"}, {"DUBAISAT-?1"}, kRpcText},
      {"DS2", "DubaiSat-2", "MBRSC", 1, true, {"DUBAISAT2"}, {"DUBAISAT-?2"}, kRpcText},
      {"KHALIFASAT", "KhalifaSat", "MBRSC", 0.7, true, {"KHALIFASAT"}, {"KHALIFASAT"}, kRpcText},
      {"DEIMOS2", "Deimos-2 (GeoSat-2)", "Deimos Imaging", 0.75, true, {"DEIMOS2", "GEOSAT2", "DE2"},
       {"DEIMOS-?2", "GEOSAT-?2"}, kDimap2},
      {"RAZAKSAT", "RazakSAT", "ATSB", 2.5, true, {"RAZAKSAT"}, {"RAZAKSAT"}, kRpcText},
      {"EROSA", "EROS A", "ImageSat", 1.9, true, {"EROSA", "EROSA1"}, {"EROS[-_ ]?A"}, kPass},
      {"EROSB", "EROS B", "ImageSat", 0.7, true, {"EROSB", "EROSB1"}, {"EROS[-_ ]?B"}, kPass},
      {"EROSC", "EROS C", "ImageSat", 0.3, true, {"EROSC", "EROSC1", "EROSC2", "EROSC3"}, {"EROS[-_ ]?C"}, kPass},
      {"IRS1C", "IRS-1C PAN", "ISRO", 5.8, true, {"IRS1C"}, {"IRS-?1C"}, kCeosFast},
      {"IRS1D", "IRS-1D PAN", "ISRO", 5.8, true, {"IRS1D"}, {"IRS-?1D"}, kCeosFast},
      {"CARTOSAT1", "Cartosat-1", "ISRO", 2.5, true, {"CARTOSAT1", "IRSP5", "CARTO1"}, {"CARTOSAT-?1", "IRS-?P5"},
       kCarto1},
      {"CARTOSAT2", "Cartosat-2 series", "ISRO", 0.65, true,
       {"CARTOSAT2", "CARTOSAT2A", "CARTOSAT2B", "CARTOSAT2C", "CARTOSAT2D", "CARTOSAT2E", "CARTOSAT2F", "IRSP7"},
       {"CARTOSAT-?2"}, kOrthokit},
      {"CARTOSAT3", "Cartosat-3", "ISRO", 0.28, true, {"CARTOSAT3"}, {"CARTOSAT-?3"}, kOrthokit},
      {"RESOURCESAT", "Resourcesat LISS-IV", "ISRO", 5.8, true,
       {"RESOURCESAT1", "RESOURCESAT2", "RESOURCESAT2A", "IRSP6"}, {"RESOURCESAT", "LISS-?IV"}, kOrthokit},
      {"ALOS", "ALOS PRISM", "JAXA", 2.5, true, {"ALOS", "ALOS1", "ALOSPRISM"}, {"ALPSM"}, kAlos},
      {"ASTER", "ASTER VNIR", "NASA / METI", 15, true, {"ASTER"}, {"^AST_L1"}, kAster},
      {"ZY301", "ZiYuan-3 01", "CRESDA / SASMAC", 2.1, true, {"ZY3", "ZY301", "ZY31", "ZIYUAN3", "ZIYUAN301"},
       {"^ZY3_"}, kRpbChina},
      {"ZY302", "ZiYuan-3 02", "CRESDA / SASMAC", 2.1, true, {"ZY302", "ZIYUAN302"}, {"^ZY302"}, kRpbChina},
      {"ZY303", "ZiYuan-3 03", "CRESDA / SASMAC", 2.1, true, {"ZY303", "ZIYUAN303"}, {"^ZY303"}, kRpbChina},
      {"GF1", "GaoFen-1", "CRESDA", 2, false, {"GF1", "GAOFEN1"}, {"^GF1_"}, kRpbChina},
      {"GF2", "GaoFen-2", "CRESDA", 0.8, true, {"GF2", "GAOFEN2"}, {"^GF2_"}, kRpbChina},
      {"GF6", "GaoFen-6", "CRESDA", 2, false, {"GF6", "GAOFEN6"}, {"^GF6_"}, kRpbChina},
      {"GF7", "GaoFen-7", "CRESDA", 0.65, true, {"GF7", "GAOFEN7"}, {"^GF7_"}, kRpbChina},
      {"SV1", "SuperView-1", "Siwei", 0.5, true,
       {"SV1", "SV101", "SV102", "SV103", "SV104", "SUPERVIEW1", "GJ1", "GAOJING1"}, {"^SV1-0[1-4]"}, kRpbChina},
      {"SVNEO", "SuperView Neo", "Siwei", 0.3, true, {"SVNEO", "SUPERVIEWNEO", "SVN1", "SVN2", "GJ2", "GAOJING2"},
       {"^SVN"}, kRpbChina},
      {"JL1", "Jilin-1", "CGSTL", 0.5, true, {"JL1", "JILIN1"}, {"^JL1"}, kJilin},
      {"TRIPLESAT", "TripleSat (Beijing-2)", "21AT", 0.8, true,
       {"TRIPLESAT", "TRIPLESAT1", "TRIPLESAT2", "TRIPLESAT3", "BEIJING2", "BJ2", "DMC3"}, {"TRIPLESAT", "^BJ2_"},
       kRpbChina},
      {"BJ3", "Beijing-3", "21AT", 0.5, true, {"BEIJING3", "BJ3", "BJ3A", "BJ3B"}, {"^BJ3"}, kRpbChina},
      {"SKYSAT", "SkySat", "Planet", 0.5, true, {"SKYSAT"}, {"SKYSAT", "_SSC[0-9]+"}, kSkysat},
      {"DOVE", "PlanetScope (Dove)", "Planet", 3, false, {"PLANETSCOPE", "DOVE", "SUPERDOVE", "PS2", "PSB"},
       {"PLANETSCOPE", "_ANALYTIC"}, kNoStereo},
      {"SATELLOGIC", "Satellogic NewSat", "Satellogic", 0.7, true, {"SATELLOGIC", "NEWSAT"}, {"SATELLOGIC"},
       kSatellogic},
      {"BLACKSKY", "BlackSky", "BlackSky", 0.35, true, {"BLACKSKY"}, {"BLACKSKY"}, kBlacksky},
      {"FORMOSAT2", "Formosat-2", "NSPO", 2, true, {"FORMOSAT2", "FS2", "ROCSAT2"}, {"FORMOSAT-?2"}, kDimap1},
      {"FORMOSAT5", "Formosat-5", "NSPO", 2, true, {"FORMOSAT5", "FS5"}, {"FORMOSAT-?5"}, kDimap2},
      {"THEOS", "THEOS", "GISTDA", 2, true, {"THEOS", "THEOS1"}, {"THEOS(?!-?2)"}, kDimap1},
      {"THEOS2", "THEOS-2", "GISTDA", 0.5, true, {"THEOS2"}, {"THEOS-?2"}, kDimap2},
      {"VNREDSAT1", "VNREDSat-1", "VAST", 2.5, true, {"VNREDSAT1", "VNREDSAT1A"}, {"VNREDSAT"}, kDimap2},
      {"KAZEOSAT1", "KazEOSat-1", "Kazakhstan Gharysh Sapary", 1, true, {"KAZEOSAT1", "DZZHR"}, {"KAZEOSAT"},
       kDimap2},
      {"GOKTURK1", "Gokturk-1", "Turkish Air Force", 0.5, true, {"GOKTURK1"}, {"GOKTURK-?1"}, kRpcText},
      {"GOKTURK2", "Gokturk-2", "TUBITAK", 2.5, true, {"GOKTURK2"}, {"GOKTURK-?2"}, kRpcText},
      {"PERUSAT1", "PeruSat-1", "CONIDA", 0.7, true, {"PERUSAT1"}, {"PERUSAT"}, kDimap2},
      {"RESURSP", "Resurs-P", "Roscosmos", 0.7, true, {"RESURSP", "RESURSP1", "RESURSP2", "RESURSP3"},
       {"RESURS-?P"}, kResursP},
      {"RESURSDK1", "Resurs-DK1", "Roscosmos", 1, true, {"RESURSDK1", "RESURSDK"}, {"RESURS-?DK"}, kResursDk},
      {"CORONA", "CORONA KH-4", "USGS (declassified)", 1.8, true, {"CORONA", "KH4", "KH4A", "KH4B"},
       {"^DS1[0-9]{3}-"}, kCorona},
      {"KH7KH9", "KH-7 Gambit / KH-9 Hexagon", "USGS (declassified)", 1, true, {"GAMBIT", "KH7", "HEXAGON", "KH9"},
       {"^D3C[0-9]{4}-", "^DZB[0-9]"}, kScans},
      {"LANDSAT", "Landsat", "USGS / NASA", 15, false, {"LANDSAT", "LANDSAT5", "LANDSAT7", "LANDSAT8", "LANDSAT9"},
       {"^L[COTEM]0[1-9]_"}, kNoStereo},
      {"SENTINEL2", "Sentinel-2", "ESA", 10, false, {"SENTINEL2", "SENTINEL2A", "SENTINEL2B", "SENTINEL2C"},
       {"^S2[ABC]_MSI"}, kNoStereo},
  };
  return census;
}

// Exact, case-sensitive comparison with the code column only. A code need not be a name key or a
// file prefix: "DS1" gives DubaiSat-1 here, FindMissionByName does not know it, and a file name
// starting "DS1101-" belongs to CORONA. An unknown or empty code gives nullptr.
const SatelliteMission* FindMissionByCode(const std::string& code) {
  if (code.empty()) return nullptr;
  for (const SatelliteMission& m : SatelliteCensus())
    if (m.code == code) return &m;
  return nullptr;
}

// Brings the spellings of a name to one key by dropping separators and raising case: "Pleiades
// Neo-3" becomes "PLEIADESNEO3". Text without an ASCII letter or digit gives an empty string,
// which callers have to expect.
std::string UpperAlnum(const std::string& text) {
  std::string out;
  for (char c : text)
    if (IsAlnum(c)) out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  return out;
}

// Two passes over the census: first a whole-key match, then a prefix match for a few families. The
// exact pass runs through all rows first, so a full key in a late row beats a prefix in an early
// one.
const SatelliteMission* FindMissionByName(const std::string& text) {
  const std::string key = UpperAlnum(text);
  if (key.empty()) return nullptr;
  for (const SatelliteMission& m : SatelliteCensus())
    for (const std::string& k : m.nameKeys)
      if (k == key) return &m;
  // Families whose names may carry a unit or model suffix: "SkySat-C12" becomes "SKYSATC12",
  // equals no key, and is found through SKYSAT. The list stays short because a key such as K1 or
  // S6 used as a prefix would claim unrelated names. A word added here works only if it is also a
  // name key of some row, as the loop below walks the rows' keys.
  static const std::vector<std::string> prefixKeys = {"JL1",     "JILIN1",    "SKYSAT",    "SATELLOGIC",  "NEWSAT",
                                                      "BLACKSKY", "RESURSP", "TRIPLESAT", "PLANETSCOPE", "SUPERDOVE"};
  for (const SatelliteMission& m : SatelliteCensus())
    for (const std::string& k : m.nameKeys)
      if (std::find(prefixKeys.begin(), prefixKeys.end(), k) != prefixKeys.end() && key.size() > k.size() &&
          key.compare(0, k.size(), k) == 0)
        return &m;
  return nullptr;
}

// Tries the most specific evidence first and stops at the first value that names a mission. On
// success source receives the field and its value as found; on nullptr it is left untouched.
const SatelliteMission* FindMissionInMetadata(const std::string& text, std::string& source) {
  if (const std::string mission = XmlElementText(text, "MISSION"); !mission.empty()) {
    // The index is joined before the lookup because the mission alone may be ambiguous: "SPOT" is
    // no key, while "SPOT" with index "5" gives "SPOT5". A missing index adds nothing. If the
    // joined name is unknown, MISSION is tried again by itself in the key list below.
    const std::string index = XmlElementText(text, "MISSION_INDEX");
    if (const SatelliteMission* m = FindMissionByName(mission + index)) {
      source = "MISSION " + mission + (index.empty() ? std::string() : " + MISSION_INDEX " + index);
      return m;
    }
  }
  if (const std::string profile = XmlElementText(text, "METADATA_PROFILE"); !profile.empty()) {
    // Only the part before the first underscore names the mission: "S6_SENSOR" gives "S6", a key
    // of SPOT 6. Without an underscore find returns npos and substr keeps the whole profile.
    if (const SatelliteMission* m = FindMissionByName(profile.substr(0, profile.find('_')))) {
      source = "METADATA_PROFILE " + profile;
      return m;
    }
  }
  // Order is priority: an earlier key that resolves hides the later ones.
  static const char* const keys[] = {"SATID",        "SATELLITEID",   "SATELLITE_ID",       "SATELLITE_NAME",
                                     "SATELLITENAME", "SATELLITE",    "AUX_SATELLITE_NAME", "SPACECRAFT_ID",
                                     "SPACECRAFTID", "SPACECRAFT",    "PLATFORM",           "PLATFORMNAME",
                                     "PLATFORM_NAME", "SENSOR NAME",  "SENSOR",             "MISSION",
                                     "MISSION_NAME"};
  for (const char* key : keys) {
    // Each key is read as an XML element and then as a key-value line, the XML value being tried
    // first.
    for (const std::string& value : {XmlElementText(text, key), KeyValueFromText(text, key)}) {
      if (value.empty()) continue;
      // A value that names no mission does not end the search, so a field holding, say, only a
      // band name leaves the later keys their chance.
      if (const SatelliteMission* m = FindMissionByName(value)) {
        source = std::string(key) + " " + value;
        return m;
      }
    }
  }
  return nullptr;
}

// Expects the bare file name: patterns anchored with ^, such as "^K3_", miss when a folder stands
// in front. On nullptr pattern is left untouched.
const SatelliteMission* FindMissionByFileName(const std::string& name, std::string& pattern) {
  const auto& census = SatelliteCensus();
  const auto& compiled = CompiledPatterns();
  // The index r addresses the census and the compiled patterns alike, and p the pattern within the
  // row, so both tables must keep the same order and lengths.
  for (std::size_t r = 0; r < census.size(); ++r)
    for (std::size_t p = 0; p < compiled[r].size(); ++p)
      if (compiled[r][p].Search(name)) {
        // Returns the pattern's source text from the census, so a caller can tell which rule
        // recognised the name.
        pattern = census[r].fileNamePatterns[p];
        return &census[r];
      }
  return nullptr;
}

}  // namespace lumetra::importers
