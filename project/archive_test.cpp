#include "project/archive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <map>

#include "tests/support/limited_child.h"
#include "tests/support/shared_data.h"
#include "tests/support/test_folder.h"

namespace lumetra::project {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

struct Entry {
  std::string name;  // raw bytes as stored
  std::string data;
};

// Writes a ZIP with exactly these entry names (no checks on them), as a
// foreign or hostile tool could. Names are stored without the UTF-8 flag.
void MakeZip(const fs::path& path, const std::vector<Entry>& entries) {
  int error = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(za, nullptr);
  for (const Entry& e : entries) {
    zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
    ASSERT_GE(zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_CP437), 0) << e.name;
  }
  ASSERT_EQ(zip_close(za), 0);
}

struct ZipEntryInfo {
  std::string data;
  uint16_t method = 0;
};

std::map<std::string, ZipEntryInfo> ReadZip(const fs::path& path) {
  std::map<std::string, ZipEntryInfo> out;
  int error = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!za) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, i, 0, &st);
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen_index(za, i, 0);
    zip_fread(f, data.data(), data.size());
    zip_fclose(f);
    out[st.name] = {data, st.comp_method};
  }
  zip_discard(za);
  return out;
}

size_t CountFiles(const fs::path& folder) {
  if (!fs::exists(folder)) return 0;
  size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder)) n += e.is_regular_file() ? 1 : 0;
  return n;
}

class ArchiveTest : public ::testing::Test {
 protected:
  fs::path Source() const { return tmp_ / "source"; }
  void Put(const std::string& relative, const std::string& bytes) {
    fs::create_directories((Source() / relative).parent_path());
    WriteWholeFile(Source() / relative, bytes);
  }
  TestFolder tmp_;
};

TEST_F(ArchiveTest, FolderRoundTripsWithoutItsOwnArchive) {
  Put("manifest.json", "{}");
  Put("a/b.txt", std::string(100000, 'x'));
  Put("a/deep/c.bin", std::string("\0\1\2", 3));
  Put("Caff\xC3\xA8.txt", "utf8 name");
  fs::create_directories(Source() / "empty");
  const fs::path archive = Source() / "p.qv3d";  // inside its own source folder
  WriteWholeFile(Source() / "p.qv3d.tmp", "stale");
  WriteWholeFile(Source() / "p.qv3d.tmp.k3xq9z", "the library's, of a killed write");

  ASSERT_TRUE(CreateArchive(Source(), archive));
  EXPECT_FALSE(fs::exists(Source() / "p.qv3d.tmp"));
  EXPECT_FALSE(fs::exists(Source() / "p.qv3d.tmp.k3xq9z"));
  const auto entries = ReadZip(archive);
  std::vector<std::string> names;
  for (const auto& [name, info] : entries) {
    names.push_back(name);
    EXPECT_EQ(info.method, ZIP_CM_DEFLATE) << name;
  }
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("manifest.json", "a/b.txt", "a/deep/c.bin", "Caff\xC3\xA8.txt"));
  EXPECT_EQ(entries.at("a/b.txt").data, std::string(100000, 'x'));

  const fs::path out = tmp_ / "out";
  ASSERT_TRUE(ExtractArchive(archive, out));
  EXPECT_EQ(ReadWholeFile(out / "a" / "deep" / "c.bin"), std::string("\0\1\2", 3));
  EXPECT_EQ(ReadWholeFile(out / "Caff\xC3\xA8.txt"), "utf8 name");
  EXPECT_EQ(CountFiles(out), 4u);

  std::string text;
  EXPECT_TRUE(ReadArchiveEntry(archive, "MANIFEST.JSON", text));
  EXPECT_EQ(text, "{}");
  EXPECT_FALSE(ReadArchiveEntry(archive, "missing.json", text));
}

TEST_F(ArchiveTest, EmptyFolderGivesAnArchiveWithoutEntries) {
  fs::create_directories(Source());
  const fs::path archive = tmp_ / "empty.qv3d";
  ASSERT_TRUE(CreateArchive(Source(), archive));
  int error = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  ASSERT_NE(za, nullptr) << error;
  EXPECT_EQ(zip_get_num_entries(za, 0), 0);
  zip_discard(za);
  EXPECT_TRUE(ExtractArchive(archive, tmp_ / "out"));
  EXPECT_TRUE(fs::is_directory(tmp_ / "out"));
}

TEST_F(ArchiveTest, FailedCreationLeavesTheOldArchiveAndNoTemporaryFile) {
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(CreateArchive(tmp_ / "no-such-folder", tmp_ / "x.qv3d"));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("[project] ERROR step=create_archive reason=source_not_a_folder path="));

  Put("a.txt", "a");
  // The final rename cannot replace a folder: the step is named, nothing is left behind.
  const fs::path blocked = tmp_ / "blocked.qv3d";
  fs::create_directories(blocked / "keep");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(CreateArchive(Source(), blocked));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("[project] ERROR step=replace_archive path="));
  EXPECT_TRUE(fs::is_directory(blocked / "keep"));
  EXPECT_FALSE(fs::exists(tmp_ / "blocked.qv3d.tmp"));

  // A folder that does not exist for the archive: the writer cannot be opened
  // on its temporary file, which the line names with the library's reason.
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(CreateArchive(Source(), tmp_ / "missing" / "x.qv3d"));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("[project] ERROR step=create_archive path=\"" + (tmp_ / "missing" / "x.qv3d.tmp").string() +
                        "\" reason=Can't open file: No such file or directory\n"));
  EXPECT_FALSE(fs::exists(tmp_ / "missing"));
}

// A write killed while the library writes its temporary: the old archive
// stays, and the next write removes what the killed one left.
TEST_F(ArchiveTest, AKilledWriteKeepsTheOldArchiveAndIsCleanedUpNextTime) {
  std::string noise(4 << 20, '\0');
  uint32_t x = 12345;
  for (char& c : noise) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
  Put("big.bin", noise);
  const fs::path archive = tmp_ / "k.qv3d";
  ASSERT_TRUE(CreateArchive(Source(), archive));
  const std::string before = ReadWholeFile(archive);
  Put("more.txt", "changed");
  const auto killed = ::lumetra::testing::RunInChild(
      [&] {
        CreateArchive(Source(), archive, [](double fraction) {
          if (fraction > 0.2) std::_Exit(9);  // as a kill would stop it, half way
        });
        return 0;
      },
      {.addressSpace = 0});
  ASSERT_EQ(killed.code, 9) << killed.output;
  auto leftovers = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(tmp_.path())) n += e.path().filename().string().rfind("k.qv3d.", 0) == 0;
    return n;
  };
  EXPECT_GE(leftovers(), 1);
  EXPECT_EQ(ReadWholeFile(archive), before);
  ASSERT_TRUE(CreateArchive(Source(), archive));
  EXPECT_EQ(leftovers(), 0);
  EXPECT_NE(ReadWholeFile(archive), before);
}

TEST_F(ArchiveTest, EntriesLeavingTheDestinationRefuseTheWholeArchive) {
  const char* hostile[] = {"../evil.txt", "/etc/evil.txt", "C:/evil.txt", "c:evil.txt",
                           "..\\evil.txt", "a/../../evil.txt", "\\\\server\\share\\evil.txt"};
  for (const char* name : hostile) {
    const fs::path archive = tmp_ / "hostile.zip";
    MakeZip(archive, {{"good.txt", "fine"}, {name, "bad"}});
    const fs::path out = tmp_ / "dest" / "inner";
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(ExtractArchive(archive, out)) << name;
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                HasSubstr(std::string("[project] ERROR step=extract_archive reason=entry_outside_destination entry=\"") +
                          name + "\""));
    EXPECT_EQ(CountFiles(tmp_ / "dest"), 0u) << name;  // not even the sound entry
    EXPECT_FALSE(fs::exists(tmp_ / "evil.txt"));
    fs::remove_all(tmp_ / "dest");
  }
}

TEST_F(ArchiveTest, InnerParentStepsAndCodePage437NamesAreAccepted) {
  const fs::path archive = tmp_ / "names.zip";
  // 0x82 is "é" in code page 437, the encoding of names without the UTF-8 flag.
  MakeZip(archive, {{"sub/../inside.txt", "in"}, {"caf\x82.txt", "cp437"}, {"dir/", ""}});
  const fs::path out = tmp_ / "out";
  ASSERT_TRUE(ExtractArchive(archive, out));
  EXPECT_EQ(ReadWholeFile(out / "inside.txt"), "in");
  EXPECT_EQ(ReadWholeFile(out / "caf\xC3\xA9.txt"), "cp437");
  // Folders come only with the files in them, as the archives written here keep none.
  EXPECT_FALSE(fs::exists(out / "dir"));
  const fs::path folders = tmp_ / "folders.zip";
  MakeZip(folders, {{"empty/", ""}, {"a/b/", ""}});
  ASSERT_TRUE(ExtractArchive(folders, tmp_ / "only-folders"));
  EXPECT_TRUE(fs::is_empty(tmp_ / "only-folders"));
}

TEST_F(ArchiveTest, FolderLinkedOutsideTheDestinationIsRefused) {
  const fs::path out = tmp_ / "out";
  fs::create_directories(out);
  fs::create_directories(tmp_ / "elsewhere");
  fs::create_directory_symlink(tmp_ / "elsewhere", out / "link");
  const fs::path archive = tmp_ / "link.zip";
  MakeZip(archive, {{"link/evil.txt", "bad"}});
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(ExtractArchive(archive, out));
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs::exists(tmp_ / "elsewhere" / "evil.txt"));
}

TEST_F(ArchiveTest, TruncatedOrForeignFilesFailToOpen) {
  Put("manifest.json", std::string(5000, 'm'));
  Put("b.txt", "b");
  const fs::path archive = tmp_ / "whole.qv3d";
  ASSERT_TRUE(CreateArchive(Source(), archive));
  const std::string bytes = ReadWholeFile(archive);
  const std::pair<const char*, std::string> broken[] = {{"truncated.qv3d", bytes.substr(0, bytes.size() / 2)},
                                                        {"text.qv3d", "this is not a zip file"}};
  for (const auto& [name, content] : broken) {
    WriteWholeFile(tmp_ / name, content);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(ExtractArchive(tmp_ / name, tmp_ / "out"));
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("[project] ERROR step=open_archive path="));
    EXPECT_EQ(CountFiles(tmp_ / "out"), 0u);
    std::string text;
    EXPECT_FALSE(ReadArchiveEntry(tmp_ / name, "manifest.json", text));
  }
}

TEST_F(ArchiveTest, OversizedEntriesAndTotalsAreRefusedBeforeReading) {
  // 588 KB whose manifest inflates to 600 MB: refused from its recorded size.
  LUMETRA_REQUIRE_SHARED(bomb, "repro/project_archive/bomb-manifest-600MB.qv3d");
  std::string text;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(ReadArchiveEntry(bomb, "manifest.json", text));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(said, HasSubstr("step=read_archive_entry"));
  EXPECT_THAT(said, HasSubstr("reason=entry_too_large size=6"));
  EXPECT_TRUE(text.empty());

  const fs::path archive = tmp_ / "three.zip";
  MakeZip(archive, {{"a.bin", std::string(1000, 'a')}, {"b.bin", std::string(1000, 'b')}, {"c.bin", "c"}});
  EXPECT_FALSE(ReadArchiveEntry(archive, "a.bin", text, 999));
  EXPECT_TRUE(ReadArchiveEntry(archive, "a.bin", text, 1000));
  EXPECT_EQ(text.size(), 1000u);

  // The limit holds for the sum of the entries, and nothing is written.
  ::testing::internal::CaptureStderr();
  std::string why;
  EXPECT_FALSE(ExtractArchive(archive, tmp_ / "out", {}, 2000, &why));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("reason=unpacked_size_over_limit size=2001 limit=2000"));
  EXPECT_EQ(why, "the archive unpacks to 2001 bytes, more than the 2000 allowed");
  EXPECT_EQ(CountFiles(tmp_ / "out"), 0u);
  EXPECT_TRUE(ExtractArchive(archive, tmp_ / "out", {}, 2001));
  EXPECT_EQ(CountFiles(tmp_ / "out"), 3u);
}

// Sets the uncompressed size that the local and central headers of the first
// entry record, as a hostile tool could.
void RecordSize(const fs::path& archive, uint32_t size) {
  std::string bytes = ReadWholeFile(archive);
  const auto put = [&](size_t at) { for (int i = 0; i < 4; ++i) bytes[at + i] = char((size >> (8 * i)) & 0xFF); };
  put(22);
  const size_t central = bytes.rfind(std::string("PK\x01\x02", 4));
  ASSERT_NE(central, std::string::npos);
  put(central + 24);
  WriteWholeFile(archive, bytes);
}

// Each entry and the whole archive are bounded before anything is written, by
// what the archive records and by what actually inflates: a manifest beyond
// the manifest limit, a total far beyond the archive's size, an entry that
// inflates to more than it records.
TEST_F(ArchiveTest, ArchiveBombsAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    const char* reason;
    const char* why;
  };
  const Case cases[] = {
      {"manifest over its limit", {{"a.txt", "a"}, {"MANIFEST.JSON", std::string((16u << 20) + 1, ' ')}},
       "reason=entry_too_large size=16777217 limit=16777216",
       "its MANIFEST.JSON records 16777217 bytes, more than the 16777216 a manifest may hold"},
      {"a total far beyond the archive", {}, "reason=expansion_over_limit size=283115520",
       "more than 100 times its own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path archive = tmp_ / "bomb.zip";
    if (!c.entries.empty()) {
      MakeZip(archive, c.entries);
    } else {
      // Nine entries of the same 30 MB of zeros: 270 MB from a few hundred kilobytes.
      const std::string zeros(30u << 20, '\0');
      int error = 0;
      zip_t* za = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
      ASSERT_NE(za, nullptr);
      for (int i = 0; i < 9; ++i) {
        zip_source_t* src = zip_source_buffer(za, zeros.data(), zeros.size(), 0);
        ASSERT_GE(zip_file_add(za, ("zeros" + std::to_string(i) + ".bin").c_str(), src, 0), 0);
      }
      ASSERT_EQ(zip_close(za), 0);
    }
    fs::remove_all(tmp_ / "out");
    std::string why;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(ExtractArchive(archive, tmp_ / "out", {}, kArchiveUnpackedLimit, &why));
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr(c.reason));
    EXPECT_THAT(why, HasSubstr(c.why));
    EXPECT_EQ(CountFiles(tmp_ / "out"), 0u);
  }

  // A manifest that records 1,000 bytes and inflates to 2 MB: stopped at its
  // recorded size, and its file never appears.
  const fs::path lying = tmp_ / "lying.zip";
  MakeZip(lying, {{"manifest.json", std::string(2u << 20, ' ')}});
  RecordSize(lying, 1000);
  fs::remove_all(tmp_ / "out");
  std::string why;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(ExtractArchive(lying, tmp_ / "out", {}, kArchiveUnpackedLimit, &why));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("reason=entry_larger_than_recorded size=1000"));
  EXPECT_EQ(why, "the archive is damaged: manifest.json holds more than it records");
  EXPECT_EQ(CountFiles(tmp_ / "out"), 0u);
}

// What every central-directory record of a written archive carries: names
// with bytes above 127 flagged UTF-8, deflate, the file's modification time
// in DOS form, and no extra field, comment or external attributes.
TEST_F(ArchiveTest, EntriesCarryTheUtf8FlagTheFileTimeAndNothingElse) {
  Put("manifest.json", "{}");
  Put("a/Caff\xC3\xA8.txt", std::string(5000, 'c'));
  const fs::file_time_type when = fs::file_time_type::clock::now() - std::chrono::hours(50);
  fs::last_write_time(Source() / "manifest.json", when);
  const fs::path archive = tmp_ / "flags.qv3d";
  ASSERT_TRUE(CreateArchive(Source(), archive));
  const std::string bytes = ReadWholeFile(archive);
  const auto u16 = [&](size_t at) { return unsigned(uint8_t(bytes[at])) | unsigned(uint8_t(bytes[at + 1])) << 8; };
  const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  int records = 0;
  for (size_t at = bytes.find(std::string("PK\x01\x02", 4)); at != std::string::npos;
       at = bytes.find(std::string("PK\x01\x02", 4), at + 4)) {
    ++records;
    const std::string name = bytes.substr(at + 46, u16(at + 28));
    SCOPED_TRACE(name);
    if (name != "manifest.json") {
      EXPECT_TRUE(u16(at + 8) & 0x0800u);
    }
    EXPECT_EQ(u16(at + 10), 8u);
    EXPECT_EQ(u16(at + 30), 0u);
    EXPECT_EQ(u16(at + 32), 0u);
    EXPECT_EQ(u32(at + 38), 0u);
    if (name == "manifest.json") {
      const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(when));
      std::tm local{};
      localtime_r(&t, &local);
      const unsigned dos_date = unsigned(local.tm_year - 80) << 9 | unsigned(local.tm_mon + 1) << 5 | unsigned(local.tm_mday);
      const unsigned dos_time = unsigned(local.tm_hour) << 11 | unsigned(local.tm_min) << 5 | unsigned(local.tm_sec / 2);
      EXPECT_EQ(u16(at + 14), dos_date);
      EXPECT_EQ(u16(at + 12), dos_time);
    }
  }
  EXPECT_EQ(records, 2);
}

// A file that goes or shrinks while the library writes the archive ends the
// whole write: that file is named, the old archive stays, no temporary is left.
TEST_F(ArchiveTest, AFileLostWhileWritingNamesItselfAndKeepsTheOldArchive) {
  const std::pair<const char*, void (*)(const fs::path&)> changes[] = {
      {"removed", [](const fs::path& f) { fs::remove(f); }},
      {"shrunk", [](const fs::path& f) { fs::resize_file(f, 10); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    fs::remove_all(Source());
    Put("a.bin", std::string(1 << 20, 'a'));
    Put("z/late.txt", std::string(1000, 'z'));
    const fs::path archive = tmp_ / "lost.qv3d";
    WriteWholeFile(archive, "the old archive");
    const fs::path late = Source() / "z" / "late.txt";
    bool changed = false;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(CreateArchive(Source(), archive, [&](double) {
      if (!changed) change(late);
      changed = true;
    }));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(said, HasSubstr("[project] ERROR step=add_to_archive path=\"" + late.string() + "\" reason="));
    EXPECT_EQ(ReadWholeFile(archive), "the old archive");
    EXPECT_FALSE(fs::exists(tmp_ / "lost.qv3d.tmp"));
  }
}

}  // namespace
}  // namespace lumetra::project
