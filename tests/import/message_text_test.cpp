// Reading message texts where they lie: the line index (line ends, a last line without
// one, the cap, a length past the file's end), the reply store's header block, and the
// text store's form.
#include "import/message_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/text_store.h"
#include "core/text_services.h"

namespace talvo::import {
namespace {

namespace fs = std::filesystem;

class MessageTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("message_text_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path dir_;
};

// The lines of a text as the reader reads them back: every entry of the index, read
// without its line end.
std::vector<std::string> Lines(MessageTextFile& file, const LineIndex& index) {
  std::vector<std::string> lines;
  for (std::int32_t k = 1; k <= index.LineCount(); ++k) {
    lines.push_back(core::ReadMessageText(file.stream(), index.starts, 1, k, file.form()));
  }
  return lines;
}

TEST_F(MessageTextTest, LinesOfATextIncludingALastLineWithoutItsEnd) {
  const std::string E(1, base::kLineEnd);
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"one" + E + "two" + E, {"one", "two"}},
      // The tail after the last line end is a line of its own, as a board sent it.
      {"dwedfwefwe" + E + std::string(80, 'x'), {"dwedfwefwe", std::string(80, 'x')}},
      {"only one line", {"only one line"}},
      // Blank padding after the last line end is not a line.
      {"padded" + E + std::string(121, ' '), {"padded"}},
      {std::string(128, ' '), {}},
      {"", {}},
      {E + E, {"", ""}},
  };
  for (const Case& c : cases) {
    // Two texts in one file, so a line never reads into its neighbour.
    const std::string path = Write("MESSAGES.DAT", "HEAD" + c.text + "NEXT" + E);
    auto file = MessageTextFile::OpenPath(path, MessageTextFile::Kind::PacketMessages);
    ASSERT_TRUE(file) << file.error().message;
    auto index = BuildLineIndex(*file, {5, static_cast<std::int32_t>(c.text.size())});
    ASSERT_TRUE(index) << index.error().message;
    EXPECT_FALSE(index->truncated);
    EXPECT_EQ(Lines(*file, *index), c.lines) << c.text;
  }
}

TEST_F(MessageTextTest, TheLineCapAndALengthPastTheEndOfTheFile) {
  const std::string path = Write("MESSAGES.DAT", std::string(1000, base::kLineEnd) + "tail");
  auto file = MessageTextFile::OpenPath(path, MessageTextFile::Kind::PacketMessages);
  ASSERT_TRUE(file);

  auto capped = BuildLineIndex(*file, {1, 1004}, 10);
  ASSERT_TRUE(capped);
  EXPECT_TRUE(capped->truncated);
  EXPECT_EQ(capped->LineCount(), 10);

  // A damaged length that reaches far past the file costs only what the file holds.
  auto past = BuildLineIndex(*file, {1, 2'000'000'000});
  ASSERT_TRUE(past);
  EXPECT_FALSE(past->truncated);
  EXPECT_EQ(past->LineCount(), 1001);
  EXPECT_EQ(Lines(*file, *past).back(), "tail");

  EXPECT_FALSE(file->ReadStored({0, 10}, 10));
  auto stored = file->ReadStored({1001, 50}, 50);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, "tail");
}

TEST_F(MessageTextTest, ReplyStoreSpansLeaveOutTheHeaderBlock) {
  const std::string header = "H" + std::string(127, ' ');
  const std::string path =
      Write("BASE.RPL", header + "Hi" + std::string(1, base::kLineEnd) + std::string(125, ' '));
  auto file = MessageTextFile::OpenPath(path, MessageTextFile::Kind::ReplyStore);
  ASSERT_TRUE(file);
  base::MainHdrRecord reply;
  reply.MPTR = 129;
  reply.MLEN = 256;
  const TextSpan span = file->SpanOf(reply);
  EXPECT_EQ(span.start, 129);
  EXPECT_EQ(span.length, 128);
  auto read = file->ReadReplyHeader(reply.MPTR);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, header);
  EXPECT_FALSE(file->ReadReplyHeader(100));
  auto index = BuildLineIndex(*file, span);
  ASSERT_TRUE(index);
  EXPECT_EQ(Lines(*file, *index), std::vector<std::string>{"Hi"});
}

TEST_F(MessageTextTest, TextStoreFormComesFromItsHeaderBlock) {
  for (core::TextForm form : {core::TextForm::Plain, core::TextForm::Compressed}) {
    const std::string path = (dir_ / "BASE.FIL").string();
    ASSERT_TRUE(base::CreateTextStore(path, form));
    auto file = MessageTextFile::OpenPath(path, MessageTextFile::Kind::TextStore);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->form(), form);
  }
  const std::string shortStore = Write("SHORT.FIL", "TALVO V");
  EXPECT_FALSE(MessageTextFile::OpenPath(shortStore, MessageTextFile::Kind::TextStore));
  EXPECT_FALSE(MessageTextFile::OpenPath((dir_ / "MISSING.DAT").string(),
                                         MessageTextFile::Kind::PacketMessages));
}

}  // namespace
}  // namespace talvo::import
