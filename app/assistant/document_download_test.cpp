/*
 * Runs the downloader against an HTTP server on the loopback interface, so real requests and
 * answers are exercised without a network. The checks on addresses, types and file names need no
 * server and come first. The later tests write into a test folder and compare the outcome's fields
 * with the bytes on disk. Refusals are compared with the downloader's exact sentences, so
 * rewording one there means changing it here too. The batch test goes through the thread: start,
 * wait until downloading is false, then take the results.
 */
#include "app/assistant/document_download.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "base/atomic_file.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait_until.h"

namespace {

using lumetra::DocumentDownload;
using lumetra::DocumentDownloads;
using lumetra::DownloadDocument;
using lumetra::ProposedDocument;
using lumetra::testing::HttpAnswer;
using lumetra::testing::HttpRequestSeen;
using lumetra::testing::LoopbackHttpServer;

// Only the address is set, so what the tests see in names and types can come from nothing but the
// address and the answer.
ProposedDocument Doc(const std::string& url) {
  ProposedDocument d;
  d.url = url;
  return d;
}

// An empty type sends no Content-Type line at all, which is not the same as a line with an empty
// value. The header text must bring its own CRLF.
HttpAnswer Typed(const std::string& type, std::string body, int status = 200) {
  return HttpAnswer{status, std::move(body), type.empty() ? std::string() : "Content-Type: " + type + "\r\n"};
}

// An answer that promises ten bytes more than it sends before the connection closes.
HttpAnswer CutShort(int status, const std::string& type, const std::string& body) {
  HttpAnswer answer;
  // The head is written by hand because its length has to be wrong: for the body "wor" it promises
  // 13 bytes and 3 follow.
  answer.raw = "HTTP/1.1 " + std::to_string(status) + " Answer\r\nContent-Type: " + type +
               "\r\nContent-Length: " + std::to_string(body.size() + 10) + "\r\nConnection: close\r\n\r\n" + body;
  return answer;
}

// The table pairs an address with the exact refusal sentence. "localhost.example" is there because
// a test on the mere beginning of the host would let it through.
TEST(DocumentDownload, AddressesAreHttpsOrThisMachineAndPlain) {
  const struct {
    const char* address;
    const char* error;  // empty: accepted
  } cases[] = {
      {"https://example.com/a.pdf", ""},
      {"HTTPS://Example.com/a.pdf", ""},
      {"http://localhost:8080/a.pdf", ""},
      {"http://127.0.0.1/a", ""},
      {"http://localhost", ""},
      {"http://localhost.example/a.pdf", "only https addresses are downloaded"},
      {"http://example.com/a.pdf", "only https addresses are downloaded"},
      {"ftp://example.com/a.pdf", "only https addresses are downloaded"},
      {"https://example.com/a b.pdf", "the address has characters an address does not have"},
      {"https://example.com\\a.pdf", "the address has characters an address does not have"},
      {"https://example.com/\"a\".pdf", "the address has characters an address does not have"},
  };
  for (const auto& c : cases) {
    std::string error;
    // A first character of 0 means an empty sentence, so the address is expected to be accepted.
    EXPECT_EQ(lumetra::IsDownloadableAddress(c.address, &error), *c.error == 0) << c.address;
    // This also demands that an accepted address leaves the error text empty.
    EXPECT_EQ(error, c.error) << c.address;
  }
  // The target alone would be downloadable, as it is this machine; it is refused because the step
  // goes from https down to http.
  EXPECT_FALSE(lumetra::MayFollowRedirection("https://a.example/x", "http://127.0.0.1/x"));
  EXPECT_FALSE(lumetra::MayFollowRedirection("https://a.example/x", "http://b.example/x"));
  EXPECT_TRUE(lumetra::MayFollowRedirection("https://a.example/x", "HTTPS://b.example/x"));
  EXPECT_TRUE(lumetra::MayFollowRedirection("http://localhost/x", "https://b.example/x"));
  // Here no https is given up, but the target is plain http on another host, which would be
  // refused as a first address too.
  EXPECT_FALSE(lumetra::MayFollowRedirection("http://localhost/x", "http://b.example/x"));
}

// A known type settles the matter whatever the address ends in; the extension counts only for
// octet-stream or a missing type.
TEST(DocumentDownload, DocumentTypesAndFileNames) {
  EXPECT_TRUE(lumetra::IsDocumentType("text/html; charset=UTF-8", Doc("https://x/view.php")));
  EXPECT_TRUE(lumetra::IsDocumentType("Application/PDF", Doc("https://x/a")));
  EXPECT_FALSE(lumetra::IsDocumentType("image/png", Doc("https://x/a.pdf")));
  EXPECT_FALSE(lumetra::IsDocumentType(" text/html", Doc("https://x/a")));  // blanks are not trimmed
  // The query is cut off before the extension is read, and upper case counts as well.
  EXPECT_TRUE(lumetra::IsDocumentType("application/octet-stream", Doc("https://x/Spec.PDF?download=1")));
  EXPECT_TRUE(lumetra::IsDocumentType("", Doc("https://x/rpc.xsd#top")));
  // The ".pdf" stands in the query only; the last segment is "get", which has no extension to
  // judge by.
  EXPECT_FALSE(lumetra::IsDocumentType("application/octet-stream", Doc("https://x/get?f=a.pdf")));
  EXPECT_FALSE(lumetra::IsDocumentType("", Doc("https://x/a.zip")));

  const struct {
    std::string url, type, name;
  } names[] = {
      {"https://x/docs/spec%20sheet.PDF?x=1", "application/pdf", "spec sheet.PDF"},
      {"https://x/view.php?id=7", "text/html; charset=utf-8", "view.php.html"},
      {"https://x/docs/", "text/plain", "document.txt"},
      {"https://x/docs/..", "application/pdf", "document.pdf"},
      {"https://x/docs/%2E%2e", "text/xml", "document.xml"},
      {"https://x/a%2Fb.pdf", "application/pdf", "a_b.pdf"},
      {"https://x/%zz%4", "text/plain", "_zz_4.txt"},
      {"https://x/caf%C3%A9:1.xsd", "", "caf___1.xsd"},
      {"https://x/..  .hidden.txt", "text/plain", "hidden.txt"},
  };
  // The segment is split off before it is decoded, so "%2F" gives "a_b.pdf" and never a subfolder.
  // A percent sign without two hex digits becomes an underscore, hence "_zz_4". The two bytes of
  // the accented letter and the colon become one underscore each, hence "caf___1". An extension
  // that is not a document's stays and gets the right one behind it: "view.php.html".
  for (const auto& n : names) EXPECT_EQ(lumetra::DocumentFileName(Doc(n.url), n.type), n.name) << n.url;
  // A long name keeps its last 120 characters, and only then is its extension judged.
  const std::string longName = std::string(196, 'a') + ".pdf";
  // 196 letters and ".pdf" make 200 characters; dropping the first 80 leaves 116 letters and the
  // extension.
  EXPECT_EQ(lumetra::DocumentFileName(Doc("https://x/" + longName), "application/pdf"), longName.substr(80));
  // With no extension among the last 120 characters, ".html" is added after the cut, so this name
  // has 125 characters.
  EXPECT_EQ(lumetra::DocumentFileName(Doc("https://x/" + std::string(200, 'b')), "text/html"),
            std::string(120, 'b') + ".html");
}

// One server plays well-behaved and misbehaving sources, chosen by path. Refusals, write failures
// and an address that nobody serves are told apart by the error text and by whether the outcome
// names a file.
TEST(DocumentDownload, DocumentsAreTakenOnlyWhenTheyAreWhatTheySay) {
  const std::string pdf = "%PDF-1.7\nbody";
  LoopbackHttpServer server([&](const HttpRequestSeen& r) {
    // The path is compared as it was sent, still percent-encoded and with its query.
    if (r.path == "/spec%20sheet.pdf?v=2") return Typed("application/pdf", pdf);
    if (r.path == "/missing.pdf") return Typed("text/html", "gone", 404);
    if (r.path == "/picture.pdf") return Typed("image/png", "\x89PNG");
    if (r.path == "/untyped") return Typed("", "text");
    if (r.path == "/empty.txt") return Typed("text/plain", "");
    if (r.path == "/short.pdf") return Typed("application/pdf", "%PD");
    if (r.path == "/blob.xml") return Typed("application/octet-stream", "<a/>");
    if (r.path == "/plain.txt") return Typed("text/plain", "words");
    if (r.path == "/moved") return HttpAnswer{302, "", "Location: /plain.txt\r\n"};
    if (r.path == "/away") return HttpAnswer{301, "", "Location: http://192.0.2.1/a.pdf\r\n"};
    if (r.path == "/long-type") return Typed("x/" + std::string(300, 'y'), "z");
    if (r.path == "/cut.txt") return CutShort(200, "text/plain", "wor");
    if (r.path == "/cut-at-once.txt") return CutShort(200, "text/plain", "");
    if (r.path == "/cut-missing.txt") return CutShort(404, "text/html", "");
    if (r.path == "/cut-picture") return CutShort(200, "image/png", "");
    // A path missing from the list answers 500, so a mistyped one fails its test instead of
    // passing by accident.
    return Typed("text/plain", "?", 500);
  });
  TestFolder folder;
  // No set of taken names is passed, so asking twice for the same address gives the same file name
  // and not a numbered one.
  const auto Get = [&](const std::string& path) { return DownloadDocument(Doc(server.BaseUrl() + path), folder.path()); };

  const DocumentDownload ok = Get("/spec%20sheet.pdf?v=2");
  ASSERT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(ok.file, folder / "spec sheet.pdf");
  EXPECT_EQ(ok.bytes, std::int64_t(pdf.size()));
  EXPECT_EQ(ok.contentType, "application/pdf");
  EXPECT_EQ(ReadWholeFile(ok.file), pdf);
  // The last request seen is the one just made, so this has to stand before the next download.
  EXPECT_NE(server.Requests().back().head.find("User-Agent: Lumetra sensor library"), std::string::npos);

  // The pairs also fix the order of the checks: "/missing.pdf" has a wrong type as well, yet the
  // status is reported. A redirection that is not followed is reported by its own status, 301.
  const std::pair<const char*, const char*> refusals[] = {
      {"/missing.pdf", "the address answered 404"},
      {"/picture.pdf", "not a document (image/png)"},
      {"/untyped", "not a document (no type)"},
      {"/empty.txt", "the document is empty"},
      {"/short.pdf", "the address sent something that is not a PDF"},
      {"/away", "the address answered 301"},  // a plain-http redirection away from this machine
      // Answers that break off after their head are judged by status and type first.
      {"/cut.txt", "the download broke off"},
      {"/cut-at-once.txt", "the download broke off"},
      {"/cut-missing.txt", "the address answered 404"},
      {"/cut-picture", "not a document (image/png)"},
  };
  for (const auto& [path, error] : refusals) {
    const DocumentDownload d = Get(path);
    EXPECT_FALSE(d.ok) << path;
    EXPECT_EQ(d.error, error) << path;
    // These refusals come before a file name is chosen, so the path stays empty, unlike in the
    // write failures below.
    EXPECT_TRUE(d.file.empty()) << path;
    EXPECT_EQ(d.bytes, 0) << path;
  }

  const DocumentDownload blob = Get("/blob.xml");  // an untyped answer judged by its address
  ASSERT_TRUE(blob.ok) << blob.error;
  EXPECT_EQ(blob.file, folder / "blob.xml");
  const DocumentDownload longType = Get("/long-type");  // the type is read up to 256 characters
  // The server sends 302 characters; "x/" and 254 letters are the 256 that are kept, and the error
  // sentence repeats the shortened type.
  EXPECT_EQ(longType.contentType, "x/" + std::string(254, 'y'));
  EXPECT_EQ(longType.error, "not a document (x/" + std::string(254, 'y') + ")");
  const DocumentDownload moved = Get("/moved");
  ASSERT_TRUE(moved.ok) << moved.error;
  EXPECT_EQ(moved.file, folder / "moved.txt");  // named from the address asked for, typed by the answer
  EXPECT_EQ(ReadWholeFile(moved.file), "words");

  // A file that cannot be written names the temporary it was written to, or
  // the file itself when the finished temporary could not take its name.
  lumetra::base::InjectAtomicWriteFailure(lumetra::base::AtomicWriteStep::kWriteTemp, ENOSPC, 1, "plain.txt");
  const DocumentDownload full = Get("/plain.txt");
  EXPECT_FALSE(full.ok);
  // The name was chosen before writing failed, so the outcome carries it although ok is false.
  EXPECT_EQ(full.file, folder / "plain.txt");
  // The dot belongs to the temporary's name, which begins with the file's name. What follows it is
  // left open, so only the beginning and a greater length are checked.
  const std::string temporary = "cannot write " + (folder / "plain.txt").string() + ".";
  EXPECT_EQ(full.error.rfind(temporary, 0), 0u) << full.error;
  EXPECT_GT(full.error.size(), temporary.size()) << full.error;
  lumetra::base::InjectAtomicWriteFailure(lumetra::base::AtomicWriteStep::kReplace, EACCES, 1, "plain.txt");
  const DocumentDownload refused = Get("/plain.txt");
  EXPECT_FALSE(refused.ok);
  // The whole sentence is compared here: it ends with the final name and has no temporary suffix.
  EXPECT_EQ(refused.error, "cannot write " + (folder / "plain.txt").string());
  EXPECT_EQ(refused.bytes, 0);

  // Nothing is sent for a refused address; a closed port does not answer.
  const size_t asked = server.Requests().size();
  EXPECT_EQ(DownloadDocument(Doc("http://example.com/a.pdf"), folder.path()).error,
            "only https addresses are downloaded");
  EXPECT_EQ(server.Requests().size(), asked);
  // The address is zeroed, so its port is 0 and the system picks a free one. Reading it back and
  // closing the socket leaves a port on which nothing should be listening.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t length = sizeof a;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &length);
  ::close(probe);
  // Only the beginning is compared; the error number after it is left open.
  EXPECT_EQ(DownloadDocument(Doc("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/a.pdf"), folder.path())
                .error.rfind("the address did not answer (error ", 0),
            0u);
}

TEST(DocumentDownload, ThirtyMebibytesAreTheLargestDocument) {
  LoopbackHttpServer server([](const HttpRequestSeen& r) {
    // The limit itself must pass and one byte more must fail, which pins the comparison to the
    // exact byte: 30 x 1024 x 1024 = 31457280.
    const size_t size = r.path == "/limit.txt" ? size_t(lumetra::kDocumentByteLimit) : size_t(lumetra::kDocumentByteLimit) + 1;
    return Typed("text/plain", std::string(size, 'x'));
  });
  TestFolder folder;
  const DocumentDownload limit = DownloadDocument(Doc(server.BaseUrl() + "/limit.txt"), folder.path());
  ASSERT_TRUE(limit.ok) << limit.error;
  EXPECT_EQ(limit.bytes, lumetra::kDocumentByteLimit);
  EXPECT_EQ(std::filesystem::file_size(limit.file), std::uintmax_t(lumetra::kDocumentByteLimit));
  const DocumentDownload over = DownloadDocument(Doc(server.BaseUrl() + "/over.txt"), folder.path());
  EXPECT_FALSE(over.ok);
  EXPECT_EQ(over.error, "larger than 30 MB");
  // A document refused for its size must not leave a file under its final name.
  EXPECT_FALSE(std::filesystem::exists(folder / "over.txt"));
}

// The middle address is refused without a request, which shows that a failure neither stops the
// batch nor shifts the results after it.
TEST(DocumentDownload, ABatchKeepsItsOrderAndNamesItsFilesApart) {
  // The body repeats the path, so two files with exchanged contents would be noticed.
  LoopbackHttpServer server([](const HttpRequestSeen& r) { return Typed("text/plain", "from " + r.path); });
  TestFolder folder;
  DocumentDownloads downloads;
  std::vector<ProposedDocument> documents = {Doc(server.BaseUrl() + "/a/readme.txt"),
                                             Doc("ftp://example.com/readme.txt"),
                                             Doc(server.BaseUrl() + "/b/README.TXT")};
  ASSERT_TRUE(downloads.Start(documents, folder / "downloads"));
  lumetra::testing::WaitUntil([&] { return !downloads.Downloading(); });
  ASSERT_FALSE(downloads.Downloading());
  // Done counts finished documents, refused ones included, so it reaches the total of 3.
  EXPECT_EQ(downloads.Done(), 3);
  EXPECT_EQ(downloads.Total(), 3);
  const auto results = downloads.TakeResults();
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].first.url, documents[0].url);
  EXPECT_EQ(results[0].second.file, folder / "downloads" / "readme.txt");
  EXPECT_EQ(ReadWholeFile(results[0].second.file), "from /a/readme.txt");
  EXPECT_EQ(results[1].second.error, "only https addresses are downloaded");
  // Names are compared without regard to case: "README.TXT" collides with "readme.txt" and gets
  // its number, but keeps its own spelling.
  EXPECT_EQ(results[2].second.file, folder / "downloads" / "README (2).TXT");
  EXPECT_EQ(ReadWholeFile(results[2].second.file), "from /b/README.TXT");
  // The first call emptied the stored results, so a second one finds nothing.
  EXPECT_TRUE(downloads.TakeResults().empty());

  // An empty batch only ends; a folder that is a link elsewhere is not written into.
  ASSERT_TRUE(downloads.Start({}, folder.path()));
  // The same object takes a new batch once the previous one has ended.
  lumetra::testing::WaitUntil([&] { return !downloads.Downloading(); });
  EXPECT_TRUE(downloads.TakeResults().empty());
  std::filesystem::create_directory(folder / "elsewhere");
  std::filesystem::create_directory_symlink(folder / "elsewhere", folder / "link");
  const DocumentDownload linked = DownloadDocument(Doc(server.BaseUrl() + "/c.txt"), folder / "link");
  // The sentence names the folder and not a file in it, since the link itself is refused.
  EXPECT_EQ(linked.error, "cannot write " + (folder / "link").string());
  EXPECT_TRUE(std::filesystem::is_empty(folder / "elsewhere"));
}

}  // namespace
