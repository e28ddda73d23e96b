#include "pg/import/scene_recognition.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/test_folder.h"

namespace lumetra::importers {
namespace {

namespace fs = std::filesystem;

TEST(SatelliteCensus, MissionsByNameMetadataAndFileName) {
  ASSERT_EQ(SatelliteCensus().size(), 72u);
  EXPECT_EQ(SatelliteCensus().front().code, "WV01");
  EXPECT_EQ(SatelliteCensus().back().code, "SENTINEL2");
  const std::pair<const char*, const char*> names[] = {
      {"WorldView-3", "WV03"}, {"Pleiades-1A", "PHR1A"}, {"PLEIADES NEO 4", "PNEO4"}, {"S6", "SPOT6"},
      {"JL1GF03B", "JL1"},     {"SkySat-C12", "SKYSAT"}, {"GF1B", ""},                {"Pléiades 1A", ""},
      {"--", ""},              {"worldview 3", "WV03"},  {"SPOT 6", "SPOT6"},           {"Jilin-1", "JL1"},
      {"NewSat 21", "SATELLOGIC"}, {"BlackSky Global 5", "BLACKSKY"}, {"Resurs-P4", "RESURSP"},
      {"WV3", ""},             {"", ""}};
  for (const auto& [text, code] : names) {
    const SatelliteMission* m = FindMissionByName(text);
    EXPECT_EQ(m ? m->code : "", code) << text;
  }
  // A mission joined with an index that names nothing falls through to the identity keys; tags and
  // keys in lower case, and self-closing elements, are no clue.
  const struct {
    const char* text;
    const char* code;
    const char* source;
  } metadata[] = {
      {"<MISSION>SPOT</MISSION><MISSION_INDEX>6</MISSION_INDEX>", "SPOT6", "MISSION SPOT + MISSION_INDEX 6"},
      {"SATID = \"WV02\";", "WV02", "SATID WV02"},
      {"<METADATA_PROFILE>S7_SENSOR</METADATA_PROFILE>", "SPOT7", "METADATA_PROFILE S7_SENSOR"},
      {"<MISSION>WV02</MISSION><MISSION_INDEX>9</MISSION_INDEX>", "WV02", "MISSION WV02"},
      {"<mission>WV02</mission><SATID/>satid = \"WV02\"", "", "kept"},
  };
  for (const auto& c : metadata) {
    std::string source = "kept";
    const SatelliteMission* found = FindMissionInMetadata(c.text, source);
    EXPECT_EQ(found ? found->code : "", c.code) << c.text;
    EXPECT_EQ(source, c.source) << c.text;
  }
  const SatelliteMission* m = nullptr;
  const std::pair<const char*, const char*> files[] = {
      {"KOMPSAT3A_PAN.TIF", "K3A"}, {"SPOT67_P.TIF", ""},          {"GE01_WV02.TIF", "WV02"},
      {"wv02_0001.tif", ""},        {"DS1101-1025DA001.TIF", "CORONA"}, {"THEOS2_MS.TIF", "THEOS2"},
      {"SPOT-6_P.TIF", "SPOT6"},    {"LC08_L1TP_192029.TIF", "LANDSAT"}, {"S2B_MSIL1C.SAFE", "SENTINEL2"}};
  for (const auto& [name, code] : files) {
    std::string pattern;
    m = FindMissionByFileName(name, pattern);
    EXPECT_EQ(m ? m->code : "", code) << name;
  }
}

TEST(SceneRecognition, TextValues) {
  EXPECT_EQ(XmlElementText("<MISSION_INDEX>1</MISSION_INDEX><MISSION a=\"b\">PHR</MISSION>", "MISSION"), "PHR");
  EXPECT_EQ(XmlElementText("<MISSION/><MISSION>X</MISSION>", "MISSION"), "X");
  EXPECT_EQ(XmlElementText("<MISSION>cut off", "MISSION"), "");
  EXPECT_EQ(XmlElementText("<K>" + std::string(120, 'A') + "</K>", "K"), "");
  // Blanks and quotes only, or 120 characters: passed over for a later element.
  EXPECT_EQ(XmlElementText("<K> '\" </K><K>" + std::string(120, 'A') + "</K><K>" + std::string(119, 'B') + "</K>", "K"),
            std::string(119, 'B'));
  EXPECT_EQ(KeyValueFromText("ACQUIRED = 2020-01-01T10:00:00;", "ACQUIRED"), "2020-01-01T10:00:00");
  EXPECT_EQ(KeyValueFromText("XACQUIRED = 1; ACQUIRED_ = 2", "ACQUIRED"), "");
  EXPECT_EQ(KeyValueFromText("{\"ACQUIRED\": \"A, B\"}", "ACQUIRED"), "A");
  EXPECT_EQ(AcquisitionTimeFromText("IMG_SCENECENTERDATETIME = \"20200102 10:11:12.5\""), "2020-01-02T10:11:12.5");
  EXPECT_TRUE(ParseAcquisitionTime("2020-01-02 10:11:12Z").valid);
  EXPECT_FALSE(ParseAcquisitionTime("2020-01-02").valid);
  EXPECT_EQ(ParseAcquisitionTime("1970-01-02T00:00:01").seconds, 86401);
  EXPECT_EQ(LevelGeometryOf("ortho-kit"), LevelGeometry::SensorGeometry);
  EXPECT_EQ(LevelGeometryOf("1B2"), LevelGeometry::Projected);
  EXPECT_EQ(LevelGeometryOf("1B"), LevelGeometry::SensorGeometry);
  EXPECT_EQ(LevelGeometryOf("L1"), LevelGeometry::NotSaid);
  EXPECT_EQ(LevelFromName("ALPSMW123-O1B2R_U"), "1B2R");
  EXPECT_TRUE(StartsWith("DIM_X.XML", ""));
  EXPECT_TRUE(StartsWith("DIM_X.XML", "DIM_"));
  EXPECT_FALSE(StartsWith("DIM", "DIM_"));
  EXPECT_FALSE(StartsWith("dim_X.XML", "DIM_"));
  EXPECT_EQ(TrimValue(" \"WV02\"\r"), "WV02");
  EXPECT_EQ(TrimValue(" '\" \t"), "");
  SceneRecognition s;
  BandsAndLevelFromName("X_P1AS_Y.TIF", s);
  EXPECT_EQ(s.bands, "PAN");
  EXPECT_EQ(s.level, "LV1A");
}

// Values by key: a value too long for a key is passed over for the next
// occurrence; a tab alone separates a table's key from its value.
TEST(SceneRecognition, KeyValuesAndTimesAtTheirLimits) {
  const struct {
    std::string text;
    const char* expected;
  } values[] = {
      {"ACQUIRED = " + std::string(80, 'X') + ";\nACQUIRED = 2021-05-06T07:08:09;", "2021-05-06T07:08:09"},
      {"ACQUIRED = " + std::string(79, 'X') + ";", nullptr},
      {"ACQUIRED\t2021-05-06 07:08:09\n", "2021-05-06 07:08:09"},
      {"ACQUIRED 2021-05-06\n", ""},
      {"ACQUIRED =   ;ACQUIRED: Y", "Y"},
  };
  for (const auto& c : values)
    EXPECT_EQ(KeyValueFromText(c.text, "ACQUIRED"), c.expected ? c.expected : std::string(79, 'X')) << c.text;

  // The compact centre time needs its blank in ninth place.
  EXPECT_EQ(AcquisitionTimeFromText("IMG_SCENECENTERDATETIME = \"20200102T10:11:12.5\""), "");
  EXPECT_TRUE(ParseAcquisitionTime("2020-01-02T10:11:12.25Z").valid);
  EXPECT_EQ(AcquisitionTimeFromText("<IMAGING_DATE>2020-01-02</IMAGING_DATE><IMAGING_TIME>03:04:05</IMAGING_TIME>"),
            "2020-01-02T03:04:05");
  EXPECT_EQ(AcquisitionTimeFromText("<TIME_RANGE><START>2020-01-02T03:04:05Z</START></TIME_RANGE>"),
            "2020-01-02T03:04:05Z");

  // Days from 1970-01-01 in the proleptic Gregorian calendar (Python's datetime).
  const struct {
    const char* date;
    double days;
  } days[] = {{"2000-03-01", 11017}, {"1969-12-31", -1}, {"1900-02-28", -25509}, {"2024-02-29", 19782},
              {"1600-03-01", -135080}};
  for (const auto& c : days) {
    const AcquisitionTime t = ParseAcquisitionTime(std::string(c.date) + " 01:02:03.5");
    EXPECT_TRUE(t.valid) << c.date;
    EXPECT_DOUBLE_EQ(t.seconds, c.days * 86400 + 3723.5) << c.date;
  }
}

TEST(SceneRecognition, DimapTileAndPasses) {
  TestFolder dir;
  const fs::path scene = dir / "scene";
  fs::create_directories(scene);
  const auto dim = [](const std::string& time) {
    return "<Dimap_Document><Metadata_Identification><METADATA_PROFILE>PHR_SENSOR</METADATA_PROFILE>"
           "</Metadata_Identification><MISSION>PHR</MISSION><MISSION_INDEX>1A</MISSION_INDEX>"
           "<PROCESSING_LEVEL>SENSOR</PROCESSING_LEVEL><SPECTRAL_PROCESSING>P</SPECTRAL_PROCESSING>"
           "<IMAGING_DATE>2019-01-01</IMAGING_DATE><IMAGING_TIME>" + time + "</IMAGING_TIME>"
           "<Ephemeris/><Attitudes/></Dimap_Document>";
  };
  WriteWholeFile(scene / "DIM_PHR1A_P_001.XML", dim("10:00:00.0"));
  WriteWholeFile(scene / "RPC_PHR1A_P_001.XML", "<RPC/>");
  WriteWholeFile(scene / "DIM_PHR1A_P_002.XML", dim("10:00:40.0"));
  WriteWholeFile(scene / "RPC_PHR1A_P_002.XML", "<RPC/>");
  WriteWholeFile(scene / "DIM_PHR1A_P_003.XML", dim("10:00:40.3"));
  const RecognitionReport report = RecognizeFolder(
      {scene / "IMG_PHR1A_P_001_R1C1.JP2", scene / "IMG_PHR1A_P_002.JP2", scene / "IMG_PHR1A_P_003.JP2",
       dir / "unknown.tif"},
      {});
  ASSERT_EQ(report.scenes.size(), 4u);
  const SceneRecognition& tile = report.scenes[0];
  EXPECT_EQ(tile.missionCode, "PHR1A");
  EXPECT_EQ(tile.evidence, Evidence::Metadata);
  EXPECT_TRUE(tile.oneTile);
  EXPECT_EQ(tile.rpcSource, "RPC_PHR1A_P_001.XML");
  EXPECT_EQ(tile.rigorousModel, "DIMAP v2 Ephemeris + Attitudes");
  EXPECT_EQ(tile.bands, "PAN");
  EXPECT_EQ(tile.geometry, LevelGeometry::SensorGeometry);
  // The tile never joins a pass; scenes 0.3 s apart count once: no pass.
  EXPECT_TRUE(report.passes.empty());
  const std::vector<std::string> lines = RecognitionReportText(report);
  EXPECT_EQ(lines.back(), "missing: unknown.tif: no geometric model found (neither an RPC nor orbit and attitude)");
  EXPECT_EQ(lines[lines.size() - 2], "missing: unknown.tif: the satellite is not recognised from its metadata or name");
  EXPECT_EQ(MissionsLabel(report.scenes), "Pleiades 1A");

  // A scene a minute later makes a pass of two views.
  WriteWholeFile(scene / "DIM_PHR1A_P_004.XML", dim("10:01:40.0"));
  const RecognitionReport two = RecognizeFolder({scene / "IMG_PHR1A_P_002.JP2", scene / "IMG_PHR1A_P_004.JP2"}, {});
  ASSERT_EQ(two.passes.size(), 1u);
  EXPECT_EQ(RecognitionReportText(two)[2], "same pass (2 views): IMG_PHR1A_P_002.JP2 IMG_PHR1A_P_004.JP2");
}

// The bounds of a pass: scenes up to five minutes apart stay together, a
// scene within half a second of the one before counts once, and each mission
// makes its own passes, the smaller code first.
TEST(SceneRecognition, PassBoundaries) {
  struct View {
    const char* satellite;  // "1A" or "1B"
    const char* time;
  };
  struct Case {
    const char* name;
    std::vector<View> views;
    std::vector<std::vector<std::int32_t>> passes;
  };
  const Case cases[] = {
      {"exactly 300 s apart", {{"1A", "10:00:00.0"}, {"1A", "10:05:00.0"}}, {{0, 1}}},
      {"300.001 s apart", {{"1A", "10:00:00.0"}, {"1A", "10:05:00.001"}}, {}},
      {"exactly 0.5 s apart", {{"1A", "10:00:00.0"}, {"1A", "10:00:00.5"}, {"1A", "10:01:00.0"}}, {{0, 2}}},
      {"0, 0.4 and 60 s", {{"1A", "10:01:00.0"}, {"1A", "10:00:00.4"}, {"1A", "10:00:00.0"}}, {{2, 0}}},
      {"two missions at the same times",
       {{"1B", "10:00:00.0"}, {"1B", "10:01:00.0"}, {"1A", "10:00:00.0"}, {"1A", "10:01:00.0"}},
       {{2, 3}, {0, 1}}},
      // A time whose seconds are no number is no time: the scene stays out of every pass.
      {"seconds that are no number",
       {{"1A", "10:00:00.0"}, {"1A", "10:00:nan"}, {"1A", "10:01:00.0"}, {"1A", "10:00:-inf"}},
       {{0, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder dir;
    std::vector<fs::path> images;
    for (std::size_t i = 0; i < c.views.size(); ++i) {
      const std::string id = std::string("PHR") + c.views[i].satellite + "_P_00" + std::to_string(i);
      WriteWholeFile(dir / ("DIM_" + id + ".XML"),
                     std::string("<Dimap_Document><MISSION>PHR</MISSION><MISSION_INDEX>") + c.views[i].satellite +
                         "</MISSION_INDEX><PROCESSING_LEVEL>SENSOR</PROCESSING_LEVEL>"
                         "<IMAGING_DATE>2019-01-01</IMAGING_DATE><IMAGING_TIME>" +
                         c.views[i].time + "</IMAGING_TIME></Dimap_Document>");
      WriteWholeFile(dir / ("RPC_" + id + ".XML"), "<RPC/>");
      images.push_back(dir / ("IMG_" + id + ".JP2"));
    }
    const RecognitionReport report = RecognizeFolder(images, {});
    ASSERT_EQ(report.scenes.size(), c.views.size());
    for (const SceneRecognition& s : report.scenes) ASSERT_FALSE(s.acquired.empty()) << s.path;
    EXPECT_EQ(report.passes, c.passes);
  }
}

// The label of a list of scenes names each known mission once, in byte order
// (upper case before lower case); the texts of the problems name their scene,
// or "?" for an index outside the report.
TEST(SceneRecognition, MissionsLabelAndProblemTexts) {
  const auto scenes = [](std::vector<std::string> codes) {
    std::vector<SceneRecognition> out;
    for (std::string& code : codes) {
      SceneRecognition s;
      s.missionCode = std::move(code);
      out.push_back(std::move(s));
    }
    return out;
  };
  EXPECT_EQ(MissionsLabel(scenes({"WV03", "WV02", "WV03"})), "WorldView-2 + WorldView-3");
  EXPECT_EQ(MissionsLabel(scenes({"SKYSAT", "SPOT6"})), "SPOT 6 + SkySat");
  EXPECT_EQ(MissionsLabel(scenes({"", "NOSUCH"})), "Satellite");
  EXPECT_EQ(MissionsLabel({}), "Satellite");

  RecognitionReport report;
  report.scenes.resize(1);
  report.scenes[0].path = fs::path("/data") / "scène.tif";
  const struct {
    RecognitionProblem problem;
    const char* text;
  } cases[] = {
      {{ProblemKind::NotRecognised, 0, ""}, "scène.tif: the satellite is not recognised from its metadata or name"},
      {{ProblemKind::NoStereoGeometry, 0, "Landsat 8"}, "scène.tif: Landsat 8 has no stereo geometry"},
      {{ProblemKind::NoGeometricModel, 0, "DIMAP with RPC"},
       "scène.tif: no geometric model found (neither an RPC nor orbit and attitude); this satellite's delivery "
       "carries: DIMAP with RPC"},
      {{ProblemKind::RigorousOnly, 0, ".EPH/.ATT"},
       "scène.tif: only the rigorous model (.EPH/.ATT): its reader is not written yet "
       "(docs/SAT_RECOGNITION_PLAN.md R6)"},
      {{ProblemKind::TileMissing, 1, "IMG_R1C2.TIF"}, "?: its image is not in the folder (IMG_R1C2.TIF)"},
      {{ProblemKind::TileMissing, -1, "X"}, "?: its image is not in the folder (X)"},
  };
  for (const auto& c : cases) EXPECT_EQ(RecognitionProblemText(report, c.problem), c.text);
}

// Where a scene's facts come from: a delivery README above the scene, the
// folder names, the order of its own files, leader files, a tile list and the
// caller's RPC source.
TEST(SceneRecognition, EvidenceAroundOneScene) {
  TestFolder dir;
  const fs::path delivery = dir / "order" / "DELIVERY_7";
  const fs::path scene = delivery / "scene";
  fs::create_directories(scene);
  WriteWholeFile(delivery / "README.TXT", "SATELLITE = WORLDVIEW-2;\n");
  WriteWholeFile(scene / "A.TIF", "");
  SceneRecognition s = RecognizeScene(scene / "A.TIF", "");
  EXPECT_EQ(s.missionCode, "WV02");
  EXPECT_EQ(s.evidence, Evidence::Metadata);
  ASSERT_FALSE(s.notes.empty());
  EXPECT_EQ(s.notes.back(), "SATELLITE WORLDVIEW-2 (README.TXT)");
  fs::remove(delivery / "README.TXT");

  // The scene folder's name, then its parent's, but nothing higher.
  const fs::path named = dir / "GE01_ORDER" / "scene";
  fs::create_directories(named);
  WriteWholeFile(named / "B.TIF", "");
  s = RecognizeScene(named / "B.TIF", "");
  EXPECT_EQ(s.missionCode, "GE01");
  EXPECT_EQ(s.evidence, Evidence::Name);
  EXPECT_EQ(s.notes.back(), "file or folder name matches GE01");
  const fs::path high = dir / "GE01_ORDER" / "a" / "b";
  fs::create_directories(high);
  WriteWholeFile(high / "C.TIF", "");
  s = RecognizeScene(high / "C.TIF", "");
  EXPECT_EQ(s.missionCode, "");
  EXPECT_EQ(s.evidence, Evidence::None);

  // Own files: a generic XML is read after the others whatever the listing order.
  WriteWholeFile(scene / "A.XML", "<PRODUCTLEVEL>GENERIC</PRODUCTLEVEL>");
  WriteWholeFile(scene / "A_X.TXT", "PRODUCTLEVEL = LV2A;");
  WriteWholeFile(scene / "LED-B", "");
  WriteWholeFile(scene / "LED-A", "");
  s = RecognizeScene(scene / "A.TIF", "");
  EXPECT_EQ(s.level, "LV2A");
  EXPECT_EQ(s.rigorousModel, "CEOS leader LED-B");

  // Beside a METADATA.DIM with its orbit and attitude, and no RPC.
  const fs::path dimap = dir / "dimap";
  fs::create_directories(dimap);
  WriteWholeFile(dimap / "IMAGERY.TIF", "");
  WriteWholeFile(dimap / "METADATA.DIM", "<Dimap_Document><Ephemeris/><Attitude/></Dimap_Document>");
  s = RecognizeScene(dimap / "IMAGERY.TIF", "");
  EXPECT_EQ(s.rigorousModel, "DIMAP v1 Ephemeris + Attitudes");
  EXPECT_EQ(s.rpcSource, "");

  // A tile list: a missing tile listed twice is reported twice, a present one never.
  WriteWholeFile(scene / "T1.TIF", "");
  WriteWholeFile(scene / "A.TIL", "BEGIN_GROUP = TILE_1\n filename = \"t1.tif\";\nEND_GROUP\n"
                                  "BEGIN_GROUP = TILE_2\n filename = \"T2.TIF\";\nEND_GROUP\n"
                                  "BEGIN_GROUP = TILE_3\n filename = \"T2.TIF\";\nEND_GROUP\n");
  s = RecognizeScene(scene / "A.TIL", "");
  EXPECT_EQ(s.missingTiles, (std::vector<std::string>{"T2.TIF", "T2.TIF"}));
  // A key that assigns nothing takes the next tile's name, however far the
  // list goes on before it (here past a long description).
  WriteWholeFile(scene / "B.TIL", "numTiles = 1;\nFILENAME_LIST\n" + std::string(6000, 'd') + "\n" +
                                  "BEGIN_GROUP = TILE_1\n filename = \"T3.TIF\";\nEND_GROUP\n");
  s = RecognizeScene(scene / "B.TIL", "");
  EXPECT_EQ(s.missingTiles, (std::vector<std::string>{"T3.TIF", "T3.TIF"}));

  // The caller's RPC source wins over a file beside the image.
  WriteWholeFile(scene / "A.RPB", "");
  EXPECT_EQ(RecognizeScene(scene / "A.TIF", "").rpcSource, "A.RPB");
  EXPECT_EQ(RecognizeScene(scene / "A.TIF", "known.rpc").rpcSource, "known.rpc");
}

TEST(SceneRecognition, HostileMetadataIsReadQuickly) {
  TestFolder dir;
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "<MISSION SATID=ACQUIRED:";
  WriteWholeFile(dir / "X.XML", text);
  WriteWholeFile(dir / "X.TIL", std::string(200000, 'F') + "FILENAME" + std::string(100000, '='));
  WriteWholeFile(dir / "X.TIF", std::string("II*\0\x08\0\0\0\xff\xff", 10));
  const SceneRecognition s = RecognizeScene(dir / "X.TIF", "");
  EXPECT_TRUE(s.missionCode.empty());
  EXPECT_EQ(s.rpcSource, "");
  EXPECT_TRUE(RecognizeScene(dir / "X.TIL", "").missingTiles.empty());
  // Many keys, each with a value too long to be a name, no value end and a
  // long blank tail (the whole list within the 256 KiB read).
  std::string keys;
  for (int i = 0; i < 15000; ++i) keys += "FILENAME= " + std::string(4, 'x');
  WriteWholeFile(dir / "Y.TIL", keys + "FILENAME= " + std::string(100, 'z') + std::string(40000, ' '));
  EXPECT_TRUE(RecognizeScene(dir / "Y.TIL", "").missingTiles.empty());
}


TEST(SceneRecognition, TiffProbeTellsTheHeader) {
  TestFolder dir;
  // One directory entry: tag 277 (SamplesPerPixel), SHORT, count 1, value 3.
  const std::string classic("II*\0\x08\0\0\0\x01\0\x15\x01\x03\0\x01\0\0\0\x03\0\0\0", 22);
  const struct {
    const char* name;
    std::string bytes;
    bool isTiff;
    std::int32_t samples;
  } cases[] = {
      {"classic.tif", classic, true, 3},
      {"directory-cut.tif", classic.substr(0, 16), true, 0},
      // Shorter than the 16 bytes of a header: no TIFF, even with a classic start.
      {"header-cut.tif", classic.substr(0, 12), false, 0},
      {"bare-header.tif", classic.substr(0, 8), false, 0},
      {"bigtiff.tif", std::string("MM\0+\0\x08\0\0\0\0\0\0\0\0\0\x10", 16), true, 0},
      {"other-magic.tif", std::string("II\x2b\x01\x08\0\0\0", 8), false, 0},
      {"no-magic.tif", "IIxx\x08\0\0\0", false, 0},
      {"two-bytes.tif", "II", false, 0},
      {"jpeg.tif", "\xff\xd8\xff\xe0", false, 0},
  };
  for (const auto& c : cases) {
    WriteWholeFile(dir / c.name, c.bytes);
    const TiffProbe probe = ProbeTiff(dir / c.name);
    EXPECT_EQ(probe.isTiff, c.isTiff) << c.name;
    EXPECT_FALSE(probe.hasRpcTag) << c.name;
    EXPECT_EQ(probe.samplesPerPixel, c.samples) << c.name;
  }
}

// The first directory is read over its first 4096 entries only.
TEST(SceneRecognition, TiffProbeReadsAtMost4096Entries) {
  TestFolder dir;
  const auto tiff = [](int rpcEntry) {
    std::string bytes("II*\0\x08\0\0\0", 8);
    bytes += std::string("\x88\x13", 2);  // 5000 entries
    for (int k = 0; k < 5000; ++k) {
      std::string entry(12, '\0');
      const int tag = k == rpcEntry ? 50844 : k == 0 ? 277 : 256;
      entry[0] = static_cast<char>(tag & 0xff);
      entry[1] = static_cast<char>(tag >> 8);
      if (tag == 277) entry[8] = 4;
      bytes += entry;
    }
    return bytes;
  };
  WriteWholeFile(dir / "early.tif", tiff(100));
  WriteWholeFile(dir / "late.tif", tiff(4500));
  const TiffProbe early = ProbeTiff(dir / "early.tif"), late = ProbeTiff(dir / "late.tif");
  EXPECT_TRUE(early.hasRpcTag);
  EXPECT_FALSE(late.hasRpcTag);
  EXPECT_TRUE(late.isTiff);
  EXPECT_EQ(late.samplesPerPixel, 4);
}

// Listings stop at 2000 files; metadata texts are cut by kind and binary
// files read as no text.
TEST(SceneRecognition, FolderCacheLimits) {
  TestFolder dir;
  fs::create_directories(dir / "many" / "sub");
  for (int k = 0; k < 2500; ++k) WriteWholeFile(dir / "many" / ("f" + std::to_string(k)), "");
  FolderCache cache;
  const std::vector<fs::path>& files = cache.Files(dir / "many");
  EXPECT_EQ(files.size(), 2000u);
  EXPECT_TRUE(std::is_sorted(files.begin(), files.end()));

  const std::string big(300 * 1024, 'a');
  WriteWholeFile(dir / "big.txt", big);
  WriteWholeFile(dir / "big.xml", big);
  std::string nine = "key = value" + std::string(9, '\0');
  std::string eight = "key = value" + std::string(8, '\0');
  WriteWholeFile(dir / "nine.txt", nine + std::string(5000, 'x'));
  WriteWholeFile(dir / "eight.txt", eight + std::string(5000, 'x'));
  // Zero bytes after the first 4096 do not count.
  WriteWholeFile(dir / "late.txt", std::string(4096, 'x') + std::string(20, '\0'));
  EXPECT_EQ(cache.MetadataText(dir / "big.txt").size(), 262144u);
  EXPECT_EQ(cache.MetadataText(dir / "big.xml").size(), big.size());
  EXPECT_EQ(cache.MetadataText(dir / "big.xml").substr(0, 3), "AAA");
  EXPECT_EQ(cache.MetadataText(dir / "nine.txt"), "");
  EXPECT_EQ(cache.MetadataText(dir / "eight.txt").substr(0, 11), "KEY = VALUE");
  EXPECT_EQ(cache.MetadataText(dir / "late.txt").size(), 4116u);
  EXPECT_EQ(cache.MetadataText(dir / "missing.txt"), "");
}

// The RPC file beside an image, by its rules in order.
TEST(SceneRecognition, RpcFileBesideAnImage) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    const char* image;
    const char* found;  // "" for none
  } cases[] = {
      {"own name first", {{"a.rpc", ""}, {"A_RPC.TXT", ""}, {"a.RPB", ""}}, "A.TIF", "a.RPB"},
      {"rpc text", {{"A_rpc.txt", ""}, {"A.RPC", ""}}, "A.TIF", "A_rpc.txt"},
      {"xml holding an rpb block", {{"A.xml", "<rpb>...</rpb>"}}, "A.TIF", "A.xml"},
      {"xml without", {{"A.XML", "<DIMAP/>"}}, "A.TIF", ""},
      {"tile", {{"RPC_PHR1A_P_001.XML", ""}}, "IMG_PHR1A_P_001_R2C3.JP2", "RPC_PHR1A_P_001.XML"},
      {"alos", {{"RPC-ALPSMN123456789-O1B2R_UB.TXT", ""}, {"RPC-ALPSMF99.TXT", ""}},
       "IMG-01-ALPSMN123456789-O1B2R_UB.TIF", "RPC-ALPSMN123456789-O1B2R_UB.TXT"},
      {"pass and one rpc", {{"orbit.pass", ""}, {"scene.rpc", ""}}, "other.tif", "scene.rpc"},
      {"pass and two rpcs", {{"orbit.pass", ""}, {"x.rpc", ""}, {"y.rpc", ""}}, "other.tif", ""},
      {"one rpc without a pass", {{"scene.rpc", ""}}, "other.tif", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder dir;
    WriteWholeFile(dir / c.image, "");
    for (const auto& [name, text] : c.files) WriteWholeFile(dir / name, text);
    const fs::path found = FindRpcBeside(dir / c.image);
    EXPECT_EQ(found.empty() ? std::string() : found.filename().string(), c.found);
  }
}

TEST(SceneRecognition, NitfRpcTreFoundInTheHeadInAnyCase) {
  TestFolder dir;
  const struct {
    const char* name;
    std::string bytes;
    bool rpc;
  } cases[] = {
      {"a.ntf", "NITF02.10" + std::string(400, ' ') + "RPC00B01041", true},
      {"b.ntf", "NITF02.10" + std::string(400, ' ') + "rpc00a01041", true},
      {"c.ntf", "NITF02.10" + std::string(70000, ' ') + "RPC00B01041", false},
      {"d.ntf", "NITF02.10" + std::string(400, ' ') + "RPC00C", false},
  };
  for (const auto& c : cases) {
    WriteWholeFile(dir / c.name, c.bytes);
    EXPECT_EQ(NitfHasRpc(dir / c.name), c.rpc) << c.name;
  }
  EXPECT_FALSE(NitfHasRpc(dir / "missing.ntf"));
}

}  // namespace
}  // namespace lumetra::importers
