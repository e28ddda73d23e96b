#pragma once
// The dense panel's status line: the message of the last action, whether it
// is a notice (else an error), and the notes shown under a notice.
#include <string>

namespace lumetra {

struct DenseStatus {
  std::string message;
  bool notice = true;
  std::string notes;
  std::string notesOf;  // the message the notes were added under

  void Set(const std::string& text, bool isNotice) {
    message = text;
    notice = isNotice;
  }
  // A note under the current message; the notes of an earlier message go.
  void AddNote(const std::string& note) {
    if (notesOf != message) {
      notes.clear();
      notesOf = message;
    }
    if (!notes.empty()) notes += '\n';
    notes += note;
  }
};

}  // namespace lumetra
