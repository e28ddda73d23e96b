#pragma once
// The support package: one ZIP that the operator builds from the Help menu and
// attaches by hand to a message to support (nothing is uploaded). It holds a
// picture of the main window, a description of the computer, the operator's
// comment, the logs of this run and of the previous one, the settings file,
// the last crash minidump and the newest crash reports.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct SupportPackageRequest {
  std::filesystem::path packageFolder;  // receives the ZIP (SupportPackageFolder)
  std::string comment;                  // UTF-8, possibly empty
  std::string project;                  // the open project's folder, empty when none
  std::vector<uint8_t> pixels;          // RGBA rows from the bottom of the window up; empty: no picture
  int32_t width = 0;
  int32_t height = 0;
  std::string renderer;  // the OpenGL renderer string, empty when unknown
};

// True when the ZIP was written (packagePath is then its path); otherwise the
// reason in error (also logged), packagePath holding the path that was tried
// when the archive step failed.
bool BuildSupportPackage(const SupportPackageRequest& request, std::filesystem::path& packagePath, std::string& error);
// Copies one file into the staging folder unless it is larger than the limit
// (0: none); the outcome is only logged.
void CopyIntoPackage(const std::filesystem::path& source, const std::filesystem::path& target, uint64_t limitBytes);
// The folder that receives the ZIP: the open project's folder, else the user's
// Documents/Lumetra, else the application data folder.
std::filesystem::path SupportPackageFolder(const std::filesystem::path& projectFolder);
// The support self-check redirects the data folder to one of its own.
void SetSupportDataFolderOverride(const std::filesystem::path& folder);

// The text of computer.txt.
std::string DescribeComputer(const SupportPackageRequest& request);
// The current time: "%Y-%m-%dT%H:%M:%SZ" in UTC, else "%Y-%m-%d %H:%M:%S" local.
std::string FormatNowStamp(bool utc);
// Reads the back buffer of the current OpenGL context (after the frame was
// drawn, before the buffers are swapped).
void CaptureWindowPicture(int32_t width, int32_t height, std::vector<uint8_t>& pixels);
// A PNG from a bottom-up RGBA picture, written opaque; false when the sizes do
// not fit the pixels or the file cannot be written.
bool WriteRgbaPng(const std::filesystem::path& path, const std::vector<uint8_t>& pixels, int32_t width,
                  int32_t height);
