#pragma once
// The run's log: one text line per event, written to standard error and, once
// OpenLogFile succeeded, to the log file (flushed after every line). Any thread
// may log; lines never interleave. The log never reports its own failures.
//
// Line shapes (each ends in a line feed):
//   "HH:MM:SS.mmm INFO  text"            (LogInfo)
//   "HH:MM:SS.mmm ERROR [tag] text"      (LogError)
// The text is cut to 2,047 bytes, the whole line to 2,199 bytes (a cut line
// still ends in a line feed).
#include <cstdarg>
#include <filesystem>
#include <string>

// Moves an existing log file aside as "<stem>.prev.log" (copies it when it
// cannot be moved, noting that as the new file's first line) and starts a new
// file at the path. When the file cannot be created, lines go to stderr only.
void OpenLogFile(const std::filesystem::path& path);

// Closes the log file; later lines still reach standard error.
void CloseLogFile();

void LogInfo(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// tag: a short lower-case topic such as "settings" or "ui"; a null tag writes
// the INFO shape with the level word "ERROR".
void LogError(const char* tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// The common writer: level is "INFO" or "ERROR" (padded to five characters);
// a null tag selects the INFO shape.
void WriteLogLine(const char* level, const char* tag, const char* fmt, va_list args)
    __attribute__((format(printf, 3, 0)));

// A worker thread the system did not start (base::Worker's failure, with its
// reason): "ERROR [tag] <what> not started, the program goes on without it:
// <reason>". The operator's text for it is "lmtr.thread.refused".
void LogThreadRefused(const char* tag, const char* what, const std::string& reason);

// "[file-dialog] main thread waiting for the operator" / "... resumed".
void LogFileDialogWait(bool waiting);

// "[file-dialog] <kind> open_ms=<ms>"; a null kind is written as "?".
void LogFileDialogOpenTime(const char* kind, double seconds);

// The previous run's file beside the given log file: same folder, "<stem>.prev.log".
std::filesystem::path PreviousLogPath(const std::filesystem::path& path);
