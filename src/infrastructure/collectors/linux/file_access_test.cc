/*
 * Tests for the file access helpers, run against fixture trees built fresh under /tmp, plus a few
 * real /proc and /dev nodes. Each readWholeFile case checks both the status and the data size, so
 * a failed read is also shown to leave no partial data. readLines tests collect lines through a
 * small helper that also captures the error text, since several cases expect lines and an error
 * together. The Denied case runs in a child process through runUnprivileged, because a root test
 * process could read a mode 0000 file.
 */
#include "infrastructure/collectors/linux/file_access.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "infrastructure/collectors/linux/file_access_testing.h"

namespace nodestamp::linuxhost {
namespace {

using testing::fixtureTree;

// Turns a status into its name so that a failed expectation prints a readable word; "?" covers any
// value outside the four enumerators.
const char* statusName(ReadStatus status) {
  switch (status) {
    case ReadStatus::Okay:
      return "Okay";
    case ReadStatus::NotFound:
      return "NotFound";
    case ReadStatus::Denied:
      return "Denied";
    case ReadStatus::OtherError:
      return "OtherError";
  }
  return "?";
}

class ReadWholeFileTest : public ::testing::Test {
 protected:
  fixtureTree tree;
};

TEST_F(ReadWholeFileTest, ClassifiesEachKindOfSource) {
  tree.write("/plain", "abc\n");
  tree.write("/empty", "");
  tree.mkdir("/directory");
  tree.link("/dangling", "missing-target");
  tree.link("/through-link", "plain");
  tree.write("/file-as-dir", "x");
  tree.fifo("/fifo");
  tree.link("/zero", "/dev/zero");
  tree.link("/null", "/dev/null");
  // One byte over the bound, paired with /at-limit at exactly kMaxFileBytes, which is expected
  // Okay: the bound is inclusive.
  tree.write("/huge", std::string(kMaxFileBytes + 1, 'x'));
  tree.write("/at-limit", std::string(kMaxFileBytes, 'y'));
  struct {
    const char* path;
    ReadStatus want;
    std::size_t want_size;
  } cases[] = {
      {"/plain", ReadStatus::Okay, 4},
      {"/empty", ReadStatus::Okay, 0},
      {"/through-link", ReadStatus::Okay, 4},
      {"/at-limit", ReadStatus::Okay, kMaxFileBytes},
      {"/missing", ReadStatus::NotFound, 0},
      {"/dangling", ReadStatus::NotFound, 0},
      {"/directory", ReadStatus::OtherError, 0},
      {"/file-as-dir/child", ReadStatus::OtherError, 0},  // ENOTDIR
      {"/fifo", ReadStatus::OtherError, 0},               // would block or never end
      {"/zero", ReadStatus::OtherError, 0},               // endless
      {"/null", ReadStatus::OtherError, 0},               // a device node, not a file
      {"/huge", ReadStatus::OtherError, 0},
  };
  for (const auto& c : cases) {
    const FileContent got = readWholeFile(tree.path(c.path));
    EXPECT_EQ(statusName(got.Status), statusName(c.want)) << c.path;
    EXPECT_EQ(got.Data.size(), c.want_size) << c.path;
  }
  // Sizes alone do not prove the bytes, so the content of one file is compared as well.
  EXPECT_EQ(readWholeFile(tree.path("/plain")).Data, "abc\n");
}

TEST_F(ReadWholeFileTest, FifoWithAWriterDoesNotBlock) {
  tree.fifo("/fifo");
  // A writer that keeps the FIFO open and never writes would stall a blocking read for ever.
  const int writer = ::open(tree.path("/fifo").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(statusName(readWholeFile(tree.path("/fifo")).Status),
            statusName(ReadStatus::OtherError));
  ::close(writer);
}

TEST_F(ReadWholeFileTest, BoundCountsBytesReadNotTheReportedSize) {
  // Kernel attributes report sizes that are unrelated to their content; /proc/self/status reports
  // 0 and holds far more than 16 bytes.
  EXPECT_EQ(statusName(readWholeFile("/proc/self/status", 16).Status),
            statusName(ReadStatus::OtherError));
  const FileContent whole = readWholeFile("/proc/self/status");
  EXPECT_EQ(statusName(whole.Status), statusName(ReadStatus::Okay));
  EXPECT_NE(whole.Data.find("Name:"), std::string::npos);
}

TEST_F(ReadWholeFileTest, UnreadableFileIsDenied) {
  tree.write("/secret", "serial\n");
  tree.chmod("/secret", 0000);
  const int got = testing::runUnprivileged(
      [&] { return static_cast<int>(readWholeFile(tree.path("/secret")).Status); });
  EXPECT_EQ(got, static_cast<int>(ReadStatus::Denied));
}

class ReadLinesTest : public ::testing::Test {
 protected:
  // The lines read, or the error message.
  std::vector<std::string> lines(std::string_view content, std::string* error = nullptr) {
    tree.write("/table", content);
    std::vector<std::string> got;
    auto read = readLines(tree.path("/table"), [&got](std::string_view line) {
      got.emplace_back(line);
      return true;
    });
    // The error is copied only when the read fails and the caller asked for it; the lines visited
    // before the failure are still returned.
    if (!read && error != nullptr) *error = read.error().message();
    return got;
  }

  fixtureTree tree;
};

TEST_F(ReadLinesTest, SplitsAtLineFeedsAndKeepsALastLineWithoutOne) {
  EXPECT_EQ(lines("a\nb\n\nc"), (std::vector<std::string>{"a", "b", "", "c"}));
  // Only the line feed splits lines, so a carriage return stays at the end of its line.
  EXPECT_EQ(lines("a\r\nb\n"), (std::vector<std::string>{"a\r", "b"}));
  // An empty file gives no lines at all, not one empty line.
  EXPECT_EQ(lines(""), std::vector<std::string>{});
}

TEST_F(ReadLinesTest, LineLengthLimit) {
  const std::string longest(kMaxLineBytes, 'x');
  const std::string too_long(kMaxLineBytes + 1, 'x');
  const std::string want_error = "read " + tree.path("/table") + ": line longer than 65535 bytes";
  struct {
    const char* name;
    std::string content;
    std::size_t want_lines;
    bool want_error;
  } cases[] = {
      {"longest line then more", "a\n" + longest + "\nb\n", 3, false},
      {"longest line last, no line feed", "a\n" + longest, 2, false},
      {"too long in the middle", "a\n" + too_long + "\nb\n", 1, true},
      {"too long last, no line feed", "a\n" + too_long, 1, true},
      {"many lines spanning buffer refills", std::string(200000, '\n'), 200000, false},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto got = lines(c.content, &error);
    EXPECT_EQ(got.size(), c.want_lines) << c.name;
    EXPECT_EQ(error, c.want_error ? want_error : "") << c.name;
  }
  EXPECT_EQ(lines("a\n" + longest + "\nb\n"), (std::vector<std::string>{"a", longest, "b"}));
}

TEST_F(ReadLinesTest, StopsWhenAsked) {
  tree.write("/table", "a\nb\nc\n");
  std::vector<std::string> got;
  auto read = readLines(tree.path("/table"), [&got](std::string_view line) {
    got.emplace_back(line);
    // The visitor returns false at "b", so "c" is never seen, and stopping early still counts as
    // success.
    return line != "b";
  });
  EXPECT_TRUE(read.has_value());
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
}

TEST_F(ReadLinesTest, OpenFailures) {
  tree.mkdir("/directory");
  tree.fifo("/fifo");
  struct {
    const char* path;
    const char* want;
  } cases[] = {
      {"/missing", ": No such file or directory"},
      {"/directory", ": Is a directory"},
      {"/fifo", ": Invalid argument"},
  };
  for (const auto& c : cases) {
    auto read = readLines(tree.path(c.path), [](std::string_view) { return true; });
    ASSERT_FALSE(read.has_value()) << c.path;
    EXPECT_EQ(read.error().message(), "open " + tree.path(c.path) + c.want);
  }
}

TEST(ListDirectoryTest, AscendingByteOrderWithoutDotEntries) {
  fixtureTree tree;
  for (const char* name : {"b", "B", "a10", "a9", "\xc3\xa9", "_"}) {
    tree.write(std::string("/dir/") + name, "");
  }
  tree.link("/dir/link", "nowhere");
  const auto got = listDirectory(tree.path("/dir"));
  ASSERT_TRUE(got.has_value());
  // Byte order, not case or number order: "B" (0x42) sorts before "_" (0x5f), "a10" before "a9"
  // because '1' < '9', and the name starting with byte 0xc3 sorts last. The dangling link is still
  // listed.
  EXPECT_EQ(*got, (std::vector<std::string>{"B", "_", "a10", "a9", "b", "link", "\xc3\xa9"}));
  EXPECT_FALSE(listDirectory(tree.path("/missing")).has_value());
  // Listing a regular file fails just like a missing directory.
  EXPECT_FALSE(listDirectory(tree.path("/dir/b")).has_value());
}

TEST(ResolvePathTest, FollowsEveryLinkAndFailsOnAMissingTarget) {
  fixtureTree tree;
  tree.mkdir("/devices/block/sda/sda1");
  tree.link("/class/sda1", "../devices/block/sda/sda1");
  tree.link("/class/hop", "sda1");
  tree.link("/class/dangling", "../devices/block/sdz");
  // Comparing with resolvePath of the target keeps the check independent of how the temporary root
  // itself resolves. "hop" goes through "sda1", whose relative target is taken from the link's own
  // directory.
  EXPECT_EQ(resolvePath(tree.path("/class/hop")),
            resolvePath(tree.path("/devices/block/sda/sda1")));
  EXPECT_FALSE(resolvePath(tree.path("/class/dangling")).has_value());
  EXPECT_FALSE(resolvePath(tree.path("/class/missing")).has_value());
  EXPECT_TRUE(pathExists(tree.path("/class/hop")));
  EXPECT_FALSE(pathExists(tree.path("/class/dangling")));
}

TEST(PathElementsTest, LastElementAndParent) {
  struct {
    std::string_view path, last, parent;
  } cases[] = {
      {"/sys/devices/block/sda/sda1", "sda1", "/sys/devices/block/sda"},
      {"/dev/dm-0", "dm-0", "/dev"},
      {"overlay", "overlay", ""},
      {"/dev/", "", "/dev"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lastElement(c.path), c.last) << c.path;
    EXPECT_EQ(parentPath(c.path), c.parent) << c.path;
  }
}

}  // namespace
}  // namespace nodestamp::linuxhost
