/*
 * Tests the entry point at two levels. Run and Main are tested in this process with fake
 * collectors and codecs and temporary files as streams. The built binary is tested in a forked
 * child whose standard output and error are captured through pipes. The cases check the exit
 * status, that each outcome writes to only one stream, and the exact error lines with their stage
 * prefixes. They also check that a write to /dev/full gives status 1.
 */
#include "cmd/nodestamp/entry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "application/service/service_testing.h"
#include "infrastructure/collectors/linux/architecture.h"

namespace nodestamp::entry {
namespace {

using nodestamp::testing::FakeCodec;
using nodestamp::testing::FakeCollector;

// Exactly 32 bytes; the short-key case uses 31 to reach the length error.
const std::vector<std::uint8_t> kKey(32, 7);

// The contents written to a temporary stream.
std::string Contents(std::FILE* f) {
  // Flushes first so buffered writes reach the file before it is rewound and read back from the
  // start.
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  return text;
}

// Temporary files let the test read back everything written to each stream; both are closed when
// the test ends.
struct Streams {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ~Streams() {
    std::fclose(out);
    std::fclose(err);
  }
};

TEST(RunTest, SuccessWritesOneLineToStandardOutput) {
  const FakeCollector collector(Collection{1, 1, {{2, StateUnavailable, {}}}});
  const FakeCodec codec;
  Streams s;
  EXPECT_EQ(entry::Run(collector, codec, false, kKey, s.out, s.err), 0);
  EXPECT_EQ(Contents(s.out), "QX1-0004-FAKE\n");
  EXPECT_EQ(Contents(s.err), "");
}

TEST(RunTest, FailuresGoToStandardErrorWithStatusOne) {
  struct Case {
    std::string name;
    Result<Collection> collection;
    std::optional<Error> codec_error;
    std::vector<std::uint8_t> key;
    std::string want_err;
  };
  // Each case fails at a different stage, and its expected line shows that stage's prefix in front
  // of the inner message.
  const std::vector<Case> cases = {
      {"short key", Collection{}, std::nullopt, std::vector<std::uint8_t>(31, 1),
       "fingerprint namespace key must contain at least 32 bytes\n"},
      {"collector fails", std::unexpected(Error("boom")), std::nullopt, kKey,
       "collect host identity: boom\n"},
      {"build fails", Collection{1, 1, {{9, StateUnavailable, {}}}}, std::nullopt, kKey,
       "build fingerprint: invalid signal type: 9\n"},
      {"codec fails", Collection{1, 1, {}}, Error("encoded payload too large: 4098"), kKey,
       "encode fingerprint: encoded payload too large: 4098\n"},
  };
  for (const Case& c : cases) {
    const FakeCollector collector =
        c.collection ? FakeCollector(*c.collection) : FakeCollector(c.collection.error());
    const FakeCodec codec = c.codec_error ? FakeCodec(*c.codec_error) : FakeCodec();
    Streams s;
    EXPECT_EQ(entry::Run(collector, codec, true, c.key, s.out, s.err), 1) << c.name;
    // Nothing may reach standard output on failure, not even a partial line.
    EXPECT_EQ(Contents(s.out), "") << c.name;
    EXPECT_EQ(Contents(s.err), c.want_err) << c.name;
  }
}

TEST(RunTest, FailedWriteIsReportedNotSuccess) {
  // Writes to /dev/full fail with ENOSPC, so the expected message carries strerror's text for that
  // code.
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "/dev/full is not available";
  const FakeCollector collector(Collection{1, 1, {}});
  const FakeCodec codec;
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(entry::Run(collector, codec, false, kKey, full, err), 1);
  EXPECT_EQ(Contents(err), "write standard output: No space left on device\n");
  std::fclose(full);
  std::fclose(err);
}

TEST(MainTest, RefusedArgumentsReadNothing) {
  Streams s;
  const char* argv[] = {"nodestamp", "--full-json-output", "extra"};
  // No hook is passed, so nothing confines this test process; the refusal returns 2 before any
  // collection.
  EXPECT_EQ(Main(3, argv, s.out, s.err), 2);
  EXPECT_EQ(Contents(s.out), "");
  EXPECT_EQ(Contents(s.err), "unsupported argument\n");
}

// The built binary, run as a process.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Drain(int fd) {
  std::string text;
  char buffer[4096];
  // Reads until end of file, which comes only once every write end of the pipe is closed.
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(fd);
  return text;
}

// Runs the binary with the arguments; stdout goes to stdout_path when given, else to a pipe.
Outcome RunBinary(std::vector<std::string> arguments, const char* stdout_path = nullptr) {
  int out_pipe[2], err_pipe[2];
  // When a pipe cannot be made, the default Outcome with status -1 is returned.
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    int out_fd = out_pipe[1];
    // With a path, the child's standard output goes to that file and the pipe's write end is left
    // unused.
    if (stdout_path != nullptr) out_fd = open(stdout_path, O_WRONLY);
    dup2(out_fd, 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    std::vector<char*> argv;
    std::string program = NODESTAMP_BINARY;
    std::string emulator = NODESTAMP_EMULATOR;  // a cross build's programs run through it
    // With an emulator, it becomes argv[0] and the binary its first argument, so execv starts the
    // emulator.
    if (!emulator.empty()) argv.push_back(emulator.data());
    argv.push_back(program.data());
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails; 127 is the usual shell status for a command that could not be
    // run.
    _exit(127);
  }
  // The parent must close its write ends, otherwise Drain would never see end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  Outcome outcome;
  outcome.out = Drain(out_pipe[0]);
  outcome.err = Drain(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal gets 128 plus the signal number, the shell convention, so it cannot
  // pass for a normal exit.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

TEST(BinaryTest, RefusedArgumentLists) {
  // Each list is refused as a whole: a trailing word, a repeated flag, help or version flags, an
  // empty string, another letter case, an attached value or a shortened flag.
  const std::vector<std::vector<std::string>> refused = {
      {"--full-json-output", "x"},
      {"--full-json-output", "--full-json-output"},
      {"-h"},
      {"--help"},
      {""},
      {"--FULL-JSON-OUTPUT"},
      {"--full-json-output=true"},
      {"--full-json"},
      {"--version"},
  };
  for (const auto& arguments : refused) {
    const Outcome got = RunBinary(arguments);
    EXPECT_EQ(got.status, 2) << arguments[0];
    EXPECT_EQ(got.out, "") << arguments[0];
    EXPECT_EQ(got.err, "unsupported argument\n") << arguments[0];
  }
}

TEST(BinaryTest, CompactAndFullOutput) {
  const Outcome compact = RunBinary({});
  ASSERT_EQ(compact.status, 0) << compact.err;
  EXPECT_EQ(compact.err, "");
  ASSERT_FALSE(compact.out.empty());
  // rfind from position 0 can only match at the start, so this checks the prefix.
  EXPECT_EQ(compact.out.rfind("QX1-", 0), 0u) << compact.out;
  // The only newline is the last character, so the output is exactly one line.
  EXPECT_EQ(compact.out.find('\n'), compact.out.size() - 1);

  const Outcome full = RunBinary({"--full-json-output"});
  ASSERT_EQ(full.status, 0) << full.err;
  EXPECT_EQ(full.err, "");
  // The full output must begin with these JSON fields, with the compact line, minus its newline,
  // as the value of "f"; the two modes must name the same fingerprint.
  EXPECT_EQ(
      full.out.rfind(R"({"v":1,"p":1,"a":)" + std::to_string(linuxhost::TargetArchitecture()) +
                         R"(,"f":")" + compact.out.substr(0, compact.out.size() - 1) + "\",",
                     0),
      0u)
      << full.out;
  EXPECT_EQ(full.out.find('\n'), full.out.size() - 1);
}

TEST(BinaryTest, WriteErrorExitsOne) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full is not available";
  const Outcome got = RunBinary({}, "/dev/full");
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.err, "write standard output: No space left on device\n");
}

}  // namespace
}  // namespace nodestamp::entry
