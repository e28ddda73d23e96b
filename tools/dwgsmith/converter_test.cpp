#include "tools/dwgsmith/converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "document/cad_document.h"
#include "entities/entity.h"
#include "tests/support/limited_child.h"
#include "tests/support/shared_data.h"
#include "tests/support/wait_until.h"

namespace dwgsmith {
namespace {

namespace fs = std::filesystem;

class ConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("dwgsmith_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  static ConversionFailure failure(const Outcome& o) {
    EXPECT_TRUE(std::holds_alternative<ConversionFailure>(o));
    return std::holds_alternative<ConversionFailure>(o) ? std::get<ConversionFailure>(o) : ConversionFailure{};
  }

  fs::path dir_;
};

const std::string kLines =
    "999\nAKP1;job=7\n0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1018\n0\nENDSEC\n0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n"
    "0\nLAYER\n2\nRoads\n0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nRoads\n0\nPOINT\n0\nLINE\n0\nENDSEC\n"
    "0\nEOF\n";

TEST_F(ConverterTest, CommandLineChoosesTheCommand) {
  EXPECT_EQ(std::get<std::string>(run_converter({"dwgsmith", "--version", "x"})), "dwgsmith 1.0.0 dwgforge 0.6.4");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"dwgsmith"}, {"dwgsmith", "info"}, {"dwgsmith", "Info", "a.dxf"}, {"dwgsmith", "dwg2dxf", "a", "b", "c"},
           {"dwgsmith", "dxf2dwg", "a"}}) {
    const ConversionFailure f = failure(run_converter(args));
    EXPECT_EQ(f.exit_code, 2);
    EXPECT_EQ(f.phase, "usage");
    EXPECT_EQ(f.reason.size(), 178u);
  }
  const ConversionFailure bad = failure(run_converter({"dwgsmith", "dxf2dwg", "a", "b", "--ver", " ac1009"}));
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_EQ(bad.reason.rfind("DWG version  ac1009 is not written; usage:", 0), 0u);
  EXPECT_EQ(failure(run_converter({"dwgsmith", "dxf2dwg", "a", "b", "--ver"})).exit_code, 2);
}

// A command line the program cannot run still ends in the ERROR line the caller reads:
// its last line, naming the usage phase, with exit code 2.
TEST_F(ConverterTest, UsageFailureEndsInTheErrorLine) {
  const char* bin = std::getenv("LUMETRA_BIN_DIR");
  const fs::path program = fs::path(bin != nullptr ? bin : "bin") / "dwgsmith";
  ASSERT_TRUE(fs::is_regular_file(program)) << program;
  const std::string usage(usage_text());
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  };
  const Case cases[] = {
      {{}, usage},
      {{"info", "a.dxf", "b"}, usage},
      {{"dxf2dwg", "a.dxf", "b.dwg", "--ver"}, usage},
      {{"dxf2dwg", "a.dxf", "b.dwg", "--ver", "AC1014"}, "DWG version AC1014 is not written; " + usage},
  };
  for (const Case& c : cases) {
    const auto run = lumetra::testing::RunProgramInChild(program.string(), c.args);
    EXPECT_EQ(run.code, 2) << run.output;
    std::string_view out = run.output;
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n');
    out.remove_suffix(1);
    const std::string_view last = out.substr(out.rfind('\n') + 1);
    EXPECT_EQ(last, "ERROR phase=usage reason=" + c.reason) << run.output;
  }
}

// Every provenance stamp among the properties has its line, in property order.
TEST(ConverterInfo, EveryProvenanceStampHasItsLine) {
  dwgforge::CadDocument doc;
  doc.properties = {{std::string(kProvenanceProperty), "AKP1;first"},
                    {"OTHER", "x"},
                    {"alventokits_provenance", "AKP1;case"},
                    {std::string(kProvenanceProperty), "AKP1;second"}};
  const std::string text = summarize(doc);
  EXPECT_NE(text.find("\nprovenance AKP1;first\nprovenance AKP1;second\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("AKP1;case"), std::string::npos) << text;
}

TEST_F(ConverterTest, InfoSummarisesADxf) {
  const std::string path = write("lines.dxf", kLines);
  const Outcome o = run_converter({"dwgsmith", "info", path});
  ASSERT_TRUE(std::holds_alternative<std::string>(o)) << failure(o).reason;
  EXPECT_EQ(std::get<std::string>(o),
            "version=AC1018\nentities=3 types=Line=2,Point=1\nlayers=2 names=0|Roads\nimages=0 imagedefs=0");
}

TEST_F(ConverterTest, InfoNamesTheImageFiles) {
  // Two images: one on a definition in the OBJECTS section, one on a handle that is a
  // dictionary, which shows no file.
  const std::string path = write(
      "images.dxf",
      "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1018\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
      "0\nIMAGE\n5\n30\n8\nOrtho\n100\nAcDbRasterImage\n10\n100.5\n20\n200.25\n30\n0\n11\n0.5\n21\n0\n31\n0\n"
      "12\n0\n22\n0.5\n32\n0\n13\n1024\n23\n768\n340\nA0\n"
      "0\nIMAGE\n5\n31\n100\nAcDbRasterImage\n10\n0\n20\n0\n11\n1\n21\n0\n12\n0\n22\n1\n13\n2\n23\n2\n340\nC\n"
      "0\nENDSEC\n0\nSECTION\n2\nOBJECTS\n0\nDICTIONARY\n5\nC\n330\n0\n3\nACAD_IMAGE_DICT\n350\nB0\n"
      "0\nDICTIONARY\n5\nB0\n330\nC\n3\northo\n350\nA0\n"
      "0\nIMAGEDEF\n5\nA0\n330\nB0\n100\nAcDbRasterImageDef\n90\n0\n1\n/data/ortho tile.tif\n10\n1024.0\n20\n768.0\n"
      "11\n0.1\n21\n0.1\n280\n1\n281\n0\n0\nENDSEC\n0\nEOF\n");
  const Outcome o = run_converter({"dwgsmith", "info", path});
  ASSERT_TRUE(std::holds_alternative<std::string>(o)) << failure(o).reason;
  const std::string& text = std::get<std::string>(o);
  EXPECT_NE(text.find("\nimagedef handle=0xA0 file=\"/data/ortho tile.tif\" pixels=1024x768\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nimage layer=\"Ortho\" ins=100.500000,200.250000,0.000000 u=0.500000000,0.000000000 "
                      "v=0.000000000,0.500000000 size=1024x768 file=\"/data/ortho tile.tif\"\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("size=2x2 file=\"?\"\n"), std::string::npos) << text;
  const std::string last = "\nimages=2 imagedefs=1";  // the last line
  EXPECT_EQ(text.substr(text.size() - std::min(text.size(), last.size())), last) << text;
}

TEST_F(ConverterTest, InfoListsOnlyTheModelSpaceImages) {
  // One image in model space, one in a block definition, one on the paper of a layout:
  // the image lines and "images=" hold the model-space one, as "entities=" counts it.
  auto image = [](const char* handle, const char* layer, const char* paper, const char* size) {
    return std::string("0\nIMAGE\n5\n") + handle + "\n8\n" + layer + "\n" + paper +
           "100\nAcDbRasterImage\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n12\n0\n22\n1\n32\n0\n13\n" +
           size + "\n23\n" + size + "\n";
  };
  const std::string path = write(
      "spaces.dxf", "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1018\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n"
                    "0\nBLOCK\n5\n40\n8\n0\n2\nTILE\n70\n0\n10\n0\n20\n0\n30\n0\n3\nTILE\n" +
                        image("41", "InBlock", "", "2") +
                        "0\nENDBLK\n5\n42\n8\n0\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" +
                        image("30", "Ortho", "", "4") + image("51", "Paper", "67\n1\n", "8") +
                        "0\nENDSEC\n0\nEOF\n");
  const Outcome o = run_converter({"dwgsmith", "info", path});
  ASSERT_TRUE(std::holds_alternative<std::string>(o)) << failure(o).reason;
  const std::string& text = std::get<std::string>(o);
  EXPECT_NE(text.find("\nentities=1 types=RasterImage=1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("image layer=\"Ortho\""), std::string::npos) << text;
  EXPECT_EQ(text.find("InBlock"), std::string::npos) << text;
  EXPECT_EQ(text.find("Paper"), std::string::npos) << text;
  const std::string last = "\nimages=1 imagedefs=0";
  EXPECT_EQ(text.substr(text.size() - std::min(text.size(), last.size())), last) << text;
}

TEST_F(ConverterTest, TheReadHoldsTheObjectsEzdxfCounts) {
  // ezdxf 0.18.1 (Debian python3-ezdxf) finds 423 objects in the OBJECTS section of
  // LibreDWG's example_2000.dxf (shared/data/dxf/SOURCES.md): 72 dictionaries, 256
  // xrecords, 24 visual styles, 17 scales, 3 layouts and 8 dimension associations among them.
  LUMETRA_REQUIRE_SHARED(dxf, "data/dxf/libredwg/example_2000.dxf");
  auto read = read_drawing_file(dxf.string());
  ASSERT_TRUE(std::holds_alternative<dwgforge::CadDocument>(read)) << std::get<ConversionFailure>(read).reason;
  std::map<std::string, int> kinds;
  int objects = 0;
  for (const auto& [handle, object] : std::get<dwgforge::CadDocument>(read).objects()) {
    ++kinds[object.record_name()];
    ++objects;
  }
  EXPECT_EQ(objects, 423);
  for (const auto& [name, count] : std::map<std::string, int>{
           {"DICTIONARY", 72}, {"XRECORD", 256}, {"VISUALSTYLE", 24}, {"SCALE", 17}, {"LAYOUT", 3}, {"DIMASSOC", 8}}) {
    EXPECT_EQ(kinds[name], count) << name;
  }
}

TEST_F(ConverterTest, ExitCodesOfThePhases) {
  const ConversionFailure missing = failure(run_converter({"dwgsmith", "info", (dir_ / "none.dxf").string()}));
  EXPECT_EQ(missing.exit_code, 3);
  EXPECT_EQ(missing.phase, "read");
  EXPECT_NE(missing.reason.find("No such file"), std::string::npos);

  const ConversionFailure broken = failure(run_converter({"dwgsmith", "info", write("bad.dxf", "0\nSECTION\n2\n")}));
  EXPECT_EQ(broken.exit_code, 3);
  EXPECT_EQ(broken.reason, "Parse error: Unexpected EOF after code 2 at line 3");

  const std::string empty = write("empty.dxf", "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n");
  const ConversionFailure none = failure(run_converter({"dwgsmith", "dxf2dwg", empty, (dir_ / "o.dwg").string()}));
  EXPECT_EQ(none.exit_code, 3);
  EXPECT_EQ(none.phase, "read_dxf");
  EXPECT_EQ(none.reason, "the DXF has no model-space entities");

  const std::string target = (dir_ / "out.dwg").string();

  const ConversionFailure old = failure(run_converter({"dwgsmith", "dwg2dxf", write("old.dwg", "AC1014xxxx"), target}));
  EXPECT_EQ(old.exit_code, 7);
  EXPECT_EQ(old.phase, "version");
  EXPECT_EQ(old.reason, "DWG version AC1014 is not read: AutoCAD 2000 or later (save it as 2004 and import again)");
  EXPECT_EQ(failure(run_converter({"dwgsmith", "dwg2dxf", write("short.dwg", "AC10"), target})).exit_code, 3);
}

std::atomic<bool> g_interrupted{false};

// An input on a pipe whose read a signal interrupts is read on, not refused: the
// signal comes while the converter waits in the read for the first bytes, and the
// bytes only once the signal has been taken.
TEST_F(ConverterTest, ReadsASignalInterruptsAreRepeated) {
  struct sigaction quiet {}, before {};
  quiet.sa_handler = [](int) { g_interrupted = true; };
  sigemptyset(&quiet.sa_mask);
  quiet.sa_flags = 0;  // no SA_RESTART: the read comes back with EINTR
  ASSERT_EQ(::sigaction(SIGUSR1, &quiet, &before), 0);
  struct Case {
    const char* command;
    std::string bytes;
    const char* phase;  // of the failure; none for a success
  };
  const Case cases[] = {
      {"dwg2dxf", "AC1014xxxx", "version"},
      {"dxf2dwg", kLines, nullptr},
  };
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pthread_t reader = ::pthread_self();
    const std::string syscall_file = "/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/syscall";
    std::thread feeder([&] {
      const bool reading = lumetra::testing::WaitUntil([&] {
        std::ifstream in(syscall_file);
        std::string number;
        in >> number;
        return number == std::to_string(SYS_read);
      });
      g_interrupted = false;
      if (reading) ::pthread_kill(reader, SIGUSR1);
      EXPECT_TRUE(reading && lumetra::testing::WaitUntil([] { return g_interrupted.load(); })) << c.command;
      EXPECT_EQ(::write(fds[1], c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
      ::close(fds[1]);
    });
    const std::string input = "/proc/self/fd/" + std::to_string(fds[0]);
    const Outcome o = run_converter({"dwgsmith", c.command, input, (dir_ / "out").string()});
    feeder.join();
    ::close(fds[0]);
    if (c.phase == nullptr) {
      EXPECT_TRUE(std::holds_alternative<std::string>(o)) << c.command << ": " << failure(o).reason;
    } else {
      EXPECT_EQ(failure(o).phase, c.phase) << c.command << ": " << failure(o).reason;
    }
  }
  ::sigaction(SIGUSR1, &before, nullptr);
}

// The extension alone picks the reader: "dwg" in any case is DWG, anything else
// (a longer extension, none, a hidden file's name) is DXF, whatever the bytes hold.
TEST_F(ConverterTest, InputIsRoutedByItsExtension) {
  for (const char* name : {"a.dwg.bak", "plain", ".dwg", "a.dwgx", "a.dxf"}) {
    const Outcome o = run_converter({"dwgsmith", "info", write(name, kLines)});
    EXPECT_TRUE(std::holds_alternative<std::string>(o)) << name << ": " << failure(o).reason;
  }
  for (const char* name : {"b.DWG", "b.Dwg"}) {
    const ConversionFailure f = failure(run_converter({"dwgsmith", "info", write(name, kLines)}));
    EXPECT_EQ(f.phase, "read") << name;
    EXPECT_EQ(f.exit_code, 3) << name;
  }
  // A text that begins with the binary title is binary DXF, refused by its sentinel;
  // one that ends inside the sentinel or right after it fails on the short read.
  const std::string title = "AutoCAD Binary DXF";
  const ConversionFailure wrong = failure(run_converter({"dwgsmith", "info", write("t.dxf", title + "\n0\nEOF\n")}));
  EXPECT_EQ(wrong.exit_code, 3);
  EXPECT_NE(wrong.reason.find("Invalid binary DXF sentinel"), std::string::npos) << wrong.reason;
  const std::string sentinel = title + std::string("\r\n\x1a\0", 4);
  for (const std::string& cut : {title + "\r\n", sentinel, sentinel + "x"}) {
    const ConversionFailure f = failure(run_converter({"dwgsmith", "info", write("cut.dxf", cut)}));
    EXPECT_EQ(f.exit_code, 3);
    EXPECT_EQ(f.reason.find("Invalid binary DXF sentinel"), std::string::npos) << f.reason;
  }
}

TEST_F(ConverterTest, DrawingsAreReadFromDwg) {
  // GDAL's triple_circles_r2000.dwg (shared/data/dwg/SOURCES.md): three circles on layers "0", "1" and "2".
  LUMETRA_REQUIRE_SHARED(dwg, "data/dwg/gdal_cad/triple_circles_r2000.dwg");
  const Outcome summary = run_converter({"dwgsmith", "info", dwg.string()});
  ASSERT_TRUE(std::holds_alternative<std::string>(summary)) << failure(summary).reason;
  EXPECT_EQ(std::get<std::string>(summary).rfind("version=AC1015\nentities=3 types=Circle=3\nlayers=3 names=0|1|2", 0),
            0u)
      << std::get<std::string>(summary);
  // dwg2dxf writes it as DXF, which reads back with the same circles.
  const std::string target = (dir_ / "circles.dxf").string();
  const Outcome converted = run_converter({"dwgsmith", "dwg2dxf", dwg.string(), target});
  ASSERT_TRUE(std::holds_alternative<std::string>(converted)) << failure(converted).reason;
  const Outcome back = run_converter({"dwgsmith", "info", target});
  ASSERT_TRUE(std::holds_alternative<std::string>(back)) << failure(back).reason;
  EXPECT_NE(std::get<std::string>(back).find("entities=3 types=Circle=3"), std::string::npos)
      << std::get<std::string>(back);
  // A damaged drawing is a read failure with a message, not a fault.
  std::ifstream in(dwg, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bytes.resize(bytes.size() / 2);
  const ConversionFailure cut = failure(run_converter({"dwgsmith", "info", write("cut.dwg", bytes)}));
  EXPECT_EQ(cut.phase, "read");
  EXPECT_EQ(cut.exit_code, 3);
  EXPECT_FALSE(cut.reason.empty());
  // Bytes lent to the reader (the written DWG before it is stored) come back whole,
  // whether the read succeeds or fails.
  std::ifstream again(dwg, std::ios::binary);
  const std::vector<std::uint8_t> whole((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  for (const std::size_t size : {whole.size(), whole.size() / 2}) {
    const std::vector<std::uint8_t> expected(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    std::vector<std::uint8_t> lent = expected;
    const auto read = read_dwg_data(lent);
    EXPECT_EQ(std::holds_alternative<dwgforge::CadDocument>(read), size == whole.size());
    EXPECT_EQ(lent, expected) << size;
  }
}

TEST_F(ConverterTest, DxfBecomesDwgThatReadsBack) {
  const std::string source = write("lines.dxf", kLines);
  for (const char* version : {"AC1015", "AC1018", "AC1021", "AC1024", "AC1027", "AC1032"}) {
    const std::string target = (dir_ / (std::string(version) + ".dwg")).string();
    const Outcome written = run_converter({"dwgsmith", "dxf2dwg", source, target, "--ver", version});
    ASSERT_TRUE(std::holds_alternative<std::string>(written)) << failure(written).reason;
    EXPECT_EQ(std::get<std::string>(written).rfind(std::string("dwgsmith ok version=") + version +
                                                       " entities=3 bytes=", 0), 0u);
    // The stamp of the source goes into the drawing properties, which R2000 lacks.
    const std::string carried = std::string(version) == "AC1015" ? "false" : "true";
    EXPECT_NE(std::get<std::string>(written).find(" types=Line=2,Point=1 provenance=" + carried), std::string::npos);
    const Outcome info = run_converter({"dwgsmith", "info", target});
    ASSERT_TRUE(std::holds_alternative<std::string>(info)) << failure(info).reason;
    EXPECT_EQ(std::get<std::string>(info).rfind(std::string("version=") + version +
                                                    "\nentities=3 types=Line=2,Point=1\nlayers=2 names=0|Roads", 0),
              0u)
        << std::get<std::string>(info);
    EXPECT_EQ(std::get<std::string>(info).find("\nprovenance AKP1;job=7") != std::string::npos, carried == "true")
        << std::get<std::string>(info);
  }
  // A drawing the version cannot hold leaves the existing target as it was.
  const std::string target = write("kept.dwg", "old");
  const std::string named = write(
      "named.dxf", "0\nSECTION\n2\nENTITIES\n0\nLINE\n5\n2F\n430\nBOOK$RED\n0\nENDSEC\n0\nEOF\n");
  const ConversionFailure refused = failure(run_converter({"dwgsmith", "dxf2dwg", named, target, "--ver", "AC1015"}));
  EXPECT_EQ(refused.phase, "write_dwg");
  EXPECT_EQ(refused.exit_code, 4);
  EXPECT_EQ(refused.reason, "Not implemented: Named color on entity 2F requires DWG R2004 or later");
  std::ifstream in(target);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "old");
  EXPECT_FALSE(fs::exists(target + ".tmp"));
}

// The objects of a drawing that the DWG cannot hold are counted by kind in the
// result line and named one by one, with their handles, on standard error.
TEST_F(ConverterTest, ObjectsLeftOutOfTheDwgAreNamed) {
  // LibreCAD's screw2012ascii.DXF (shared/data/dxf/SOURCES.md) holds objects of the
  // DM... style classes, which the DWG writer has no form for.
  LUMETRA_REQUIRE_SHARED(path, "data/dxf/librecad/screw2012ascii.DXF");
  ::testing::internal::CaptureStderr();
  const Outcome o = run_converter({"dwgsmith", "dxf2dwg", path.string(), (dir_ / "out.dwg").string()});
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(std::holds_alternative<std::string>(o)) << failure(o).reason;
  const std::string& line = std::get<std::string>(o);
  const std::size_t at = line.find(" skipped_objects=");
  ASSERT_NE(at, std::string::npos) << line;
  // Each kind=count of the list has that many warnings naming the kind and a handle.
  std::string list = line.substr(at + 17);
  list = list.substr(0, list.find(' '));
  std::size_t kinds = 0;
  for (std::size_t from = 0; from < list.size();) {
    const std::size_t comma = std::min(list.find(',', from), list.size());
    const std::string item = list.substr(from, comma - from);
    const std::string kind = item.substr(0, item.rfind('='));
    const std::size_t count = std::stoul(item.substr(item.rfind('=') + 1));
    std::size_t warned = 0;
    for (std::size_t w = err.find("WARNING object=" + kind + " handle="); w != std::string::npos;
         w = err.find("WARNING object=" + kind + " handle=", w + 1)) {
      ++warned;
    }
    EXPECT_EQ(warned, std::min<std::size_t>(count, 50)) << kind;
    ++kinds;
    from = comma + 1;
  }
  EXPECT_GT(kinds, 0u);
}

// Every drawing of shared/data/dwg from AutoCAD 2000 on converts and passes its own
// read-back check; kinds without a DXF form are named in the result line, never
// dropped in silence. Older versions are refused by name.
TEST_F(ConverterTest, EveryDwgConvertsOrSaysWhatIsNot) {
  LUMETRA_REQUIRE_SHARED(root, "data/dwg");
  std::size_t converted = 0;
  for (const auto& file : fs::recursive_directory_iterator(root)) {
    if (file.path().extension() != ".dwg") continue;
    const Outcome o = run_converter({"dwgsmith", "dwg2dxf", file.path().string(), (dir_ / "out.dxf").string()});
    if (const auto* f = std::get_if<ConversionFailure>(&o)) {
      // A drawing drawn on its layouts only is refused as well (libredwg 2000/PolyLine2D.dwg).
      if (f->reason != "the DWG has no model-space entities") {
        EXPECT_EQ(f->phase, "version") << file.path() << ": " << f->reason;
      }
      continue;
    }
    ++converted;
    if (file.path().filename() == "example_2018.dwg") {
      // The table of LibreDWG's example drawing is written, not named as skipped.
      EXPECT_EQ(std::get<std::string>(o).find("ACAD_TABLE="), std::string::npos);
      EXPECT_NE(std::get<std::string>(o).find("Table=1"), std::string::npos);
    }
  }
  EXPECT_GT(converted, 70u);
}

// Every drawing of shared/data/dwg that dwg2dxf converts: DXF -> DWG -> DXF gives the
// same entities (kinds, layers, handles) as the first DXF.
TEST_F(ConverterTest, DwgDxfRoundsAreStable) {
  LUMETRA_REQUIRE_SHARED(root, "data/dwg");
  std::size_t rounds = 0;
  for (const auto& file : fs::recursive_directory_iterator(root)) {
    if (file.path().extension() != ".dwg") continue;
    const std::string first = (dir_ / "first.dxf").string();
    if (!std::holds_alternative<std::string>(run_converter({"dwgsmith", "dwg2dxf", file.path().string(), first}))) {
      continue;  // versions and kinds dwg2dxf does not take
    }
    const std::string dwg = (dir_ / "again.dwg").string();
    const Outcome written = run_converter({"dwgsmith", "dxf2dwg", first, dwg});
    if (auto* f = std::get_if<ConversionFailure>(&written)) {
      // Only what DWG cannot hold, or a model space left empty by the kinds that
      // have no DXF form (LibreCAD's rtext_arctext.dwg).
      if (f->reason != "the DXF has no model-space entities") {
        EXPECT_EQ(f->phase, "write_dwg") << file.path() << ": " << f->reason;
      }
      continue;
    }
    // A drawing with kinds the DWG writer leaves out (named in its result line) cannot come back whole.
    if (std::get<std::string>(written).find(" skipped=") != std::string::npos) continue;
    const std::string second = (dir_ / "second.dxf").string();
    const Outcome back = run_converter({"dwgsmith", "dwg2dxf", dwg, second});
    ASSERT_TRUE(std::holds_alternative<std::string>(back)) << file.path() << ": " << failure(back).reason;
    auto a = read_drawing_file(first);
    auto b = read_drawing_file(second);
    ASSERT_EQ(a.index(), 0u);
    ASSERT_EQ(b.index(), 0u);
    const auto& da = std::get<dwgforge::CadDocument>(a);
    const auto& db = std::get<dwgforge::CadDocument>(b);
    EXPECT_EQ(count_entity_kinds(db), count_entity_kinds(da)) << file.path();
    for (std::size_t i = 0; i < da.entity_count(); ++i) {
      const auto& e = da.entity_at(i);
      const auto* again = db.entity(e.common().handle);
      ASSERT_NE(again, nullptr) << file.path() << " handle " << e.common().handle;
      EXPECT_EQ(again->kind(), e.kind()) << file.path();
      EXPECT_EQ(again->common().layer, e.common().layer) << file.path();
    }
    ++rounds;
  }
  EXPECT_GT(rounds, 10u);
}

TEST(Provenance, OnlyTheFirstCommentCounts) {
  const std::vector<std::pair<std::string, std::string>> kept = {{"ALVENTOKITS_PROVENANCE", "AKP1;job=7"}};
  EXPECT_TRUE(has_provenance_property(kept, "AKP1;job=7"));
  EXPECT_FALSE(has_provenance_property(kept, "AKP1;job=8"));
  EXPECT_FALSE(has_provenance_property({{"alventokits_provenance", "AKP1;job=7"}}, "AKP1;job=7"));
  EXPECT_EQ(find_provenance_stamp(" 999 \r\n  AKP1;a=1  \r\n0\n"), "AKP1;a=1");
  EXPECT_FALSE(find_provenance_stamp("999\nAKP2;x\n"));
  EXPECT_FALSE(find_provenance_stamp("999"));
  EXPECT_FALSE(find_provenance_stamp("0\nSECTION\n999\nAKP1;x\n"));
  EXPECT_EQ(find_provenance_stamp("999\nAKP1;"), "AKP1;");
}

TEST_F(ConverterTest, ReplacingTheTargetLeavesNoTemporaryFile) {
  const std::string target = write("t.dxf", "old");
  EXPECT_FALSE(replace_target(target, "new", "write_dxf"));
  std::ifstream in(target);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "new");
  EXPECT_FALSE(fs::exists(target + ".tmp"));
  // A file standing where the folder should be.
  write("no", "x");
  const auto f = replace_target((dir_ / "no" / "dir.dxf").string(), "x", "write_dxf");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->exit_code, 4);
}

// A DWG record that no reader decodes is kept whole under its name; written as DXF
// and read back it is decoded, and the read-back check must see the same drawing.
TEST(Converter, DxfRecordCountsSeeKeptAndDecodedRecordsAlike) {
  dwgforge::CadDocument kept, decoded;
  dwgforge::UnknownEntity raw;
  raw.dxf_name = "HATCH";
  kept.add_entity(dwgforge::Entity(raw));
  dwgforge::Dimension linear;
  linear.kind = dwgforge::DimensionLinear{};
  kept.add_entity(dwgforge::Entity(linear));
  decoded.add_entity(dwgforge::Entity(dwgforge::Hatch{}));
  dwgforge::Dimension aligned;
  decoded.add_entity(dwgforge::Entity(aligned));
  EXPECT_EQ(count_dxf_records(kept), (KindCounts{{"DIMENSION", 1}, {"HATCH", 1}}));
  EXPECT_EQ(count_dxf_records(decoded), count_dxf_records(kept));
  EXPECT_NE(count_entity_kinds(decoded), count_entity_kinds(kept));
}

}  // namespace
}  // namespace dwgsmith
