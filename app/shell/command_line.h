#pragma once
// The command line of the main program: an optional project folder and the
// scripted self-test options. An operator's build recognises them (with the
// values they take) only to refuse the run; a development build runs the
// scenarios they name.
#include <map>
#include <string>
#include <vector>

struct CommandLineOptions {
  // The smoke budget: "--smoke" sets it, a scenario option raises it when it
  // is still below 1; 1 or more asks for a self-test run.
  int selfTestFrames = 0;
  bool selfTestScenario = false;    // a scenario option was recognised
  std::string projectFolder;      // UTF-8; the first argument that is not an option
  bool simulateSingleMirror = false;  // "--simula-specchio-unico"

  std::string screenshotPath;                     // "--screenshot"
  int smokeWidth = 1600, smokeHeight = 900;       // "--smoke-size WxH"
  std::string smokeOpen;                          // "--smoke-open"
  std::string smokeZav;                           // "--smoke-zav"
  std::vector<std::string> smokeNewProject;       // each "--smoke-new-project"
  std::vector<std::string> smokeRecent;           // each "--smoke-recent"
  bool smokeNotes = false;                        // "--smoke-notes"
  std::vector<std::string> smokeReference;        // the three words of "--smoke-reference"
  // The first number the command line gives that its option cannot take, as
  // the message naming the option and its range; the run is refused.
  std::string error;
  // The words of each scenario option given, as typed, by option name
  // ("--smoke-cad" -> {folder}); a later repetition replaces an earlier one.
  std::map<std::string, std::vector<std::string>> scenarios;

  // True when the whole command line asks for a scripted self-test run,
  // whatever the order of its options: a smoke budget of 1 or more, or any
  // scenario option (also one whose budget a later "--smoke 0" took back).
  // An operator's build refuses it; a development build builds the scenarios
  // it names.
  bool IsSelfTestRun() const { return selfTestFrames >= 1 || selfTestScenario; }
  // The words of a scenario option, or null when it was not given.
  const std::vector<std::string>* Scenario(const std::string& option) const {
    auto it = scenarios.find(option);
    return it == scenarios.end() ? nullptr : &it->second;
  }
};

// The self-test scenarios of the main program in the order the frame loop
// steps them, with the words each needs, the smoke budget its option sets when
// the budget is below 1 and its overall time limit in whole minutes (0: none).
struct ScenarioOption {
  const char* name;
  int words;
  int budget;
  int minutes;
};
const std::vector<ScenarioOption>& ScenarioOptions();

// Fills the record from the program's arguments (argv[0] names the program).
// Writes nothing: unknown options and options without the values they need
// are taken silently (an option missing its values is not recognised, and its
// would-be values are read as arguments in their own right). A number that
// "--smoke" or "--smoke-size" cannot take fills `error`.
void ParseCommandLine(CommandLineOptions& options, int argc, const char* const* argv);
