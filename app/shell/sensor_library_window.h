#pragma once
// The window "Satellite sensor library" inside the shell: one for the whole
// run, opened from the Tools menu, drawn once per frame; the chosen folder is
// kept in the settings.
#include <functional>
#include <memory>
#include <string>

struct GLFWwindow;

namespace lumetra {

struct AppSettings;
class SensorLibraryDialog;

class SensorLibraryWindow {
 public:
  // What the window needs of the program around it.
  struct Host {
    AppSettings* settings = nullptr;  // sensorLibraryDir: the chosen folder; the assistant's service address
    std::function<void(const char*)> saveSettings;
    std::function<bool()> settingsPersistent;  // the assistant's route follows it
    std::function<GLFWwindow*()> window;       // owner of the file dialogs
  };
  explicit SensorLibraryWindow(Host host);
  ~SensorLibraryWindow();

  // Tools > Satellite sensor library...: the entry and its tooltip.
  void DrawMenuItem();
  void Open();
  void Close();
  bool IsOpen() const;
  // Once per frame, also while closed (the dialog carries out a pending choice).
  void Draw();
  // The dialog, made by the first Open or Draw; null before.
  SensorLibraryDialog* Dialog() const { return dialog_.get(); }

 private:
  SensorLibraryDialog& Ensure();
  Host host_;
  std::unique_ptr<SensorLibraryDialog> dialog_;
};

}  // namespace lumetra
