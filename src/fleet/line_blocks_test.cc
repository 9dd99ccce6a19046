#include "fleet/line_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fleet/line.h"

namespace nodestamp::fleet {
namespace {

// A stream that holds text, read from its start; closed with the test.
class TextStream {
 public:
  explicit TextStream(std::string_view text) : file_(std::tmpfile()) {
    std::fwrite(text.data(), 1, text.size(), file_);
    std::rewind(file_);
  }
  ~TextStream() { std::fclose(file_); }
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;
  std::FILE* get() const { return file_; }

 private:
  std::FILE* file_;
};

// Blocks of any size, into one buffer or several, give the whole text back in whole lines with
// the right line numbers, and every block stays as it is while the next buffers - 1 are read.
TEST(LineBlocksTest, BlocksAddUpToTheTextInWholeLines) {
  const std::string_view texts[] = {
      "", "a\n", "a", "a\nbb\n\nccc", "one\ntwo\nthree\n", "\n\n\nlonger line here\nx\n"};
  for (const std::string_view text : texts) {
    for (const std::size_t block_size : {1u, 2u, 3u, 5u, 64u}) {
      for (const std::size_t buffers : {1u, 3u}) {
        SCOPED_TRACE(testing::Message()
                     << '"' << text << "\" by " << block_size << " into " << buffers);
        const TextStream stream(text);
        LineBlocks blocks(stream.get(), "text",
                          {.block_size = block_size, .at_once = true, .buffers = buffers});
        EXPECT_FALSE(blocks.Streamed());
        std::vector<std::string_view> views;  // as handed on
        std::vector<std::string> copies;      // as they were then
        std::string whole;
        for (bool last = false; !last;) {
          auto block = blocks.Next();
          ASSERT_TRUE(block.has_value()) << block.error().message();
          last = block->last;
          EXPECT_EQ(block->first_line,
                    1 + static_cast<std::size_t>(std::count(whole.begin(), whole.end(), '\n')));
          if (!last) {
            EXPECT_TRUE(block->text.ends_with('\n')) << block->text;
          }
          whole += block->text;
          views.push_back(block->text);
          copies.emplace_back(block->text);
          for (std::size_t k = views.size() - std::min(views.size(), buffers); k < views.size();
               ++k) {
            EXPECT_EQ(views[k], copies[k]) << "block " << k << " of " << views.size();
          }
          ASSERT_LE(views.size(), text.size() + 1);
        }
        EXPECT_EQ(whole, text);
      }
    }
  }
}

// A line is refused, with its number, once more than 1 MiB of it is held without its line feed
// while the stream goes on, however small the blocks; a line of exactly 1 MiB passes.
TEST(LineBlocksTest, LinesLongerThanOneMebibyteAreRefused) {
  const std::string longest(kMaxLine, 'x');
  const std::string longer(kMaxLine + 8192, 'x');
  const struct {
    std::string text;
    const char* error;  // nullptr when the text reads
  } cases[] = {
      {"a\n" + longer + "\nc\n", "text:2: line longer than 1 MiB"},
      {"a\nb\n" + longer, "text:3: line longer than 1 MiB"},
      {"a\n" + longest + "\nc\n", nullptr},
      {longest, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text.size() << " bytes");
    const TextStream stream(c.text);
    LineBlocks blocks(stream.get(), "text", {.block_size = 4096});
    std::string error;
    for (bool last = false; !last && error.empty();) {
      auto block = blocks.Next();
      if (!block) {
        error = block.error().message();
      } else {
        last = block->last;
      }
    }
    EXPECT_EQ(error, c.error == nullptr ? "" : c.error);
  }
}

TEST(LineBlocksTest, AFailedReadSaysWhy) {
  std::FILE* unreadable = std::fopen("/dev/null", "w");
  ASSERT_NE(unreadable, nullptr);
  LineBlocks blocks(unreadable, "standard input");
  auto block = blocks.Next();
  std::fclose(unreadable);
  ASSERT_FALSE(block.has_value());
  EXPECT_EQ(block.error().message(), "read standard input: Bad file descriptor");
}

}  // namespace
}  // namespace nodestamp::fleet
