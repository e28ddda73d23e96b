/*
 * Drives the installer download end to end against loopback servers, with a key pair generated by
 * the test, and then the launch of a scheduled installer. TestSigner builds the same message that
 * VerifyInstallerSignature rebuilds, so a test can get either a matching signature or one wrong in
 * a chosen way. The tests of ReleaseInstallerDownload start it, wait for Ready or Failed, and then
 * compare the error text, the files left in the folder or the requests the server saw; the
 * full-disk test calls DownloadVerifiedFile directly.
 */
#include "app/support/installer_download.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <chrono>
#include <thread>

#include "app/support/installer_launch.h"
#include "base/text.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait_until.h"

namespace {

namespace fs = std::filesystem;
using lumetra::testing::HttpAnswer;
using lumetra::testing::HttpRequestSeen;
using lumetra::testing::LoopbackHttpServer;

std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[32];
  unsigned int n = 0;
  // Hashes in one call, apart from the block-wise reading in FileSha256, so a mistake in that loop
  // would show as a mismatch.
  EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
  return HexLower(digest, n);
}

// A signing key of the test's own, as the maker would hold one.
struct TestSigner {
  TestSigner() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    BIO* bio = BIO_new(BIO_s_mem());
    // Writes only the public half, in the PEM form that VerifyInstallerSignature parses.
    PEM_write_bio_PUBKEY(bio, key);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    // The pointer leads into the BIO's own memory, so the text is copied before the BIO is freed.
    publicPem.assign(data, size_t(n));
    BIO_free(bio);
  }
  ~TestSigner() { EVP_PKEY_free(key); }
  // Signed as the maker signs a release: the version, a line feed, the installer's digest.
  InstallerSignature Sign(const std::string& bytes, const std::string& version = "1.6") const {
    // Room for a 32-byte SHA-256 digest and a 64-byte Ed25519 signature.
    unsigned char digest[32], sig[64];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
    // The digest goes in as raw bytes, not hexadecimal. The explicit length matters because it may
    // contain zeros.
    const std::string message = version + "\n" + std::string(reinterpret_cast<char*>(digest), n);
    size_t sigLength = sizeof sig;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(ctx, sig, &sigLength, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    // The offered version stays "1.6" whatever version was signed, so Sign(bytes, "1.5") gives an
    // older release's signature presented as 1.6.
    return {lumetra::base::Base64Encode(std::string(reinterpret_cast<char*>(sig), sigLength)), publicPem, "1.6"};
  }
  EVP_PKEY* key = nullptr;
  std::string publicPem;
};

// Start stores Downloading before it returns, so a Ready or Failed left from an earlier run is not
// mistaken for the new result.
DownloadState WaitUntilSettled(const ReleaseInstallerDownload& d) {
  lumetra::testing::WaitUntil([&] {
    const DownloadState s = d.State();
    return s == DownloadState::Ready || s == DownloadState::Failed;
  });
  return d.State();
}

TEST(InstallerDownload, FileNamesOfInstallerAddresses) {
  // The ending is compared in lower case, but the name keeps its own case.
  EXPECT_EQ(InstallerFileName("https://x/a/Setup.EXE?x=1#y"), "Setup.EXE");
  // The "%" becomes "_" and its digits stay, so "%20" turns into "_20".
  EXPECT_EQ(InstallerFileName("https://x/a/Lumetra%201.6.run"), "Lumetra_201.6.run");
  EXPECT_EQ(InstallerFileName("https://x/a/readme"), "");
  EXPECT_EQ(InstallerFileName("https://x/a/"), "");
}

TEST(InstallerDownload, OnlyAVerifiedAndSignedInstallerBecomesReady) {
  const std::string installer = "#!/bin/sh\necho installing\n" + std::string(5000, '#');
  const TestSigner signer;
  LoopbackHttpServer server([&](const HttpRequestSeen& r) {
    if (r.path == "/Lumetra-1.6.run") return HttpAnswer{200, installer};
    return HttpAnswer{404, "gone"};
  });
  const std::string url = server.BaseUrl() + "/Lumetra-1.6.run";
  const std::string sha = Sha256Hex(installer);
  struct Case {
    const char* name;
    std::string url, sha;
    int64_t bytes;
    InstallerSignature signature;
    DownloadState state;
    std::string error;
  };
  std::string upper = sha;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  // A second key pair: its public key is well formed but does not fit signatures made by the
  // first.
  const TestSigner other;
  const Case cases[] = {
      {"published fingerprint in upper case", url, upper, int64_t(installer.size()), signer.Sign(installer),
       DownloadState::Ready, ""},
      {"size unknown", url, sha, 0, signer.Sign(installer), DownloadState::Ready, ""},
      {"fingerprint of 63 characters", url, sha.substr(1), 0, signer.Sign(installer), DownloadState::Failed,
       "no valid installer fingerprint from the server"},
      {"another file's fingerprint", url, Sha256Hex("x"), 0, signer.Sign(installer), DownloadState::Failed,
       "installer fingerprint " + sha.substr(0, 16) + " does not match the published " + Sha256Hex("x").substr(0, 16) +
           ": not run"},
      {"wrong size", url, sha, 7, signer.Sign(installer), DownloadState::Failed,
       "installer size " + std::to_string(installer.size()) + " bytes, the server announces 7"},
      {"not found", server.BaseUrl() + "/missing.run", sha, 0, signer.Sign(installer), DownloadState::Failed,
       "download server answered HTTP 404"},
      {"signed by another key", url, sha, 0, {signer.Sign(installer).signatureBase64, other.publicPem, "1.6"},
       DownloadState::Failed, "installer signature does not check: not run"},
      // An older release's installer and signature, offered again as version 1.6.
      {"signed for another version", url, sha, 0, signer.Sign(installer, "1.5"), DownloadState::Failed,
       "installer signature does not check: not run"},
      {"no version offered", url, sha, 0, {signer.Sign(installer).signatureBase64, signer.publicPem, ""},
       DownloadState::Failed, "no version to check the installer signature against: not run"},
      {"no signing key configured", url, sha, 0, {signer.Sign(installer).signatureBase64, "", "1.6"}, DownloadState::Failed,
       "no update signing key is configured: not run"},
  };
  for (const Case& c : cases) {
    // A new folder for each case, since an installer left by a successful one would be reused
    // without a transfer. The download is declared after the folder, so its destructor joins the
    // worker before the folder object is destroyed.
    TestFolder folder;
    ReleaseInstallerDownload download({"lumetra", "Lumetra", "", "", "Lumetra"});
    download.SetFolderForTests(folder / "Lumetra-Update");
    download.Start(c.url, c.sha, c.bytes, c.signature);
    EXPECT_EQ(WaitUntilSettled(download), c.state) << c.name;
    EXPECT_EQ(download.Error(), c.error) << c.name;
    const fs::path target = folder / "Lumetra-Update" / "Lumetra-1.6.run";
    // Holds for successes too, where the partial file has been renamed.
    EXPECT_FALSE(fs::exists(target.string() + ".part")) << c.name;
    if (c.state == DownloadState::Ready) {
      EXPECT_EQ(download.InstallerPath(), target) << c.name;
      EXPECT_EQ(ReadWholeFile(target), installer) << c.name;
      // In the case of unknown size, Start stores 0 and the total comes from OnProgress once
      // libcurl knows the answer's length.
      EXPECT_EQ(download.Progress(), 1.0) << c.name;
    } else {
      // In the signature cases the file had already reached its final name, so this also covers
      // its removal by Run.
      EXPECT_FALSE(fs::exists(target)) << c.name;
    }
  }
}

// A partial file on a full disk (here a link to /dev/full) fails the
// download as a write failure, not as the transfer's own error, and leaves
// no partial file and no installer behind.
TEST(InstallerDownload, AFullDiskFailsAndLeavesNoPartialFile) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  const std::string installer = "#!/bin/sh\nexit 0\n" + std::string(200000, '#');
  LoopbackHttpServer server([&](const HttpRequestSeen&) { return HttpAnswer{200, installer}; });
  TestFolder folder;
  const fs::path target = folder / "Lumetra-1.6.run";
  const fs::path partial = target.string() + ".part";
  // Opening the partial file for writing follows the link, so the bytes go to a device that
  // refuses them for lack of space. Whether fwrite or fclose notices first, the message is the
  // same.
  fs::create_symlink("/dev/full", partial);
  std::atomic<bool> cancel{false};
  std::atomic<int64_t> downloaded{0}, total{0};
  std::string error;
  const DownloadRequest request{server.BaseUrl() + "/Lumetra-1.6.run", "Lumetra-Update/1.0", Sha256Hex(installer),
                                int64_t(installer.size()), target, "installer"};
  // Passes no callback for the verifying step, which DownloadVerifiedFile accepts.
  EXPECT_FALSE(DownloadVerifiedFile(request, cancel, downloaded, total, nullptr, error));
  EXPECT_EQ(error, "cannot write " + partial.string() + " (disk full?)");
  // symlink_status looks at the link itself, so this asks whether the link was removed, not
  // whether its target exists.
  EXPECT_FALSE(fs::exists(fs::symlink_status(partial)));
  EXPECT_FALSE(fs::exists(target));
}

// An address that names no installer fails before any transfer.
TEST(InstallerDownload, AnAddressWithoutAnInstallerFailsBeforeTheTransfer) {
  const TestSigner signer;
  LoopbackHttpServer server([](const HttpRequestSeen&) { return HttpAnswer{200, "x"}; });
  // The first has no installer ending; the second has nothing after its last slash.
  for (const std::string path : {"/readme", "/releases/"}) {
    TestFolder folder;
    ReleaseInstallerDownload download({"lumetra", "Lumetra", "", "", "Lumetra"});
    download.SetFolderForTests(folder / "u");
    const std::string url = server.BaseUrl() + path;
    // Fingerprint, size and signature all fit the body "x", which leaves the address as the only
    // reason to fail.
    download.Start(url, Sha256Hex("x"), 1, signer.Sign("x"));
    EXPECT_EQ(WaitUntilSettled(download), DownloadState::Failed) << path;
    EXPECT_EQ(download.Error(), "installer URL does not name an installer: " + url) << path;
  }
  EXPECT_TRUE(server.Requests().empty());
}

TEST(InstallerDownload, AVerifiedCopyIsReusedWithoutATransfer) {
  const std::string installer = "#!/bin/sh\nexit 0\n";
  const TestSigner signer;
  LoopbackHttpServer server([&](const HttpRequestSeen&) { return HttpAnswer{200, installer}; });
  TestFolder folder;
  fs::create_directories(folder / "u");
  // Stored under the name InstallerFileName takes from the address; under another name it would
  // not be found.
  WriteWholeFile(folder / "u" / "Lumetra-1.6.run", installer);
  ReleaseInstallerDownload download({"lumetra", "Lumetra", "", "", "Lumetra"});
  download.SetFolderForTests(folder / "u");
  // The size is passed as unknown, so the byte counts checked below can come only from the file on
  // disk.
  download.Start(server.BaseUrl() + "/Lumetra-1.6.run", Sha256Hex(installer), 0, signer.Sign(installer));
  EXPECT_EQ(WaitUntilSettled(download), DownloadState::Ready);
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(download.DownloadedBytes(), int64_t(installer.size()));
  EXPECT_EQ(download.TotalBytes(), int64_t(installer.size()));
}

// A cancel while the server keeps the transfer open ends it as "cancelled"
// with no partial file left; the next start fetches the installer whole.
TEST(InstallerDownload, ACancelledTransferLeavesNothingAndTheNextStartsAgain) {
  const std::string installer = "#!/bin/sh\nexit 0\n" + std::string(3000, '#');
  const TestSigner signer;
  LoopbackHttpServer hanging([](const HttpRequestSeen&) { return HttpAnswer{}; }, true);
  LoopbackHttpServer server([&](const HttpRequestSeen&) { return HttpAnswer{200, installer}; });
  TestFolder folder;
  ReleaseInstallerDownload download({"lumetra", "Lumetra", "", "", "Lumetra"});
  download.SetFolderForTests(folder / "u");
  const fs::path target = folder / "u" / "Lumetra-1.6.run";
  download.Start(hanging.BaseUrl() + "/Lumetra-1.6.run", Sha256Hex(installer), 0, signer.Sign(installer));
  // The partial file is opened just before the transfer, so its presence shows that the worker is
  // past the earlier checks and the cancel meets a download under way.
  lumetra::testing::WaitUntil([&] { return fs::exists(target.string() + ".part"); });
  download.Cancel();
  EXPECT_EQ(WaitUntilSettled(download), DownloadState::Failed);
  EXPECT_EQ(download.Error(), "cancelled");
  EXPECT_FALSE(fs::exists(target.string() + ".part"));
  EXPECT_FALSE(fs::exists(target));

  // Start joins the first worker and clears the cancel flag; if the flag stayed set, this transfer
  // would end as "cancelled" too.
  download.Start(server.BaseUrl() + "/Lumetra-1.6.run", Sha256Hex(installer), int64_t(installer.size()),
                 signer.Sign(installer));
  EXPECT_EQ(WaitUntilSettled(download), DownloadState::Ready);
  EXPECT_EQ(download.Error(), "");
  EXPECT_EQ(ReadWholeFile(target), installer);
  // One request shows that the installer was fetched anew and not taken from the cancelled
  // attempt.
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(InstallerLaunch, TheLastScheduledInstallerStartsOnce) {
  TestFolder folder;
  const fs::path marker = folder / "ran";
  const fs::path first = folder / "first.run", second = folder / "second.run";
  // Would leave a file named "wrong", whose absence at the end shows that the second schedule
  // replaced the first.
  WriteWholeFile(first, "#!/bin/sh\ntouch '" + (folder / "wrong").string() + "'\n");
  // The marker appears whole (written aside, then renamed): its arguments are read as soon as it exists.
  WriteWholeFile(second, "#!/bin/sh\necho \"$@\" > '" + marker.string() + ".part' && mv '" + marker.string() +
                             ".part' '" + marker.string() + "'\n");
  EXPECT_FALSE(LaunchUpdateInstaller());  // nothing scheduled
  ScheduleInstallerAtExit(first);
  ScheduleInstallerAtExit(second);
  EXPECT_TRUE(IsUpdateInstallerPending());
  EXPECT_TRUE(LaunchUpdateInstaller());
  // The launch uses up the schedule, so the next call has nothing to start and returns false.
  EXPECT_FALSE(IsUpdateInstallerPending());
  EXPECT_FALSE(LaunchUpdateInstaller());
  lumetra::testing::WaitUntil([&] { return fs::exists(marker); });
  // echo joins the script's arguments with single spaces and adds the line feed, so this compares
  // the whole argument list in order.
  EXPECT_EQ(ReadWholeFile(marker), "--silent --no-restart --update\n");
  EXPECT_FALSE(fs::exists(folder / "wrong"));
}

}  // namespace
