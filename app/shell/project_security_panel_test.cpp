/*
 * Exercises the protection panel and the password prompt against a real project folder on disk.
 * The panel tests type into the public field buffers, call the buttons directly and then reread
 * the package, so they check the stored record as well as the panel's own copy. The prompt tests
 * go through an AppShell, or drive a ProjectProtection with recording callbacks inside an ImGui
 * context, where input is queued before the frame that takes it. A project that must already be
 * protected gets its password through a panel first, so the prompt is tested against a record the
 * panel wrote.
 */
#include "app/shell/project_security_panel.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/platform/imgui_test_frame.h"
#include "app/shell/app_shell.h"
#include "app/shell/project_protection.h"
#include "app/foundation/translate.h"
#include "base/atomic_file.h"
#include "project/password.h"
#include "tests/support/test_folder.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;

// The fixture is built anew for each test, so a password set in one test cannot protect the
// project of another.
class SecurityPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = projects_ / "job";
    fs::create_directories(folder_);
    ASSERT_TRUE(project::Qv3dProject::Create(folder_, "Job").has_value());
  }
  // The buffer is zeroed first so that no tail of a longer earlier text remains. At most 127
  // characters are copied, which leaves the last byte as the terminator; a 200-character text is
  // cut here without an error.
  static void Type(char (&field)[128], const char* text) {
    std::memset(field, 0, sizeof field);
    std::strncpy(field, text, sizeof field - 1);
  }
  // The project protected from the panel by that password and operator.
  void Protect(const char* password, const char* operatorName) {
    // A failed ASSERT leaves only this helper, not the test that called it. Callers therefore
    // follow it with ASSERT_FALSE(HasFatalFailure()).
    ProjectSecurityPanel setter;
    ASSERT_TRUE(setter.Load(folder_));
    Type(setter.passwordInput, password);
    Type(setter.confirmInput, password);
    Type(setter.operatorInput, operatorName);
    ASSERT_TRUE(setter.Enable());
  }
  // Reads the package again on each call, so the result does not depend on what a panel holds in
  // memory. A failed read marks the test as failed and returns a default record, which lets the
  // caller's own checks still run.
  project::ProjectSecurity OnDisk() {
    auto reread = project::OpenProjectPackage(folder_);
    EXPECT_TRUE(reread.has_value());
    return reread ? reread->manifest.security : project::ProjectSecurity{};
  }

  TestFolder projects_;
  fs::path folder_;
};

TEST_F(SecurityPanelTest, SettingAPasswordChecksTheFieldsInOrder) {
  ProjectSecurityPanel panel;
  ASSERT_TRUE(panel.Load(folder_));
  EXPECT_FALSE(panel.Protected());
  // Each row passes the checks of the rows before it and fails the next one. The first row lacks
  // an operator too but must report the empty password, which proves the order; the second differs
  // only in the case of one letter.
  const struct {
    const char *password, *confirm, *operatorName, *error;
  } refusals[] = {{"", "", "", "job_report.sec.err_empty"},
                  {"secret", "Secret", "", "job_report.sec.err_mismatch"},
                  {"secret", "secret", "", "job_report.sec.err_operator"}};
  for (const auto& r : refusals) {
    Type(panel.passwordInput, r.password);
    Type(panel.confirmInput, r.confirm);
    Type(panel.operatorInput, r.operatorName);
    EXPECT_FALSE(panel.Enable());
    EXPECT_EQ(panel.error, r.error);
  }
  // None of the three refusals may have reached the disk.
  EXPECT_FALSE(OnDisk().enabled);

  Type(panel.passwordInput, "secret");
  Type(panel.confirmInput, "secret");
  Type(panel.operatorInput, "Anna");
  ASSERT_TRUE(panel.Enable());
  EXPECT_FALSE(panel.open);
  // A successful Enable drops the project and wipes the password, so another Load is needed before
  // the panel can be used again.
  EXPECT_FALSE(panel.project.has_value());
  EXPECT_EQ(panel.passwordInput[0], '\0');
  const project::ProjectSecurity stored = OnDisk();
  EXPECT_TRUE(stored.enabled);
  EXPECT_EQ(stored.salt.size(), 32u);
  EXPECT_TRUE(project::CheckProjectPassword(stored, "secret"));
  EXPECT_EQ(stored.kdf, project::kPasswordKdf);
  // The operator is stored with the job in the manifest, not in the security record, so it needs a
  // read of its own.
  EXPECT_EQ(project::OpenProjectPackage(folder_)->manifest.job.operatorName, "Anna");
}

TEST_F(SecurityPanelTest, RemovingNeedsTheCurrentPassword) {
  ProjectSecurityPanel panel;
  ASSERT_TRUE(panel.Load(folder_));
  Type(panel.passwordInput, "secret");
  Type(panel.confirmInput, "secret");
  Type(panel.operatorInput, "Anna");
  ASSERT_TRUE(panel.Enable());

  // Enable has let the project go, so it is loaded again; this also fills the operator field from
  // the manifest.
  ASSERT_TRUE(panel.Load(folder_));
  EXPECT_TRUE(panel.Protected());
  EXPECT_STREQ(panel.operatorInput, "Anna");
  Type(panel.passwordInput, "wrong");
  EXPECT_FALSE(panel.Remove());
  EXPECT_EQ(panel.error, "job_report.sec.err_current");
  // The wrong password is wiped but the project stays loaded, so the next try needs only the
  // password typed again.
  EXPECT_EQ(panel.passwordInput[0], '\0');
  EXPECT_TRUE(OnDisk().enabled);
  Type(panel.passwordInput, "secret");
  ASSERT_TRUE(panel.Remove());
  const project::ProjectSecurity stored = OnDisk();
  EXPECT_FALSE(stored.enabled);
  // Removing clears the salt and the hash as well as the flag, so nothing of the old password
  // stays in the record.
  EXPECT_TRUE(stored.salt.empty());
  EXPECT_TRUE(stored.passwordHash.empty());
}

TEST_F(SecurityPanelTest, AFailedSaveKeepsThePanelAndTheRecordAsOnDisk) {
  ProjectSecurityPanel panel;
  ASSERT_TRUE(panel.Load(folder_));
  panel.open = true;
  // Makes the creation of the temporary file for manifest.json fail with a permission error. The
  // fields typed below are valid, so the refusal can come only from the save.
  lumetra::base::InjectAtomicWriteFailure(lumetra::base::AtomicWriteStep::kCreateTemp, EACCES, 1, "manifest.json");
  Type(panel.passwordInput, "secret");
  Type(panel.confirmInput, "secret");
  Type(panel.operatorInput, "Anna");
  EXPECT_FALSE(panel.Enable());
  EXPECT_EQ(panel.error, "lmtr.sec.err_save");
  EXPECT_TRUE(panel.open);
  EXPECT_FALSE(panel.Protected());  // the copy was put back as it is on disk
  EXPECT_FALSE(OnDisk().enabled);

  // The panel still holds the project from the failed save here; a Load that fails must drop it,
  // not leave the old one in place.
  EXPECT_FALSE(panel.Load(projects_ / "missing"));
  EXPECT_FALSE(panel.project.has_value());
}

TEST_F(SecurityPanelTest, AProtectedProjectAsksForItsPasswordBeforeThePanel) {
  TestFolder settings;
  ::setenv("XDG_CONFIG_HOME", settings.path().c_str(), 1);
  // Declared before the shell, so it is there when the shell is built and is destroyed after it.
  ImGuiTestContext ui;
  AppShell shell;
  shell.projectWindows.protection.OpenPanel(folder_);
  EXPECT_TRUE(shell.projectWindows.protection.Panel().open);  // not protected: at once
  // Closes the panel by hand; an open flag left from this first call would spoil the check of the
  // protected case below.
  shell.projectWindows.protection.Panel().Reset();

  Protect("secret", "Anna");
  ASSERT_FALSE(HasFatalFailure());

  shell.projectWindows.protection.OpenPanel(folder_);
  EXPECT_FALSE(shell.projectWindows.protection.Panel().open);
  ASSERT_TRUE(shell.projectWindows.protection.PromptWaiting());
  ASSERT_TRUE(shell.projectWindows.protection.GuardsPanel());
  shell.projectWindows.protection.Cancel();  // Cancel: no panel, no project held
  EXPECT_FALSE(shell.projectWindows.protection.Panel().project.has_value());

  // Cancel ended the earlier request, so the panel is asked for again. The wrong password does not
  // end this one: the correct password is accepted without another OpenPanel.
  shell.projectWindows.protection.OpenPanel(folder_);
  EXPECT_FALSE(shell.projectWindows.protection.Unlock("Anna", "wrong"));
  EXPECT_FALSE(shell.projectWindows.protection.Panel().open);
  EXPECT_TRUE(shell.projectWindows.protection.Unlock("Anna", "secret"));  // a correct password
  EXPECT_TRUE(shell.projectWindows.protection.Panel().open);
  EXPECT_FALSE(shell.ProjectOpen());  // the panel never opens the project
  ::unsetenv("XDG_CONFIG_HOME");
}

// A protected project chosen by its manifest.json file asks for the password of
// the folder's project, and the prompt is for the folder itself.
TEST_F(SecurityPanelTest, ChoosingTheManifestOfAProtectedProjectAsksForItsFolder) {
  Protect("secret", "Anna");
  ASSERT_FALSE(HasFatalFailure());

  TestFolder settings;
  ::setenv("XDG_CONFIG_HOME", settings.path().c_str(), 1);
  ImGuiTestContext ui;
  AppShell shell;
  shell.projectWindows.OpenProject(folder_ / "manifest.json");
  EXPECT_TRUE(shell.projectWindows.protection.PromptWaiting());
  // The same prompt serves two purposes, and this tells them apart: here it stands before opening
  // the project, not before the panel.
  EXPECT_FALSE(shell.projectWindows.protection.GuardsPanel());
  EXPECT_EQ(shell.projectWindows.protection.Folder(), folder_);
  EXPECT_FALSE(shell.ProjectOpen());
  ::unsetenv("XDG_CONFIG_HOME");
}

// In the prompt a missing name is reported before any password check, and the
// password typed stays for the try with the name: Unlock then opens at once.
TEST_F(SecurityPanelTest, AMissingNameKeepsThePasswordTyped) {
  Protect("secret", "Anna");
  ASSERT_FALSE(HasFatalFailure());

  // Stays empty until the open callback runs, so an empty value below means that nothing was
  // opened.
  std::string openedAs;
  ProjectProtection protection(
      {[](const std::string&) {}, [&](const fs::path&, const std::string& name) { openedAs = name; }, [] {}});
  auto manifest = project::ReadPackageManifest(folder_);
  ASSERT_TRUE(manifest.has_value());
  manifest->job.operatorName.clear();  // no stored operator: the name field starts empty
  ImGuiTestContext ui;
  ImGuiIO& io = ImGui::GetIO();
  protection.AskToOpen(folder_, *manifest);
  const auto draw = [&] { protection.Draw(); };
  // ImGui takes a window's identity from the part after ###, so the translated title can change
  // without losing the window.
  const std::string window = std::string(Translate("job_report.auth.title")) + "###project_password";
  for (int frame = 0; frame < 3; ++frame) ui.Frame(draw);  // the prompt opens and fits its content
  const ImVec2 password = ui.FindItem(window.c_str(), Translate("job_report.sec.password"), draw);
  ASSERT_GE(password.x, 0.0f);
  ui.Click(password, draw);
  for (const char c : std::string("secret")) io.AddInputCharacter(static_cast<unsigned>(c));
  ui.Frame(draw);
  ASSERT_TRUE(protection.PasswordTyped());
  const ImVec2 unlock = ui.FindItem(window.c_str(), Translate("common.unlock"), draw);
  ASSERT_GE(unlock.x, 0.0f);
  ui.Click(unlock, draw);
  EXPECT_TRUE(openedAs.empty());
  EXPECT_TRUE(protection.PasswordTyped());
  ImGuiWindow* prompt = ImGui::FindWindowByName(window.c_str());
  ASSERT_NE(prompt, nullptr);
  EXPECT_TRUE(prompt->Active);  // the prompt stays

  const ImVec2 name = ui.FindItem(window.c_str(), Translate("job_report.auth.your_name"), draw);
  ASSERT_GE(name.x, 0.0f);
  ui.Click(name, draw);
  for (const char c : std::string("Bo")) io.AddInputCharacter(static_cast<unsigned>(c));
  ui.Frame(draw);
  EXPECT_STREQ(protection.NameField(), "Bo");
  ui.Click(ui.FindItem(window.c_str(), Translate("common.unlock"), draw), draw);  // below the message now
  EXPECT_EQ(openedAs, "Bo");
  EXPECT_FALSE(protection.PasswordTyped());
}

// The prompt before an open: the stored operator already in the name field,
// the keyboard on the password, the window in the middle of the screen, and a
// long password cut as the panel cut it when it was set.
TEST_F(SecurityPanelTest, ThePromptOffersTheStoredOperatorAndTakesTheCutPassword) {
  // The panel and the prompt must cut at the same length: 127 of the 200 characters are stored,
  // and a prompt that kept another number would not match the record.
  const std::string longPassword(200, 'p');
  Protect(longPassword.c_str(), "Anna Rossi");  // the field keeps 127 bytes
  ASSERT_FALSE(HasFatalFailure());

  std::string openedAs;
  bool opened = false;
  ProjectProtection protection({[](const std::string&) {},
                                [&](const fs::path&, const std::string& name) {
                                  opened = true;
                                  openedAs = name;
                                },
                                [] {}});
  const auto manifest = project::ReadPackageManifest(folder_);
  ASSERT_TRUE(manifest.has_value());
  ImGuiTestContext ui;
  ImGuiIO& io = ImGui::GetIO();
  // Gives Enter the key index 300, which KeysDown uses below to press and release it.
  io.KeyMap[ImGuiKey_Enter] = 300;
  protection.AskToOpen(folder_, *manifest);
  for (int frame = 0; frame < 3; ++frame) ui.Frame([&] { protection.Draw(); });
  EXPECT_STREQ(protection.NameField(), "Anna Rossi");
  ImGuiWindow* prompt = ImGui::FindWindowByName(
      (std::string(Translate("job_report.auth.title")) + "###project_password").c_str());
  ASSERT_NE(prompt, nullptr);
  EXPECT_NEAR(prompt->Pos.x + prompt->Size.x / 2, io.DisplaySize.x / 2, 2.0f);
  EXPECT_NEAR(prompt->Pos.y + prompt->Size.y / 2, io.DisplaySize.y / 2, 2.0f);

  // Typed straight away, with no click into the field.
  for (const char c : longPassword) io.AddInputCharacter(static_cast<unsigned>(c));
  ui.Frame([&] { protection.Draw(); });
  // The characters were taken in the frame before, so Enter submits the full text. ImGui sees a
  // press as a change from up to down, hence one frame down and one up.
  io.KeysDown[300] = true;
  ui.Frame([&] { protection.Draw(); });
  io.KeysDown[300] = false;
  ui.Frame([&] { protection.Draw(); });
  EXPECT_TRUE(opened);
  EXPECT_EQ(openedAs, "Anna Rossi");
}

}  // namespace
}  // namespace lumetra
