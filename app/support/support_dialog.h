#pragma once
// The "Share with support" dialog: the operator unticks the window picture or
// not, types a comment and asks for the package; the dialog closes, the
// package is built in the next frame (so the dialog is not in the picture) and
// the dialog opens again with the path of the ZIP or a failure note.
#include <cstdint>
#include <filesystem>
#include <string>

void OpenSupportDialog();
void CloseSupportDialog();
bool SupportDialogOpen();
// Presses the build button with this comment (the self-check's way in).
void RequestSupportPackage(const std::string& comment);
std::string SupportPackagePath();
bool SupportPackageFailed();
// Every frame right after the main menu; projectFolder empty without a project.
void DrawSupportDialog(const std::filesystem::path& projectFolder);
// Every pass of the main loop with the framebuffer size, after the frame was
// drawn into the back buffer and before the buffers are swapped.
void SupportPackageFrameStep(int32_t width, int32_t height);
