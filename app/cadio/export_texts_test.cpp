// Texts of every script leave whole: a drawing holding German, Russian, Greek
// and Chinese texts, an MTEXT, attributes, a layer and a block named in those
// scripts goes out through the export of the window program as DXF (R12 and
// 2000) and DWG, ezdxf reads every text back as it was written, and the files
// come in again with them, as GDAL reads them from the GIS export; the texts
// of a shared DXF file come in and go out again whole.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <gdal.h>
#include <ogr_api.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/cadio/cad_io_jobs.h"
#include "app/cadio/cad_io_test_support.h"
#include "tests/support/shared_data.h"

namespace lumetra::cadio {
namespace {

const std::string kLayer = "Straßen_Дороги_Δρόμοι_道路";
const std::string kBlock = "Знак_Σήμα_标志_Größe";
const std::vector<std::string> kTexts = {"Größe Ø12 – Straße", "Улица Ленина, дом 5", "Οδός Αθηνάς 12",
                                         "北京市朝阳区建国路"};
// The MTEXT's paragraphs come in as one line, a blank between them.
const std::string kMtextPlain = "Größe Ø12 – Straße Улица Ленина Οδός Αθηνάς 北京路";

// A value longer in bytes than in characters by far: 400 characters, 1200 bytes.
std::string LongChineseValue() {
  std::string out;
  for (int i = 0; i < 100; ++i) out += "测量标志";
  return out;
}

// ezdxf writes the source drawing in its UTF-8 form: a text of each script on
// a layer named in them, and an MTEXT with a font switch and paragraphs.
constexpr const char* kMakeSource = R"(import sys, json, ezdxf
texts = json.loads(sys.argv[2])
doc = ezdxf.new('R2018')
doc.layers.add(texts['layer'])
msp = doc.modelspace()
for i, t in enumerate(texts['texts']):
    msp.add_text(t, dxfattribs={'layer': texts['layer'], 'height': 2.5, 'insert': (10, 10 * i)})
msp.add_mtext(texts['mtext'], dxfattribs={'layer': texts['layer'], 'char_height': 2.5, 'insert': (50, 0)})
doc.saveas(sys.argv[1])
print(json.dumps({'mtext': [m.plain_text() for m in msp.query('MTEXT')]}))
)";

// ezdxf's reading of the exported files. The forms before 2007 hold text in
// a code page, every other character as a \U+ escape: ezdxf's recovering
// reader decodes them everywhere (names too), its plain reader does not.
constexpr const char* kReadTexts = R"(import sys, json
from ezdxf import recover
out = {}
for p in sys.argv[1:]:
    doc, auditor = recover.readfile(p)
    msp = doc.modelspace()
    out[p] = {
        'version': doc.dxfversion,
        'errors': [str(e.message) for e in auditor.errors] + [str(e.message) for e in doc.audit().errors],
        'texts': sorted([e.dxf.layer, e.dxf.text] for e in msp.query('TEXT')),
        'attribs': sorted([i.dxf.name, a.dxf.tag, a.dxf.text] for i in msp.query('INSERT') for a in i.attribs),
        'layers': sorted(l.dxf.name for l in doc.layers),
        'blocks': sorted(b.name for b in doc.blocks if not b.name.startswith('*')),
    }
print(json.dumps(out))
)";

TEST_F(CadIoTest, TextsOfEveryScriptLeaveWholeAsDxfAndDwg) {
  const fs::path source = folder_ / "scripts.dxf";
  nlohmann::json given = {{"layer", kLayer},
                          {"texts", kTexts},
                          {"mtext", "{\\fArial|b0|i0;Größe Ø12 – Straße}\\PУлица Ленина\\PΟδός Αθηνάς 北京路"}};
  const std::string script = (folder_ / "make.py").string();
  std::ofstream(script) << kMakeSource;
  const base::ProcessResult made = base::RunProcess({"/usr/bin/python3", script, source.string(), given.dump()});
  ASSERT_TRUE(made.Succeeded()) << made.errors;
  // ezdxf's own plain text of the MTEXT, its paragraphs on one line.
  std::string plain = nlohmann::json::parse(made.output)["mtext"][0].get<std::string>();
  std::replace(plain.begin(), plain.end(), '\n', ' ');
  ASSERT_EQ(plain, kMtextPlain);

  std::string error;
  DrafcoreApi api;
  CadDwg d = ImportAndOpen(source, api, &error);
  ASSERT_NE(d, nullptr) << error;
  // A block named in the scripts, with two attributes, and its insert whose
  // attributes hold values of the scripts.
  const auto addAttrib = reinterpret_cast<decltype(&::CadAddAttrib)>(dlsym(api.module, "CadAddAttrib"));
  const auto putValue = reinterpret_cast<decltype(&::CadAttPutValue)>(dlsym(api.module, "CadAttPutValue"));
  ASSERT_TRUE(addAttrib && putValue && api.CadAddBlock && api.CadBlockAddEntity && api.CadAddInsBlock &&
              api.CadInsBlockGetFirstAtt && api.CadInsBlockGetNextAtt && api.CadAttGetTag);
  CadBlock block = api.CadAddBlock(d, kBlock.c_str(), 0, 0, 0);
  ASSERT_NE(block, nullptr);
  api.CadBlockAddEntity(block, api.CadAddLine(d, 0, 0, 0, 1, 1, 0));
  api.CadBlockAddEntity(block, addAttrib(d, "NAME", "", 0, 1, 0));
  api.CadBlockAddEntity(block, addAttrib(d, "NOTE", "", 0, 2, 0));
  CadEnt insert = api.CadAddInsBlock(d, api.CadBlockGetID(block), 100, 100, 0, 1, 0);
  ASSERT_NE(insert, nullptr);
  const std::string name = "Größe – Дом – Σπίτι – 房子", note = LongChineseValue();
  int attributes = 0;
  for (CadNode n = api.CadInsBlockGetFirstAtt(insert); n; n = api.CadInsBlockGetNextAtt(insert, n), ++attributes) {
    CadEnt a = api.CadGetEntityByPtr(n);
    char tag[16] = {};
    api.CadAttGetTag(a, tag, sizeof tag);
    putValue(a, std::string(tag) == "NAME" ? name.c_str() : note.c_str());
  }
  ASSERT_EQ(attributes, 2);

  // The export of the window program: R12 (the form it gives without
  // orthophotos), 2000, and DWG through dwgsmith from either form.
  const fs::path r12 = folder_ / "r12.dxf", r2000 = folder_ / "r2000.dxf", dwg = folder_ / "out.dwg",
                 dwg2000 = folder_ / "out2000.dwg";
  for (const auto& [path, version] : {std::pair{r12, 0}, {r2000, 1}, {dwg, 0}, {dwg2000, 1}}) {
    qv3d::cad::CadIoExportRequest request;
    request.api = &api;
    request.drawing = d;
    request.output = path;
    request.noOriginShift = true;
    request.options.version = version;
    EXPECT_GT(CadIoExport(request, nullptr, nullptr, &error), 0) << path << ": " << error;
  }
  // The GIS export's texts, read by GDAL.
  qv3d::cad::CadIoExportRequest gis;
  gis.api = &api;
  gis.drawing = d;
  gis.output = folder_ / "plan.gpkg";
  gis.epsg = 32633;
  EXPECT_GT(CadIoExport(gis, nullptr, nullptr, &error), 0) << error;
  api.CadDelete(d);
  std::vector<std::string> gisTexts;
  if (GDALDatasetH ds = GDALOpenEx(gis.output.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr)) {
    if (OGRLayerH l = GDALDatasetGetLayerByName(ds, "points")) {
      OGR_L_ResetReading(l);
      while (OGRFeatureH f = OGR_L_GetNextFeature(l)) {
        if (std::string(OGR_F_GetFieldAsString(f, OGR_F_GetFieldIndex(f, "entity"))) == "TEXT")
          gisTexts.push_back(OGR_F_GetFieldAsString(f, OGR_F_GetFieldIndex(f, "text")));
        OGR_F_Destroy(f);
      }
    }
    GDALClose(ds);
  }
  std::sort(gisTexts.begin(), gisTexts.end());
  std::vector<std::string> drawn = kTexts;
  drawn.push_back(kMtextPlain);
  std::sort(drawn.begin(), drawn.end());
  EXPECT_EQ(gisTexts, drawn);
  // The DWG files come back as DXF through dwgsmith.
  const fs::path fromDwg = folder_ / "from_dwg.dxf", fromDwg2000 = folder_ / "from_dwg2000.dxf";
  for (const auto& [in, out] : {std::pair{dwg, fromDwg}, {dwg2000, fromDwg2000}}) {
    const base::ProcessResult back =
        base::RunProcess({(bin_ / "dwgsmith").string(), "dwg2dxf", in.string(), out.string()});
    ASSERT_TRUE(back.Succeeded()) << in << ": " << back.output << back.errors;
  }

  std::vector<std::vector<std::string>> texts;
  for (const std::string& t : kTexts) texts.push_back({kLayer, t});
  texts.push_back({kLayer, kMtextPlain});
  std::sort(texts.begin(), texts.end());
  const nlohmann::json attribs = {{kBlock, "NAME", name}, {kBlock, "NOTE", note}};
  const nlohmann::json read = Python(kReadTexts, {r12, r2000, fromDwg, fromDwg2000});
  for (const fs::path& file : {r12, r2000, fromDwg, fromDwg2000}) {
    SCOPED_TRACE(file.filename().string());
    ASSERT_TRUE(read.contains(file.string()));
    const nlohmann::json& f = read[file.string()];
    EXPECT_TRUE(f["errors"].empty()) << f["errors"].dump();
    EXPECT_EQ(f["texts"], nlohmann::json(texts));
    EXPECT_EQ(f["attribs"], attribs);
    const auto layers = f["layers"].get<std::vector<std::string>>();
    EXPECT_NE(std::find(layers.begin(), layers.end(), kLayer), layers.end()) << f["layers"];
    EXPECT_EQ(f["blocks"], nlohmann::json({kBlock}));
  }
  EXPECT_EQ(read[r12.string()]["version"], "AC1009");
  EXPECT_EQ(read[r2000.string()]["version"], "AC1015");

  // Each file comes in again with the texts on the layer of their name.
  for (const fs::path& file : {r12, r2000, dwg, dwg2000}) {
    const fs::path again = folder_ / ("again_" + file.stem().string());
    ASSERT_TRUE(ImportDrawingIntoProject(again, "cad/drawing.vec", file, &error, nullptr, nullptr, nullptr, {}))
        << file << ": " << error;
    const std::map<std::string, int> came = TextCounts(again / "cad" / "drawing.vec");
    for (const auto& t : texts) EXPECT_EQ(came.count(t[1]), 1u) << file << ": " << t[1];
    EXPECT_GT(LayerCounts(again / "cad" / "drawing.vec")[kLayer], 0) << file;
  }
}

// The MTEXT of gdal/assorted.dxf's block STAR, "Text\~Sample1¿\U+03bb\P"abc""
// (a no-break space, an inverted question mark of the file's code page, a
// lambda as an escape and a paragraph), comes in as one line and leaves whole.
TEST_F(CadIoTest, SharedFileTextWithAnEscapeLeavesWhole) {
  // gdal/assorted.dxf: from GDAL's DXF driver test data (data/dxf/SOURCES.md).
  LUMETRA_REQUIRE_SHARED(dxf, "data/dxf/gdal/assorted.dxf");
  std::string error;
  ASSERT_TRUE(Import(dxf, &error)) << error;
  DrafcoreApi api = LoadEngineEntriesForTest();
  CadDwg d = api.CadCreate(0);
  ASSERT_TRUE(api.CadFileOpen(d, nullptr, Drawing().c_str(), 1));
  std::vector<fs::path> outputs;
  for (const auto& [name, version] : {std::pair{"r12.dxf", 0}, {"r2000.dxf", 1}}) {
    qv3d::cad::CadIoExportRequest request;
    request.api = &api;
    request.drawing = d;
    request.output = folder_ / name;
    request.options.version = version;
    EXPECT_GT(CadIoExport(request, nullptr, nullptr, &error), 0) << error;
    outputs.push_back(request.output);
  }
  api.CadDelete(d);
  const nlohmann::json read = Python(kReadTexts, outputs);
  for (const fs::path& file : outputs) {
    std::vector<std::string> texts;
    for (const auto& t : read[file.string()]["texts"]) texts.push_back(t[1].get<std::string>());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Text Sample1¿λ \"abc\""), texts.end())
        << file << ": " << read[file.string()]["texts"].dump();
  }
}

}  // namespace
}  // namespace lumetra::cadio
