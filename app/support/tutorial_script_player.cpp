// The script player of a tutorial scene: captions, a simulated cursor moving
// smoothly over the plan view, buttons, keys, commands and waits, one line per
// frame at most.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "app/support/tutorial_player.h"
#include "base/text.h"

using lumetra::base::TrimBlanks;
using qv3d::ui::CadTutorialPlayerHost;

double ScriptLine::Number(size_t index, double defaultValue) const {
  if (index >= args.size()) return defaultValue;
  const char* text = args[index].c_str();
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  return end == text ? defaultValue : v;
}

void TutorialScriptPlayer::Load(const std::string& text) {
  lines.clear();
  std::istringstream in(text);
  std::string raw;
  while (std::getline(in, raw)) {
    const std::string line = TrimBlanks(raw);
    if (line.empty() || line[0] == '#') continue;
    ScriptLine parsed;
    const size_t cut = line.find_first_of(" \t");
    parsed.verb = cut == std::string::npos ? line : line.substr(0, cut);
    parsed.rest = cut == std::string::npos ? std::string() : TrimBlanks(line.substr(cut));
    std::istringstream words(parsed.rest);
    for (std::string word; words >> word;) parsed.args.push_back(word);
    lines.push_back(std::move(parsed));
  }
  nextLine = 0;
  actions.clear();
  nextAction = 0;
  actionInProgress = false;
  waitSeconds = 0;
  waitFrames = 0;
  moveSpeed = 1500;
  caption.clear();
  running = true;
  paused = false;
  finished = false;
}

bool TutorialScriptPlayer::ExecuteLine(const CadTutorialPlayerHost& host, const ScriptLine& line) {
  actions.clear();
  nextAction = 0;
  actionInProgress = false;
  const std::string& verb = line.verb;
  const std::string word0 = line.args.empty() ? std::string() : line.args[0];
  if (verb == "say") {
    caption = line.rest;
  } else if (verb == "speed") {
    moveSpeed = std::max(line.Number(0, moveSpeed), 0.0);
  } else if (verb == "osnap") {
    if (host.setSnap) host.setSnap(!(word0.empty() || word0 == "none" || word0 == "off"));
  } else if (verb == "cmd") {
    if (host.submitLine) host.submitLine(line.rest);
    waitFrames = 2;
  } else if (verb == "key") {
    if (!word0.empty() && host.sendKey) host.sendKey(word0);
    waitFrames = 2;
  } else if (verb == "wait") {
    waitSeconds = line.Number(0, 1.0) / playbackSpeed;
  } else if (verb == "frames") {
    // The integer part, at least one frame; a count beyond the counter's range keeps its largest value.
    const double n = line.Number(0, 1.0);
    waitFrames = n >= 1.0 ? static_cast<int32_t>(std::min(n, static_cast<double>(INT32_MAX))) : 1;
  } else if (verb == "move") {
    ScriptAction move;
    move.kind = 0;
    move.x = line.Number(0, 0.0);
    move.y = line.Number(1, 0.0);
    actions.push_back(move);
  } else if (verb == "click" || verb == "dclick") {
    const int32_t button = line.args.size() > 2 && line.args[2] == "right" ? 1 : 0;
    QueueClick(line.Number(0, 0.0), line.Number(1, 0.0), button, verb == "dclick");
  } else {
    if (host.log) host.log("[tutorial] ERROR step=" + verb + " reason=verb unknown to this player");
    return false;
  }
  return true;
}

void TutorialScriptPlayer::QueueClick(double x, double y, int32_t button, bool doubleClick) {
  const auto wait = [this](double s) {
    ScriptAction a;
    a.kind = 1;
    a.seconds = s;
    actions.push_back(a);
  };
  const auto press = [this, button](bool down) {
    ScriptAction a;
    a.kind = 2;
    a.button = button;
    a.pressed = down;
    actions.push_back(a);
  };
  ScriptAction move;
  move.kind = 0;
  move.x = x;
  move.y = y;
  actions.push_back(move);
  wait(0.1);
  press(true);
  wait(0.05);
  press(false);
  if (doubleClick) {
    wait(0.08);
    press(true);
    wait(0.05);
    press(false);
  }
}

void TutorialScriptPlayer::Tick(const CadTutorialPlayerHost& host, double dt) {
  if (!running || paused) return;
  if (waitFrames >= 1) {
    --waitFrames;
    return;
  }
  if (waitSeconds > 0) {
    waitSeconds -= dt;
    return;
  }
  while (nextAction < actions.size()) {
    ScriptAction& a = actions[nextAction];
    if (a.kind == 2) {
      buttonDown[a.button == 1 ? 1 : 0] = a.pressed;
      if (host.mouseButton) host.mouseButton(a.button, a.pressed, cursorX, cursorY);
      ++nextAction;
      waitFrames = 2;
      return;
    }
    if (a.kind == 1) {
      if (!actionInProgress) {
        actionInProgress = true;
        actionElapsed = 0;
      }
      actionElapsed += dt;
      if (actionElapsed < a.seconds) return;
      actionInProgress = false;
      ++nextAction;
      continue;
    }
    // Move.
    if (!actionInProgress) {
      if (!hasCursor) {
        cursorX = a.x;
        cursorY = a.y;
        hasCursor = true;
      }
      moveStartX = cursorX;
      moveStartY = cursorY;
      const double rate = playbackSpeed * moveSpeed;
      moveDuration = rate > 0 ? std::hypot(a.x - moveStartX, a.y - moveStartY) / std::max(rate, 1.0) : 0.0;
      actionElapsed = 0;
      actionInProgress = true;
    }
    actionElapsed += dt;
    const double t = moveDuration > 0 ? std::min(actionElapsed / moveDuration, 1.0) : 1.0;
    const double s = t * t * (3.0 - 2.0 * t);
    cursorX = moveStartX + (a.x - moveStartX) * s;
    cursorY = moveStartY + (a.y - moveStartY) * s;
    if (host.mouseMove) host.mouseMove(cursorX, cursorY);
    if (t >= 1.0) {
      actionInProgress = false;
      ++nextAction;
    }
    return;
  }
  if (nextLine < lines.size()) {
    const ScriptLine line = lines[nextLine++];
    if (!ExecuteLine(host, line)) Stop(host);
    return;
  }
  running = false;
  finished = true;
}

void TutorialScriptPlayer::ReleaseButtons(const CadTutorialPlayerHost& host) {
  for (int b = 0; b < 2; ++b) {
    if (!buttonDown[b]) continue;
    buttonDown[b] = false;
    if (host.mouseButton) host.mouseButton(b, false, cursorX, cursorY);
  }
}

void TutorialScriptPlayer::Stop(const CadTutorialPlayerHost& host) {
  ReleaseButtons(host);
  lines.clear();
  actions.clear();
  nextAction = 0;
  actionInProgress = false;
  running = false;
  paused = false;
  hasCursor = false;
}

// A script that has run its last line can be paused too: the operator then
// holds the countdown to the next scene on the result.
void TutorialScriptPlayer::SetPaused(const CadTutorialPlayerHost& host, bool pause) {
  if (!(running || finished) || pause == paused) return;
  paused = pause;
  if (pause) {
    actions.clear();
    nextAction = 0;
    actionInProgress = false;
    ReleaseButtons(host);
  }
  if (host.log) host.log(pause ? "[tutorial] paused" : "[tutorial] resumed");
}

bool TutorialScriptPlayer::CursorState(double& x, double& y, bool& pressed) const {
  if (!running || !hasCursor) return false;
  x = cursorX;
  y = cursorY;
  pressed = buttonDown[0] || buttonDown[1];
  return true;
}
