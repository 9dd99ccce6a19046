// Running nodestamp-inspect in process, or any program through a shell, for the command tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cmd/nodestamp-inspect/command.h"

namespace nodestamp::inspectcmd {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

inline std::string Contents(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  return text;
}

// Runs the command in process with the given arguments and standard input.
inline Outcome Inspect(const std::vector<std::string>& args, const std::string& input = "") {
  std::vector<const char*> argv{"nodestamp-inspect"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), in);
  std::rewind(in);
  const int status = Main(static_cast<int>(argv.size()), argv.data(), in, out, err);
  Outcome outcome{status, Contents(out), Contents(err)};
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
  return outcome;
}

// A temporary directory removed at the end of the test.
class InspectCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/nodestamp-inspect-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string File(const std::string& name, const std::string& contents) {
    const std::string path = dir_ + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(contents.data(), 1, contents.size(), f);
    std::fclose(f);
    return path;
  }

  std::string dir_;
};

// The standard output of a shell command, or nothing when it fails.
inline std::optional<std::string> Output(const std::string& command) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  if (pclose(pipe) != 0) return std::nullopt;
  return text;
}

}  // namespace nodestamp::inspectcmd
