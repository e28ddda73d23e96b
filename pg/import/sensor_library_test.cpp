/*
 * Drives the sensor library through its public calls on real temporary folders and checks what
 * lies on disk afterwards as well as what the calls return. A test opens a library, writes
 * formats, documents or checks through it, and then reads the files or the outbox, since the
 * folder is the state that outlives an object. Some tests plant files by hand to imitate older,
 * newer or damaged libraries. The last test installs a library for the whole process and reads a
 * scene through it, so it has to uninstall it again before it can end.
 */
#include "pg/import/sensor_library.h"

#include <gdal.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <optional>

#include "base/atomic_file.h"
#include "base/json.h"
#include "pg/import/satellite_scene.h"
#include "pg/rpc_test_models.h"
#include "tests/support/test_folder.h"

namespace lumetra::importers {
namespace {

namespace fs = std::filesystem;

// The cases share one temporary folder but give each library a subfolder of its own, because the
// outcome of opening depends on what the folder already holds.
TEST(SensorLibrary, OpenCreatesRefusesAndUpgrades) {
  TestFolder dir;
  std::string error;
  const fs::path root = dir / "library";
  auto library = SensorLibrary::Open(root, "1.5.11", &error);
  ASSERT_TRUE(library) << error;
  for (const char* entry : {"library.json", "README.txt", "formats/history", "verifications", "documents", "outbox", "sent"})
    EXPECT_TRUE(fs::exists(root / entry)) << entry;
  // The README is plain ASCII with CR LF line ends, readable in any editor and code page.
  const std::string readme = ReadWholeFile(root / "README.txt");
  // The cast matters where char is signed: a byte such as 0xE9 would be negative there, pass as
  // less than 128 and hide a character outside ASCII.
  EXPECT_TRUE(std::all_of(readme.begin(), readme.end(), [](char c) { return static_cast<unsigned char>(c) < 128; }));
  // The Italian text writes its accents as apostrophes, "e'" for the accented letter, which is
  // what keeps it within ASCII.
  EXPECT_NE(readme.find("\r\nIT  Questa cartella e' la libreria dei sensori di Lumetra:"), std::string::npos);
  EXPECT_NE(readme.find("e cio' che va a Quorvane\r\n"), std::string::npos);
  EXPECT_NE(readme.find("    avvio. Puo' stare su una cartella di rete condivisa dall'ufficio.\r\n\r\nEN  "),
            std::string::npos);
  const std::string last = "It may be a network folder shared by the office.\r\n";
  // Without this stop a README shorter than the expected ending would wrap the unsigned
  // subtraction below, and substr would throw instead of failing with a message.
  ASSERT_GE(readme.size(), last.size());
  EXPECT_EQ(readme.substr(readme.size() - last.size()), last);
  const std::string identity = ReadWholeFile(root / "library.json");
  // Opening again under another program text must leave the identity file byte for byte as it was:
  // a current schema gives no reason to write.
  ASSERT_TRUE(SensorLibrary::Open(root, "1.5.12", &error));
  EXPECT_EQ(ReadWholeFile(root / "library.json"), identity);

  fs::create_directories(dir / "other");
  WriteWholeFile(dir / "other" / "x.txt", "x");
  // A folder with foreign files is refused, so a wrong choice by the user does not mix library
  // files into them. With its one file removed the same folder counts as empty and is accepted.
  EXPECT_FALSE(SensorLibrary::Open(dir / "other", "p", &error));
  EXPECT_NE(error.find("already holds other files"), std::string::npos);
  fs::remove(dir / "other" / "x.txt");
  EXPECT_TRUE(SensorLibrary::Open(dir / "other", "p", &error)) << error;

  fs::create_directories(dir / "cased");
  // The product text differs from the accepted one by a single lower-case letter, which pins the
  // comparison as case-sensitive.
  WriteWholeFile(dir / "cased" / "library.json", R"({"product":"lumetra sensor library","schema":1})");
  EXPECT_FALSE(SensorLibrary::Open(dir / "cased", "p", &error));
  EXPECT_NE(error.find(" is not a Lumetra sensor library"), std::string::npos);

  fs::create_directories(dir / "newer");
  WriteWholeFile(dir / "newer" / "library.json", R"({"product":"Lumetra sensor library","schema":2})");
  auto newer = SensorLibrary::Open(dir / "newer", "p", &error);
  ASSERT_TRUE(newer) << error;
  EXPECT_TRUE(newer->ReadOnly());
  // A newer library lacks the usual subfolders here, and opening must not add them: read-only
  // covers creating folders too.
  EXPECT_FALSE(fs::exists(dir / "newer" / "formats"));
  RpcFormatDescription d;
  d.id = "x";
  // The description has an id, so the refusal comes from the schema and not from an incomplete
  // description.
  EXPECT_FALSE(newer->SaveFormat(d, &error));
  EXPECT_EQ(error, "the library was written by a newer Lumetra (schema 2, this one knows 1): it is read, never written");

  // A schema number written with a fraction, or beyond the 64-bit integers, is
  // still a newer schema: read, never upgraded.
  for (const auto& [number, schema] : {std::pair<const char*, int>{"2.0", 2}, {"18446744073709551615", INT32_MAX}}) {
    SCOPED_TRACE(number);
    const fs::path folder = dir / (std::string("newer-") + number);
    fs::create_directories(folder);
    const std::string text = std::string(R"({"product":"Lumetra sensor library","schema":)") + number + "}";
    WriteWholeFile(folder / "library.json", text);
    auto newerNumber = SensorLibrary::Open(folder, "p", &error);
    ASSERT_TRUE(newerNumber) << error;
    EXPECT_TRUE(newerNumber->ReadOnly());
    // 2.0 is read as 2, while 18446744073709551615, the largest unsigned 64-bit number, is held at
    // the 32-bit maximum. Wrapping it instead could give a small or negative number and make the
    // library look old.
    EXPECT_EQ(newerNumber->Schema(), schema);
    EXPECT_EQ(ReadWholeFile(folder / "library.json"), text);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);  // library.json alone
  }

  fs::create_directories(dir / "old");
  // With no schema number the library counts as schema 0, hence the backup name
  // library_schema0.json. The unknown key "keep" must survive the upgrade, so the identity is
  // amended rather than written anew.
  const std::string old = R"({"product":"Lumetra sensor library","keep":"me"})";
  WriteWholeFile(dir / "old" / "library.json", old);
  ASSERT_TRUE(SensorLibrary::Open(dir / "old", "p", &error)) << error;
  EXPECT_EQ(ReadWholeFile(dir / "old" / "library_schema0.json"), old);
  const std::string upgraded = ReadWholeFile(dir / "old" / "library.json");
  EXPECT_NE(upgraded.find("\"schema\": 1"), std::string::npos);
  EXPECT_NE(upgraded.find("\"keep\": \"me\""), std::string::npos);
  EXPECT_NE(upgraded.find("\"upgradedBy\": \"p\""), std::string::npos);
  EXPECT_NE(upgraded.find("\"upgraded\": \""), std::string::npos);
  // A second upgrade from the same schema keeps the first backup.
  WriteWholeFile(dir / "old" / "library.json", R"({"product":"Lumetra sensor library","schema":0})");
  ASSERT_TRUE(SensorLibrary::Open(dir / "old", "q", &error)) << error;
  // The backup still holds the text with "keep", not the one just replaced, so the oldest state
  // stays recoverable however often the upgrade runs.
  EXPECT_EQ(ReadWholeFile(dir / "old" / "library_schema0.json"), old);
  EXPECT_NE(ReadWholeFile(dir / "old" / "library.json").find("\"upgradedBy\": \"q\""), std::string::npos);
}

// The folder proposed when none is chosen: the profile's documents, else the
// home's, else a fixed folder, never one relative to the working folder.
TEST(SensorLibrary, DefaultFolderProposed) {
  struct Saved {
    std::string name;
    // An unset variable and an empty one are different states, and the optional keeps them apart
    // so that both can be restored exactly.
    std::optional<std::string> value;
  };
  std::vector<Saved> saved;
  for (const char* name : {"USERPROFILE", "HOME"}) {
    const char* v = std::getenv(name);
    // The value is copied at once because the pointer from getenv may no longer hold it after the
    // setenv and unsetenv calls below.
    saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
  }
  const auto set = [](const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  };
  // A null pointer stands for an unset variable and "" for one set to nothing. Both must fall
  // through to the next choice: an empty profile with the home /home/zoe gives the folder under
  // /home/zoe.
  const struct {
    const char* profile;
    const char* home;
    const char* folder;
  } cases[] = {{"/users/zoe", "/home/zoe", "/users/zoe/Documents/Quorvane/Lumetra/Sensor library"},
               {nullptr, "/home/zoe", "/home/zoe/Documents/Quorvane/Lumetra/Sensor library"},
               {"", "/home/zoe", "/home/zoe/Documents/Quorvane/Lumetra/Sensor library"},
               {nullptr, nullptr, "/Quorvane/Lumetra/Sensor library"},
               {nullptr, "", "/Quorvane/Lumetra/Sensor library"}};
  for (const auto& c : cases) {
    set("USERPROFILE", c.profile);
    set("HOME", c.home);
    // An EXPECT and not an ASSERT: a failing case must not leave the test before the loop below
    // has restored the environment for the tests that follow.
    EXPECT_EQ(SensorLibrary::DefaultFolder().string(), c.folder)
        << (c.profile ? c.profile : "(no profile)") << " " << (c.home ? c.home : "(no home)");
  }
  for (const Saved& s : saved) set(s.name.c_str(), s.value ? s.value->c_str() : nullptr);
}

TEST(SensorLibrary, DocumentsFormatsAndHelpers) {
  TestFolder dir;
  std::string error;
  auto library = SensorLibrary::Open(dir / "library", "p", &error);
  ASSERT_TRUE(library) << error;
  // An empty file is treated like an unreadable one, since there is nothing in it to keep.
  WriteWholeFile(dir / "a" , "");
  EXPECT_FALSE(library->AddDocument(dir / "a", "here", &error));
  // Searching backwards from position 0 can match at the very start alone, so this is a prefix
  // test; the path after it varies from run to run.
  EXPECT_EQ(error.rfind("cannot read ", 0), 0u);
  fs::create_directories(dir / "one");
  fs::create_directories(dir / "two");
  WriteWholeFile(dir / "one" / "doc.pdf", "first");
  WriteWholeFile(dir / "two" / "doc.pdf", "second");
  fs::path first, again, second;
  ASSERT_TRUE(library->AddDocument(dir / "one" / "doc.pdf", "delivery folder", &error, &first)) << error;
  ASSERT_TRUE(library->AddDocument(dir / "one" / "doc.pdf", "delivery folder", &error, &again)) << error;
  ASSERT_TRUE(library->AddDocument(dir / "two" / "doc.pdf", "web", &error, &second)) << error;
  EXPECT_EQ(first, again);
  // Two documents of the same name but with different bytes are both kept: the later one gets the
  // first eight digits of its SHA-256 in front. The same bytes added twice give back the path
  // already stored and no second entry.
  EXPECT_EQ(second.filename().string(), Sha256Hex("second").substr(0, 8) + "_doc.pdf");
  ASSERT_EQ(library->Documents().size(), 2u);
  EXPECT_EQ(library->Documents()[0].sha256, Sha256Hex("first"));
  // A first document named like the index keeps its bytes beside the index.
  auto fresh = SensorLibrary::Open(dir / "fresh", "p", &error);
  ASSERT_TRUE(fresh) << error;
  // The delivery's own index.json clashes with the name of the library's list in the same folder,
  // so it has to be stored under another name or one would overwrite the other.
  WriteWholeFile(dir / "one" / "index.json", "[\"a delivery's own list\"]");
  fs::path listed;
  ASSERT_TRUE(fresh->AddDocument(dir / "one" / "index.json", "web", &error, &listed)) << error;
  EXPECT_NE(listed.filename(), "index.json");
  EXPECT_EQ(ReadWholeFile(listed), "[\"a delivery's own list\"]");
  ASSERT_EQ(fresh->Documents().size(), 1u);
  EXPECT_EQ(fresh->Documents()[0].file, listed.filename().string());
  // An index that is not a JSON array lists nothing.
  WriteWholeFile(dir / "fresh" / "documents" / "index.json", R"({"file":"x"})");
  // The object has a "file" key like a real entry, so the empty result shows that the outer type
  // is checked before entries are taken.
  EXPECT_TRUE(fresh->Documents().empty());

  RpcFormatDescription d;
  // The id holds a space and a slash, which may not reach the file name: both become '_' and the
  // file is PNEO_3_RPC.json, while lookups go on using the id as written.
  d.id = "PNEO 3/RPC";
  d.files = {"{stem}.RPB"};
  ASSERT_TRUE(library->SaveFormat(d, &error)) << error;
  ASSERT_TRUE(library->SaveFormat(d, &error)) << error;
  // Saving an unchanged description twice leaves no trace in the history; the changed title below
  // does, so the history grows with real changes and not with calls.
  EXPECT_TRUE(fs::is_empty(dir / "library" / "formats" / "history"));
  d.title = "changed";
  ASSERT_TRUE(library->SaveFormat(d, &error)) << error;
  EXPECT_FALSE(fs::is_empty(dir / "library" / "formats" / "history"));
  EXPECT_TRUE(library->HasFormat("PNEO 3/RPC"));
  EXPECT_TRUE(fs::exists(dir / "library" / "formats" / "PNEO_3_RPC.json"));
  RpcFormatDescription empty;
  EXPECT_FALSE(library->SaveFormat(empty, &error));
  EXPECT_EQ(error, "the description does not stand on its own: no id");
  // A description whose texts are not UTF-8 has no text to keep or send: a
  // refusal with its reason, never an exception, and nothing written.
  for (const auto& [id, title] : {std::pair<std::string, std::string>{"SPOT\xff", ""}, {"spot", "caf\xe9"}}) {
    RpcFormatDescription bad;
    bad.id = id;
    bad.title = title;
    error.clear();
    // Both start as true, so a call that throws before assigning fails the checks below as well.
    bool saved = true, queued = true;
    EXPECT_NO_THROW(saved = library->SaveFormat(bad, &error));
    EXPECT_FALSE(saved);
    EXPECT_EQ(error.rfind("the description does not stand on its own: ", 0), 0u) << error;
    // The prefix alone is not enough: some reason must follow it.
    EXPECT_GT(error.size(), std::string("the description does not stand on its own: ").size());
    EXPECT_FALSE(library->HasFormat(id));
    EXPECT_NO_THROW(queued = library->QueueFormatDescription(bad, &error));
    EXPECT_FALSE(queued);
  }
  EXPECT_TRUE(library->Outbox().empty());

  // Four lines test the reading of the log: an empty one, plain text, and two JSON objects of
  // which the second has no time. The file name is the safe stem of the id, which is how the log
  // finds its format.
  WriteWholeFile(dir / "library" / "verifications" / "PNEO_3_RPC.jsonl",
                 "\nplain text\n{\"utc\":\"2024-01-01T00:00:00Z\"}\n{\"sensor\":\"PNEO3\"}\n");
  WriteWholeFile(dir / "library" / "formats" / "broken.json", "{}");
  std::vector<std::string> problems;
  const auto formats = library->Formats(&problems);
  ASSERT_EQ(formats.size(), 1u);
  // The two JSON objects count and the other two lines are passed over. The last object has no
  // "utc", so the time of the earlier one stays as the last check.
  EXPECT_EQ(formats[0].checks, 2);
  EXPECT_EQ(formats[0].lastCheck, "2024-01-01T00:00:00Z");
  // A broken file costs its own entry alone: the good format is still listed, and the caller
  // learns the file's name and the reason.
  EXPECT_EQ(problems, std::vector<std::string>{"broken.json: no schema number"});

  // A write the file system refuses names the file that was being written
  // and leaves what the library held as it was.
  const std::string index = ReadWholeFile(dir / "library" / "documents" / "index.json");
  WriteWholeFile(dir / "one" / "new.pdf", "third");
  // The failure is set to hit the temporary file of new.pdf with "no space left", as on a full
  // disk, which no ordinary test folder could produce on demand.
  base::InjectAtomicWriteFailure(base::AtomicWriteStep::kWriteTemp, ENOSPC, 1, "new.pdf");
  EXPECT_FALSE(library->AddDocument(dir / "one" / "new.pdf", "here", &error));
  const std::string temp = (dir / "library" / "documents" / "new.pdf").string() + ".tmp";
  EXPECT_EQ(error.rfind("cannot write " + temp, 0), 0u) << error;
  // The message ends with the path; no system reason follows it after a colon.
  EXPECT_EQ(error.find(": "), std::string::npos) << error;
  // The index must not list a document whose bytes never arrived, so a failed copy leaves it as it
  // was.
  EXPECT_EQ(ReadWholeFile(dir / "library" / "documents" / "index.json"), index);
  EXPECT_FALSE(fs::exists(dir / "library" / "documents" / "new.pdf"));
  // A folder bearing the log's name makes appending fail for any user, while a file without write
  // permission would not stop an administrator.
  fs::create_directories(dir / "library" / "verifications" / "blocked.jsonl");
  EXPECT_FALSE(library->RecordVerification("blocked", {}, &error));
  EXPECT_EQ(error, "cannot write " + (dir / "library" / "verifications" / "blocked.jsonl").string());

  EXPECT_EQ(SafeFileStem("a-b.c"), "a-b.c");
  EXPECT_EQ(SafeFileStem(""), "format");
  // A path ends at a space: "C:\data\scene" becomes <path> and " 1\" stays. The file name after it
  // is masked by its extension, and so is "notes.txt" in "notes.txt2", which leaves the 2 behind.
  EXPECT_EQ(MaskPathsAndFileNames("read C:\\data\\scene 1\\IMG_X.TIF (ok), notes.txt2 and a.tiff"),
            "read <path> 1\\<file> (ok), <file>2 and <file>");
  // This system's absolute paths, where a path can begin; a lone "/" and a
  // slash inside a word are left alone.
  EXPECT_EQ(MaskPathsAndFileNames("/tmp/a at=/srv/b \"/c\" 1 / 2 lines/columns"),
            "<path> at=<path> \"<path>\" 1 / 2 lines/columns");
}

TEST(SensorLibrary, PackagesForTheMaker) {
  TestFolder dir;
  std::string error;
  auto library = SensorLibrary::Open(dir / "library", "p", &error);
  ASSERT_TRUE(library) << error;
  RpcFormatDescription d;
  d.id = "office";
  // A local path as provenance tells who and where the user is, so the package must say "client
  // library" in its place.
  d.provenance = "/home/me/notes.txt";
  ASSERT_TRUE(library->SaveFormat(d, &error)) << error;
  VerificationRecord check;
  check.sensor = "PHR1A";
  // The notes leave with the package: the paths of a Windows delivery and of
  // this system are masked alike.
  check.notes = {"read C:/data/x.tif", "rpc (/home/me/scene 1/RPC_X.XML) kept"};
  ASSERT_TRUE(library->RecordVerification("office", check, &error)) << error;
  // The second check of the same format joins the log but must not put a second package in the
  // outbox.
  ASSERT_TRUE(library->RecordVerification("office", check, &error)) << error;
  const auto outbox = library->Outbox();
  ASSERT_EQ(outbox.size(), 1u);
  const std::string package = ReadWholeFile(outbox[0]);
  EXPECT_NE(package.find("\"provenance\": \"client library\""), std::string::npos) << package;
  EXPECT_NE(package.find("read <path>"), std::string::npos) << package;
  EXPECT_NE(package.find("rpc (<path> 1/<file>) kept"), std::string::npos) << package;
  EXPECT_EQ(package.find("/home/me"), std::string::npos) << package;
  // Already sent: not queued again.
  fs::rename(outbox[0], dir / "library" / "sent" / outbox[0].filename());
  ASSERT_TRUE(library->RecordVerification("office", check, &error)) << error;
  EXPECT_TRUE(library->Outbox().empty());
  EXPECT_EQ(library->Sent().size(), 1u);
  // A note that is not UTF-8 is recorded with the bad byte replaced.
  check.notes = {"band \xff"};
  ASSERT_TRUE(library->RecordVerification("office", check, &error)) << error;
  // Four checks so far: two before the package was moved, one after it and one with the bad byte.
  // Recording goes on whether or not a package is queued.
  EXPECT_EQ(library->Formats().at(0).checks, 4);
  // The bytes EF BF BD are U+FFFD, the Unicode replacement character, in UTF-8.
  EXPECT_NE(ReadWholeFile(dir / "library" / "verifications" / "office.jsonl").find("band \xef\xbf\xbd"),
            std::string::npos);

  std::vector<fs::path> files;
  // One file more than the limit of 40; cutting the list to 40 below brings it exactly onto the
  // limit.
  for (int i = 0; i < 41; ++i) {
    files.push_back(dir / ("m" + std::to_string(i) + ".xml"));
    WriteWholeFile(files.back(), "x");
  }
  EXPECT_FALSE(library->QueueDeliverySample("SPOT 7", {}, files, &error));
  EXPECT_EQ(error, "more than 40 files: choose the scene's own");
  files.resize(40);
  // An empty file in the list refuses the whole sample, so a sample is never queued without one of
  // the files chosen for it.
  WriteWholeFile(files.back(), "");
  EXPECT_FALSE(library->QueueDeliverySample("", {}, files, &error));
  EXPECT_EQ(error, "cannot read " + files.back().string());
  // The other 39 files hold one byte each, so the sum is 31457280 bytes, exactly 30 x 1024 x 1024,
  // and is accepted. The two-byte file written further down makes it one byte more, which is
  // refused.
  WriteWholeFile(files.back(), std::string(31457280 - 39, 'b'));
  fs::path record;
  ASSERT_TRUE(library->QueueDeliverySample("", {"line"}, files, &error, &record)) << error;
  // An empty sensor name gives "unknown" in the file name, though the record itself keeps the
  // empty text.
  EXPECT_EQ(record.filename().string().rfind("sample_unknown_", 0), 0u);
  WriteWholeFile(files.front(), "xy");
  EXPECT_FALSE(library->QueueDeliverySample("SPOT 7", {}, files, &error));
  EXPECT_EQ(error, "the sample would exceed 30 MB");
  EXPECT_EQ(library->Outbox().size(), 1u);
  int folders = 0;
  for (const auto& entry : fs::directory_iterator(dir / "library" / "outbox")) folders += entry.is_directory();
  // The one folder belongs to the accepted sample: the refused ones must leave no half-copied
  // folder behind.
  EXPECT_EQ(folders, 1);

  // A sensor name or recognition line that is not UTF-8 is queued with the
  // bad bytes replaced.
  ASSERT_TRUE(library->QueueDeliverySample("SPOT\xff 7", {"line \xfe"}, {files.front()}, &error, &record)) << error;
  // With these arguments the parser returns a discarded value on bad text instead of throwing, and
  // the object check below then fails cleanly.
  const auto queued = nlohmann::json::parse(ReadWholeFile(record), nullptr, false);
  ASSERT_TRUE(queued.is_object());
  EXPECT_EQ(queued.value("sensor", ""), "SPOT\xef\xbf\xbd 7");
  EXPECT_EQ(queued["recognition"][0], "line \xef\xbf\xbd");
  EXPECT_TRUE(fs::is_directory(dir / "library" / "outbox" / queued.value("folder", "")));
}

// What leaves in a package: a web or built-in provenance as it is, a local one
// as "client library", none as an empty text; and a sample's record lists each
// copied file with its size and SHA-256.
TEST(SensorLibrary, WhatThePackagesSay) {
  TestFolder dir;
  std::string error;
  auto library = SensorLibrary::Open(dir / "library", "p", &error);
  ASSERT_TRUE(library) << error;
  const struct {
    const char* provenance;
    const char* leaves;
  } cases[] = {{"https://maker.example/rpc.html", "https://maker.example/rpc.html"},
               {"built-in", "built-in"},
               {"C:\\Users\\Zoë\\rpc notes.txt", "client library"},
               {"", ""}};
  for (const auto& c : cases) {
    RpcFormatDescription d;
    // The id carries the expected text so that the cases get different file stems. For the last
    // one the stem is "fmt_" and the searched prefix "fmt__", which "fmt_built-in_" and the others
    // do not match.
    d.id = std::string("fmt ") + c.leaves;
    d.provenance = c.provenance;
    ASSERT_TRUE(library->SaveFormat(d, &error)) << error;
    ASSERT_TRUE(library->RecordVerification(d.id, VerificationRecord{}, &error)) << error;
    nlohmann::json package;
    // Packages of earlier cases stay in the outbox, so the one of this case is picked by its name.
    // If none matches, package stays null and the object check fails.
    for (const fs::path& p : library->Outbox())
      if (p.filename().string().rfind(SafeFileStem(d.id) + "_", 0) == 0)
        package = nlohmann::json::parse(ReadWholeFile(p), nullptr, false);
    ASSERT_TRUE(package.is_object()) << c.provenance;
    // The fallback "<missing>" separates a key that is absent from one holding an empty text,
    // which is what the last case expects.
    EXPECT_EQ(package["description"].value("provenance", "<missing>"), c.leaves) << c.provenance;
    EXPECT_EQ(package.value("kind", ""), "satellite format description");
    EXPECT_EQ(package.value("product", ""), "Lumetra");
    EXPECT_EQ(package.value("schema", 0), 1);
    EXPECT_EQ(package["checks"].size(), 1u);
  }
  const fs::path file = dir / "SCENE_META.XML";
  WriteWholeFile(file, "x");
  fs::path record;
  ASSERT_TRUE(library->QueueDeliverySample("", {}, {file}, &error, &record)) << error;
  const auto sample = nlohmann::json::parse(ReadWholeFile(record), nullptr, false);
  ASSERT_TRUE(sample.is_object());
  EXPECT_EQ(sample.value("sensor", "<missing>"), "");
  EXPECT_EQ(sample.value("kind", ""), "satellite delivery sample");
  ASSERT_EQ(sample["files"].size(), 1u);
  EXPECT_EQ(sample["files"][0].value("file", ""), "SCENE_META.XML");
  EXPECT_EQ(sample["files"][0].value("bytes", 0), 1);
  EXPECT_EQ(sample["files"][0].value("sha256", ""), "2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881");
  // The record names its folder relative to the place where the record itself lies.
  EXPECT_EQ(ReadWholeFile(record.parent_path() / sample.value("folder", "") / "SCENE_META.XML"), "x");
  EXPECT_EQ(library->Outbox().size(), 5u) << "four descriptions and one sample, counted by its record";
}

TEST(SensorLibrary, InstalledDescriptionsReadScenesAndRecordChecks) {
  const pg::RpcModel m = pg::testing::CubicTestRpc();
  TestFolder dir;
  std::string error;
  auto library = SensorLibrary::Open(dir / "library", "p", &error);
  ASSERT_TRUE(library) << error;
  RpcFormatDescription d;
  d.id = "office-rpc";
  d.files = {"{stem}.OFFICE"};
  // The description teaches that this maker writes LINE_OFF as "rowZero"; the text below uses that
  // word, so the scene cannot be read without it.
  d.names = {{"LINE_OFF", {"rowZero"}}};
  ASSERT_TRUE(library->SaveFormat(d, &error)) << error;
  InstallSensorLibrary(library);

  // A raster without RPC metadata, sparse, of the RPC's size; its RPC in a
  // file that only the learned description names.
  if (GDALGetDriverCount() == 0) GDALAllRegister();
  const fs::path image = dir / "scene.tif";
  // A sparse file leaves unwritten blocks out, so 12000 x 10000 pixels of one byte do not cost 120
  // MB on disk.
  const char* options[] = {"SPARSE_OK=TRUE", "TILED=YES", nullptr};
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), image.c_str(), 12000, 10000, 1, GDT_Byte,
                               const_cast<char**>(options));
  ASSERT_NE(ds, nullptr);
  // Closing completes the file on disk; until then the reader below might not find a valid image.
  GDALClose(ds);
  // Both offsets are written half a pixel lower than the model's, and the reader must give the
  // model's value back. std::to_string keeps six decimals, an error of up to 0.0000005, which is
  // within the tolerance of the comparison below.
  std::string text = "rowZero: " + std::to_string(m.lineOff - 0.5) + "\nSAMP_OFF: " + std::to_string(m.sampOff - 0.5) + "\n";
  const std::pair<const char*, double> singles[] = {{"LAT_OFF", m.latOff},       {"LONG_OFF", m.longOff},
                                                    {"HEIGHT_OFF", m.heightOff}, {"LINE_SCALE", m.lineScale},
                                                    {"SAMP_SCALE", m.sampScale}, {"LAT_SCALE", m.latScale},
                                                    {"LONG_SCALE", m.longScale}, {"HEIGHT_SCALE", m.heightScale}};
  for (const auto& [k, v] : singles) text += std::string(k) + ": " + std::to_string(v) + "\n";
  const std::pair<const char*, const std::array<double, 20>*> lists[] = {
      {"LINE_NUM_COEFF", &m.lineNum}, {"LINE_DEN_COEFF", &m.lineDen}, {"SAMP_NUM_COEFF", &m.sampNum},
      {"SAMP_DEN_COEFF", &m.sampDen}};
  for (const auto& [k, c] : lists) {
    text += std::string(k) + ":";
    for (double v : *c) {
      char b[40];
      // Seventeen significant digits bring a double back exactly, while the six decimals of
      // std::to_string would turn small coefficients into zero. The longest result, such as a
      // negative number with a three-digit exponent, fits the 40 bytes easily.
      std::snprintf(b, sizeof b, " %.17g", v);
      text += b;
    }
    text += "\n";
  }
  WriteWholeFile(dir / "scene.OFFICE", text);
  std::string message;
  const auto scene = ReadSatelliteScene(image, &message);
  // Uninstalled before the first check that can leave the test, or a failure would hand this
  // library to the tests that follow. The local pointer keeps the object alive for the checks
  // below.
  InstallSensorLibrary(nullptr);
  ASSERT_TRUE(scene) << message;
  EXPECT_EQ(scene->rpcSource.rfind("description office-rpc scene.OFFICE; term order B assumed", 0), 0u)
      << scene->rpcSource;
  EXPECT_NEAR(scene->rpc.lineOff, m.lineOff, 1e-6);
  const auto formats = library->Formats();
  ASSERT_EQ(formats.size(), 1u);
  // The test records no check itself, so the one counted here was written by reading the scene.
  EXPECT_EQ(formats[0].checks, 1);
}

}  // namespace
}  // namespace lumetra::importers
