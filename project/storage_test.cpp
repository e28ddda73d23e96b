/*
 * Runs the project storage functions on real folders and archives in a temporary directory and
 * checks return values, error texts, lines on standard error and the bytes left on disk.
 * StorageTest makes a project and opens paths through a helper that keeps the last error text for
 * the checks after it. ArchiveOpenTest builds on it: its setup packs a project and deletes the
 * source folder, so a test starts from the archive alone. Whether an open unpacks or keeps the
 * unpacked folder depends on file times, so the order of writes in those tests matters.
 */
#include "project/storage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "base/atomic_file.h"
#include "project/password.h"
#include "tests/support/shared_data.h"
#include "tests/support/test_folder.h"

namespace lumetra::project {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Every path below a folder with the bytes of each file: what "nothing on
// disk changed" is checked against.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  // A sorted map, because directory iteration has no set order and two snapshots are compared
  // whole.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // The leading :: picks the test helper that returns the bytes; plain lookup would stop at this
    // namespace's ReadWholeFile, which wants an output argument. Folders are recorded too, so a
    // new empty folder shows as a change.
    out[e.path().lexically_relative(root).string()] = e.is_regular_file() ? ::ReadWholeFile(e.path()) : "<dir>";
  }
  return out;
}

// Shared ground for the storage tests: a temporary folder and the text of the last failed open.
// gtest builds the fixture anew for each test, so neither is carried from one test to the next.
class StorageTest : public ::testing::Test {
 protected:
  // A project folder as a new-project dialog makes it.
  Qv3dProject MakeProject(const std::string& name = "Survey") {
    // The name is also the folder's name: "Survey" lands in tmp_/Survey. Create works in an
    // existing folder, so the folder is made first.
    const fs::path folder = tmp_ / name;
    fs::create_directories(folder);
    std::optional<Qv3dProject> project = Qv3dProject::Create(folder, name);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(project.has_value());
    return *project;
  }

  std::optional<Qv3dProject> Open(const fs::path& path, ProjectOpenInfo* info = nullptr,
                                  const OpenProjectOptions& options = {}) {
    // Emptied first, so that the text of an earlier failure cannot satisfy the check after this
    // open.
    error_.clear();
    return OpenProjectPackage(path, &error_, options, info);
  }

  TestFolder tmp_;
  std::string error_;
};

// One text for several causes: a file that is no ZIP, a truncated ZIP, one without a manifest and
// one with an entry that leads outside. The escapes are the UTF-8 bytes of a dash and an arrow,
// and the comparison is byte for byte.
const std::string kArchiveError =
    "could not open .qv3d archive (unsupported or corrupt ZIP \xE2\x80\x94 re-save with File \xE2\x86\x92 Save As, "
    "or use Open Folder)";

TEST_F(StorageTest, CreatedProjectHasItsFoldersAndOpensAgain) {
  const Qv3dProject created = MakeProject();
  for (const char* sub : {"cad", "cloud/tiles", "settings", "preview"}) {
    EXPECT_TRUE(fs::is_directory(created.folder / sub)) << sub;
  }
  EXPECT_FALSE(created.dirty);
  // Holds even when the clock ticks over during Create, provided both fields come from one reading
  // of the time.
  EXPECT_EQ(created.manifest.created, created.manifest.modified);
  // The length of "2000-01-01T00:00:00Z": ten characters of date, the T, eight of time and the Z.
  EXPECT_EQ(created.manifest.created.size(), 20u);
  EXPECT_EQ(created.manifest.cad, (CadRef{"cad/drawing.vec", true}));
  EXPECT_EQ(created.manifest.cloud, (CloudRef{"", CloudMode::External}));
  EXPECT_EQ(created.CadFilePath(), created.folder / "cad" / "drawing.vec");

  const std::string written = ::ReadWholeFile(created.folder / "manifest.json");
  // The file is exactly the dump of the manifest in memory, so whatever Create returns is already
  // what the disk holds.
  EXPECT_EQ(written, ProjectManifest::Dump(created.manifest, true));
  EXPECT_FALSE(fs::exists(created.folder / "manifest.json.tmp"));

  ProjectOpenInfo info;
  const std::optional<Qv3dProject> opened = Open(created.folder, &info);
  ASSERT_TRUE(opened) << error_;
  EXPECT_EQ(info.copy, ProjectCopy::kFolder);
  EXPECT_EQ(opened->manifest, created.manifest);
  EXPECT_FALSE(opened->dirty);
  // Read and written again, manifest.json is byte for byte what it was.
  ASSERT_TRUE(opened->WriteManifest());
  // Possible only because WriteManifest leaves `modified` alone; Save would renew it and change
  // the bytes.
  EXPECT_EQ(::ReadWholeFile(created.folder / "manifest.json"), written);
}

TEST_F(StorageTest, OpeningFailuresGiveTheirTexts) {
  const fs::path no_manifest = tmp_ / "empty";
  fs::create_directories(no_manifest);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(Open(no_manifest));
  // A folder without a manifest is refused silently, while one that does not parse also logs a
  // line. The caller gets the same text for both.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(error_, "could not read manifest.json from project folder");

  const fs::path bad_json = tmp_ / "bad";
  fs::create_directories(bad_json);
  WriteWholeFile(bad_json / "manifest.json", "{ not json");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(Open(bad_json));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("[project] ERROR step=parse_manifest path=\"" + (bad_json / "manifest.json").string() + "\" what="));
  EXPECT_EQ(error_, "could not read manifest.json from project folder");

  // A syntax error inside the password record: the record stays out of the log.
  const std::string hash(64, 'e');
  // A raw line break is not allowed inside a JSON string, so parsing stops right behind the 64
  // hash characters, where a message quoting the text just read would show them.
  WriteWholeFile(bad_json / "manifest.json", "{\"security\": {\"passwordHash\": \"" + hash + "\n\"}}");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(Open(bad_json));
  const std::string line = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(line, HasSubstr("step=parse_manifest"));
  EXPECT_THAT(line, ::testing::Not(HasSubstr(hash)));

  EXPECT_FALSE(Open(tmp_ / "nothing-here"));
  EXPECT_EQ(error_, "project path does not exist");

  WriteWholeFile(tmp_ / "text.qv3d", "plain text");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(Open(tmp_ / "text.qv3d"));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("[project] ERROR step=open_archive"));
  EXPECT_EQ(error_, kArchiveError);

  const fs::path no_manifest_archive = tmp_ / "nomanifest.qv3d";
  fs::create_directories(tmp_ / "src");
  // A proper ZIP that merely has no manifest.json: it gets the same text as a file that is no ZIP,
  // and no unpacked folder appears.
  WriteWholeFile(tmp_ / "src" / "readme.txt", "x");
  ASSERT_TRUE(CreateArchive(tmp_ / "src", no_manifest_archive));
  EXPECT_FALSE(Open(no_manifest_archive));
  EXPECT_EQ(error_, kArchiveError);
  EXPECT_FALSE(fs::exists(tmp_ / "nomanifest_data"));

  Qv3dProject project = MakeProject();
  // Two faults at once show how the text is joined: "<field> <message>" for formatVersion, then ":
  // " and the same for name. WriteManifest does not validate, so the bad manifest does reach the
  // disk.
  project.manifest.formatVersion = 2;
  project.manifest.name.clear();
  ASSERT_TRUE(project.WriteManifest());
  EXPECT_FALSE(Open(project.folder));
  EXPECT_EQ(error_, "manifest validation failed: formatVersion unsupported format version: name project name is required");
}

TEST_F(StorageTest, SaveRenewsModifiedAndKeepsTheOldManifestOnFailure) {
  Qv3dProject project = MakeProject();
  // Stamps have whole seconds, so a save right after Create could give an equal one; a date far
  // back makes the renewal visible.
  project.manifest.modified = "2000-01-01T00:00:00Z";
  project.dirty = true;
  ASSERT_TRUE(project.Save());
  EXPECT_FALSE(project.dirty);
  EXPECT_NE(project.manifest.modified, "2000-01-01T00:00:00Z");
  const std::string before = ::ReadWholeFile(project.folder / "manifest.json");

  // The temporary file cannot be created.
  base::InjectAtomicWriteFailure(base::AtomicWriteStep::kCreateTemp, EACCES, 1, "manifest.json");
  project.manifest.description = "unsaved";
  project.dirty = true;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(project.Save());
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("[project] ERROR step=write_manifest reason=temp_not_created path=\"" +
                        (project.folder / "manifest.json.tmp").string() + "\" what=" + std::strerror(EACCES)));
  // Dirty survives the failed save, so the session still knows that there is work to write.
  EXPECT_TRUE(project.dirty);
  EXPECT_EQ(::ReadWholeFile(project.folder / "manifest.json"), before);

  // The disk fills while the temporary is written: the step with the system's reason.
  base::InjectAtomicWriteFailure(base::AtomicWriteStep::kWriteTemp, ENOSPC, 1, "manifest.json");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(project.Save());
  const std::string fullLine = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(fullLine, HasSubstr("reason=temp_write_failed path=\"" + (project.folder / "manifest.json.tmp").string()));
  EXPECT_THAT(fullLine, HasSubstr(std::string("\" what=") + std::strerror(ENOSPC)));
  EXPECT_EQ(::ReadWholeFile(project.folder / "manifest.json"), before);

  // The rename cannot replace what stands at the path (a folder that is not
  // empty): the step is named with the system's reason and no temporary stays.
  const fs::path saved = project.folder / "manifest.saved";
  // Moved aside for this case and put back after it, because the next case compares manifest.json
  // with `before` again.
  fs::rename(project.folder / "manifest.json", saved);
  fs::create_directories(project.folder / "manifest.json" / "keep");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(project.Save());
  const std::string replaceLine = ::testing::internal::GetCapturedStderr();
  // Here the path is the manifest itself; the two failures above name the temporary file.
  EXPECT_THAT(replaceLine, HasSubstr("[project] ERROR step=write_manifest reason=replace_failed path=\"" +
                                     (project.folder / "manifest.json").string() + "\" what="));
  // WriteWholeFile cuts "cannot replace <path>: " off the writer's message, as the line already
  // carries the path.
  EXPECT_THAT(replaceLine, Not(HasSubstr("cannot replace")));  // the system's message alone
  EXPECT_FALSE(fs::exists(project.folder / "manifest.json.tmp"));
  fs::remove_all(project.folder / "manifest.json");
  fs::rename(saved, project.folder / "manifest.json");

  // Text that cannot be written as JSON fails as a value, not as an exception.
  project.manifest.description = "bad\xFF";
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(project.Save());
  ::testing::internal::GetCapturedStderr();
  // The byte 0xFF does not occur in UTF-8, so the description cannot be dumped, and the manifest
  // on disk keeps its old bytes.
  EXPECT_EQ(::ReadWholeFile(project.folder / "manifest.json"), before);
}

TEST_F(StorageTest, CreateFailsWhenTheManifestCannotBeWritten) {
  // A plain file where the folder should be. Failures to make the subfolders are ignored, so the
  // first step that reports is the temporary file "a-file/manifest.json.tmp".
  WriteWholeFile(tmp_ / "a-file", "x");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(Qv3dProject::Create(tmp_ / "a-file", "p"));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("reason=temp_not_created"));
}

TEST_F(StorageTest, DrawingPathMustStayInsideTheProject) {
  Qv3dProject project = MakeProject();
  // Four ways out of the folder: climbing at once, an absolute path, climbing after going down
  // (cad/../../x.vec comes to ../x.vec) and a drive letter, which POSIX alone would take for a
  // relative name.
  for (const char* path : {"../elsewhere/drawing.vec", "/etc/drawing.vec", "cad/../../x.vec", "C:/x.vec"}) {
    project.manifest.cad.path = path;
    ASSERT_TRUE(project.WriteManifest());
    std::string why;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(project.CadFilePath(&why).empty()) << path;
    EXPECT_FALSE(Open(project.folder)) << path;
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("[project] ERROR step=cad_path"));
    EXPECT_THAT(error_, HasSubstr("manifest validation failed: cad.path drawing path"));
    EXPECT_THAT(error_, ::testing::AnyOf(HasSubstr("leaves the project folder"), HasSubstr("not relative")));
  }
  // A ".." that stays inside is allowed, and the path comes back resolved: o1/../o2 becomes o2.
  project.manifest.cad.path = "dataset/orientamenti/o1/../o2/cad/drawing.vec";
  EXPECT_EQ(project.CadFilePath(), project.folder / "dataset/orientamenti/o2/cad/drawing.vec");
}

TEST_F(StorageTest, AnInflatingManifestIsRefusedBeforeThePasswordPrompt) {
  LUMETRA_REQUIRE_SHARED(bomb, "repro/project_archive/bomb-manifest-600MB.qv3d");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(ReadPackageSecurity(bomb, &error_));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("reason=entry_too_large"));

  // Opened fully, it is refused before anything is unpacked: no staging
  // folder, no unpacked copy beside it.
  const fs::path copy = tmp_ / "bomb.qv3d";
  // An archive unpacks beside itself, so the copy makes the temporary folder the place where
  // leftovers would show.
  fs::copy_file(bomb, copy);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(Open(copy));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("step=extract_archive"));
  EXPECT_THAT(error_, HasSubstr("could not open .qv3d archive: its manifest.json records"));
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(tmp_.path())) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<fs::path>{"bomb.qv3d"});
}

TEST_F(StorageTest, PasswordIsBoundToItsVerifierAndOldRecordsAreUpgradedOnSave) {
  // A project protected the old way (one SHA-256 of salt and PIN), then its
  // manifest edited to "enabled": false.
  Qv3dProject project = MakeProject();
  const std::string salt = MakePasswordSalt();
  project.manifest.security = {false, salt, HashProjectPassword(salt, "48213")};
  ASSERT_TRUE(project.WriteManifest());

  std::optional<ProjectSecurity> read = ReadPackageSecurity(project.folder);
  ASSERT_TRUE(read);
  // Turning `enabled` off in the file does not lift the protection: the stored salt and hash still
  // count, and a wrong password is refused.
  EXPECT_TRUE(read->Protected());
  OpenProjectOptions wrong;
  wrong.password = "00000";
  EXPECT_FALSE(Open(project.folder, nullptr, wrong));
  EXPECT_EQ(error_, "wrong project password");

  OpenProjectOptions right;
  right.password = "48213";
  std::optional<Qv3dProject> opened = Open(project.folder, nullptr, right);
  ASSERT_TRUE(opened) << error_;
  // The upgrade follows an open with the right password, since a hash of the new kind cannot be
  // computed from the old hash alone.
  ASSERT_TRUE(opened->Save());
  const std::string text = ::ReadWholeFile(project.folder / "manifest.json");
  EXPECT_NE(text.find("\"kdf\": \"pbkdf2-sha256\""), std::string::npos) << text;
  // The old hash has to leave the file; kept beside the new record it would still allow the
  // quicker check.
  EXPECT_EQ(text.find(HashProjectPassword(salt, "48213")), std::string::npos);
  read = ReadPackageSecurity(project.folder);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->rounds, kPasswordRounds);
  EXPECT_TRUE(CheckProjectPassword(*read, "48213"));
  EXPECT_FALSE(Open(project.folder, nullptr, wrong));
  EXPECT_TRUE(Open(project.folder, nullptr, right)) << error_;
}

// Starts a test with Survey.qv3d alone in the temporary folder: the project it was packed from is
// gone and Survey_data does not exist yet.
class ArchiveOpenTest : public StorageTest {
 protected:
  void SetUp() override {
    Qv3dProject project = MakeProject("Survey");
    fs::create_directories(project.folder / "dataset");
    // A file besides the manifest, whose content tells the archive's copy ("original") from one
    // edited after unpacking ("edited").
    WriteWholeFile(project.folder / "dataset" / "notes.txt", "original");
    archive_ = tmp_ / "Survey.qv3d";
    ASSERT_TRUE(CreateArchive(project.folder, archive_));
    // Removed so that whatever opens later can only have come out of the archive.
    fs::remove_all(project.folder);
    unpacked_ = tmp_ / "Survey_data";
  }

  // The archive as written after everything else on disk.
  void TouchArchiveLater() {
    // An hour ahead puts the archive past the files the test has just written, however coarse the
    // file system's times are.
    fs::last_write_time(archive_, fs::file_time_type::clock::now() + std::chrono::hours(1));
  }

  fs::path archive_;
  fs::path unpacked_;
};

TEST_F(ArchiveOpenTest, ArchiveUnpacksBesideItselfAndOpens) {
  ProjectOpenInfo info;
  std::optional<Qv3dProject> project = Open(archive_, &info);
  ASSERT_TRUE(project) << error_;
  EXPECT_EQ(info.copy, ProjectCopy::kArchiveUnpacked);
  EXPECT_EQ(project->folder, fs::absolute(unpacked_));
  EXPECT_EQ(::ReadWholeFile(unpacked_ / "dataset" / "notes.txt"), "original");
  EXPECT_EQ(project->manifest.name, "Survey");
  for (const auto& entry : fs::directory_iterator(tmp_.path())) {
    EXPECT_THAT(entry.path().filename().string(), ::testing::Not(HasSubstr(".unpacking")));
  }
  EXPECT_THAT(info.note, HasSubstr("unpacked"));
}

TEST_F(ArchiveOpenTest, SavedWorkInTheUnpackedFolderIsNotOverwritten) {
  std::optional<Qv3dProject> project = Open(archive_);
  ASSERT_TRUE(project) << error_;
  project->manifest.description = "edited after unpacking";
  ASSERT_TRUE(project->Save());
  WriteWholeFile(unpacked_ / "dataset" / "notes.txt", "edited");

  ProjectOpenInfo info;
  project = Open(archive_, &info);
  ASSERT_TRUE(project) << error_;
  // The save and the edited notes are later than the archive, so the newest file in Survey_data
  // decides for the folder.
  EXPECT_EQ(info.copy, ProjectCopy::kUnpackedFolderKept);
  EXPECT_EQ(project->manifest.description, "edited after unpacking");
  EXPECT_EQ(::ReadWholeFile(unpacked_ / "dataset" / "notes.txt"), "edited");
  EXPECT_THAT(info.note, HasSubstr("newer"));

  // A newer archive opens, and the older unpacked work is kept aside, whole.
  TouchArchiveLater();
  project = Open(archive_, &info);
  ASSERT_TRUE(project) << error_;
  EXPECT_EQ(info.copy, ProjectCopy::kArchiveUnpacked);
  // The archive was packed before the description was edited, so an empty one proves that the
  // archive was read this time.
  EXPECT_EQ(project->manifest.description, "");
  EXPECT_EQ(::ReadWholeFile(unpacked_ / "dataset" / "notes.txt"), "original");
  ASSERT_FALSE(info.previousFolder.empty());
  EXPECT_THAT(info.previousFolder.filename().string(), ::testing::StartsWith("Survey_data.previous-"));
  EXPECT_EQ(::ReadWholeFile(info.previousFolder / "dataset" / "notes.txt"), "edited");
  EXPECT_THAT(info.note, HasSubstr(info.previousFolder.string()));
}

TEST_F(ArchiveOpenTest, HostileTruncatedOrLockedArchivesChangeNothingOnDisk) {
  // An earlier unpacked copy that a newer, broken archive must not disturb.
  ASSERT_TRUE(Open(archive_));
  const std::string good = ::ReadWholeFile(archive_);

  const fs::path hostile = tmp_ / "hostile.qv3d";
  {
    int zerr = 0;
    zip_t* za = zip_open(hostile.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
    // libzip does not copy a buffer source and reads it in zip_close, so this string has to live
    // until then. The manifest is a good one, which leaves the second entry as the reason for the
    // refusal.
    const std::string manifest = ::ReadWholeFile(unpacked_ / "manifest.json");
    zip_file_add(za, "manifest.json", zip_source_buffer(za, manifest.data(), manifest.size(), 0), 0);
    zip_file_add(za, "../escaped.txt", zip_source_buffer(za, "x", 1, 0), 0);
    ASSERT_EQ(zip_close(za), 0);
  }

  // The password is put on the unpacked folder itself, which is then packed as Locked.qv3d.
  Qv3dProject locked = *OpenProjectPackage(unpacked_);
  const std::string salt = MakePasswordSalt();
  locked.manifest.security = {true, salt, HashProjectPassword(salt, "right")};
  ASSERT_TRUE(locked.WriteManifest());
  const fs::path locked_archive = tmp_ / "Locked.qv3d";
  ASSERT_TRUE(CreateArchive(unpacked_, locked_archive));

  // A ZIP ends with a directory record of at least 22 bytes; cutting 30 removes it, and without it
  // the entries cannot be found.
  WriteWholeFile(archive_, good.substr(0, good.size() - 30));  // truncated, and newer than Survey_data
  TouchArchiveLater();

  const auto before = Snapshot(tmp_.path());
  OpenProjectOptions wrong;
  wrong.password = "wrong";
  struct Case {
    fs::path path;
    OpenProjectOptions options;
    std::string error;
  };
  const Case cases[] = {{hostile, {}, kArchiveError},
                        {archive_, {}, kArchiveError},
                        {locked_archive, wrong, "wrong project password"}};
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(Open(c.path, nullptr, c.options)) << c.path;
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(error_, c.error) << c.path;
    // This also covers "../escaped.txt": written from a folder beside the archive, it would land
    // in the temporary folder and appear in the snapshot.
    EXPECT_EQ(Snapshot(tmp_.path()), before) << c.path;
  }

  // The password record is readable before anything is unpacked, and the right password opens.
  std::optional<ProjectSecurity> security = ReadPackageSecurity(locked_archive);
  ASSERT_TRUE(security);
  EXPECT_TRUE(security->enabled);
  EXPECT_EQ(Snapshot(tmp_.path()), before);
  OpenProjectOptions right;
  right.password = "right";
  EXPECT_TRUE(Open(locked_archive, nullptr, right)) << error_;
  EXPECT_TRUE(fs::is_directory(tmp_ / "Locked_data"));
}

}  // namespace
}  // namespace lumetra::project
