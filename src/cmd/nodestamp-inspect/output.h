// What the commands of nodestamp-inspect say: messages and usage errors on standard error, output
// written in large pieces whose first failure is trouble, and progress shown on a terminal.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace nodestamp::inspectcmd {

// The text with its control bytes and backslashes escaped as ls -b writes them (\n, \t, \033,
// \\), so that a hostile name cannot move the cursor or hide text on a terminal.
std::string Printable(std::string_view text);

// Writes "nodestamp-inspect: message" on err.
void Say(std::FILE* err, std::string_view message);

// Says the message and returns the trouble status.
int Trouble(std::FILE* err, std::string_view message);

// A usage error: the message, then where to find help; returns the trouble status.
int Usage(std::FILE* err, std::string_view message);

// Writes text whole to file and flushes it, for output of one piece; returns status, or trouble
// (said as "write NAME: reason") when anything failed to be written.
int WriteWhole(std::FILE* file, std::string_view name, std::string_view text, std::FILE* err,
               int status);

// Standard output, written in large pieces; the first failure is kept for Finish.
class Output {
 public:
  explicit Output(std::FILE* out) : out_(out) {}

  void Write(std::string_view text);

  // Writes what is held and flushes the stream, for a reader waiting on each answer.
  void Push();

  // The status to exit with: status, or trouble when anything failed to be written.
  int Finish(std::FILE* err, int status);

 private:
  void Flush();

  std::FILE* out_;
  std::string buffer_;
  int errno_ = 0;
};

// Progress on standard error, only when it is a terminal.
class Progress {
 public:
  Progress(std::FILE* err, std::string_view what);
  ~Progress() { Done(); }

  void Show(std::size_t lines, std::size_t bytes);

  // Replaces the progress line with a step's name, such as "indexing FILE".
  void Say(std::string_view step);

  // Clears the progress line, if one was shown.
  void Done();

 private:
  std::FILE* err_;
  std::string what_;
  bool shown_ = false;
  bool dirty_ = false;
};

}  // namespace nodestamp::inspectcmd
