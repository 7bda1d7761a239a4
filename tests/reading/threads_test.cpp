// Threads: which message each one answers, and the order the list shows them in, for ids,
// answered numbers and subjects, and for the links that must not hang or mislead (loops,
// a message answering itself, ids claimed twice, parents that are not there).
#include "reading/threads.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/schema.h"
#include "base/whole_fields.h"
#include "platform/table_store.h"
#include "support/ui_fixture.h"

namespace talvo::reading {
namespace {

// A message of conference 1 written at minute mnum unless told otherwise.
struct M {
  M(std::int32_t n, std::string i = "", std::string a = "", std::int32_t r = 0,  // NOLINT
    std::string s = "Subject", std::int16_t c = 1, std::int64_t w = -1)
      : mnum(n),
        id(std::move(i)),
        answers(std::move(a)),
        reference(r),
        subject(std::move(s)),
        cnum(c),
        when(w) {}
  std::int32_t mnum;
  std::string id;
  std::string answers;
  std::int32_t reference;
  std::string subject;
  std::int16_t cnum;
  std::int64_t when;
};

struct Case {
  const char* name;
  std::vector<M> messages;
  // The thread order: numbers with a dot before them for each level below the thread's
  // first message ("1 .2 ..3 4"); in other conferences than 1 as "c:n".
  const char* order;
  // The numbers whose named parent is not among the messages.
  const char* missing;
};

std::string Label(const ThreadEntry& e) {
  return e.cnum == 1 ? std::to_string(e.mnum)
                     : std::to_string(e.cnum) + ":" + std::to_string(e.mnum);
}

const Case kCases[] = {
    {"ids",
     {{1, "<a@b>"}, {2, "<b@b>", "<a@b>"}, {3, "", "<b@b>"}, {4, "", "<a@b>"}},
     "1 .2 ..3 .4",
     ""},
    {"idsWithoutBrackets", {{1, "<a@b>"}, {2, "", " a@b "}}, "1 .2", ""},
    {"references", {{1}, {2, "", "", 1}, {3, "", "", 2}, {4, "", "", 1}}, "1 .2 ..3 .4", ""},
    {"answeredWrittenLater", {{1}, {2}, {3, "", "<x>", 2}, {4, "<x>", "", 0}}, "1 2 4 .3", ""},
    {"idFoundBeforeReference", {{1, "<x>"}, {2}, {3, "", "<x>", 2}}, "2 1 .3", ""},
    {"subjects",
     {{1, "", "", 0, "Hello there"},
      {2, "", "", 0, "Re: hello there"},
      {3, "", "", 0, "RE:re:  HELLO THERE"},
      {4, "", "", 0, "Other"}},
     "1 .2 .3 4",
     ""},
    {"sameSubjectWithoutReIsNoReply",
     {{1, "", "", 0, "Hello"}, {2, "", "", 0, "Hello"}},
     "1 2",
     ""},
    {"replyBeforeItsSubjectsFirstMessage",
     {{1, "", "", 0, "Re: Hello"}, {2, "", "", 0, "Hello"}, {3, "", "", 0, "Re: Hello"}},
     "2 1 .3",
     ""},
    {"cutReplySubjectMeetsTheWholeOne",
     {{1, "", "", 0, "A subject of 25 character"}, {2, "", "", 0, "Re: A subject of 25 chara"}},
     "1 .2",
     ""},
    {"newestThreadLast", {{1}, {2}, {3, "", "", 1}, {4}}, "2 1 .3 4", ""},
    {"repliesInWrittenOrder",
     {{1}, {2, "", "", 1, "S", 1, 30}, {3, "", "", 1, "S", 1, 20}, {4, "", "", 3}},
     "1 .3 ..4 .2",
     ""},
    {"missingIdFallsToSubject",
     {{1, "", "", 0, "Hello"}, {2, "", "<gone>", 0, "Re: Hello"}, {3, "", "<gone>", 0, "Other"}},
     "1 .2 3",
     "3"},
    {"missingReference", {{1}, {5, "", "", 3}}, "1 5", "5"},
    {"referenceStaysInItsConference",
     {{1, "", "", 0, "S", 2, 1}, {2, "", "", 1, "S", 1, 2}},
     "2:1 2",
     "2"},
    {"idsCrossConferences",
     {{1, "<p>", "", 0, "S", 2, 1}, {2, "", "<p>", 0, "S", 1, 2}},
     "2:1 .2",
     ""},
    {"twoMessagesAnsweringEachOther", {{1, "<a>", "<b>"}, {2, "<b>", "<a>"}}, "1 .2", ""},
    {"loopOfThreeReferences", {{1, "", "", 3}, {2, "", "", 1}, {3, "", "", 2}}, "1 .2 ..3", ""},
    {"answersItself",
     {{1, "<a>", "<a>"}, {2, "", "", 2}, {3, "", "", 0, "Re: Itself"}},
     "1 2 3",
     ""},
    {"duplicateIds", {{1, "<a>"}, {2, "<a>"}, {3, "", "<a>"}}, "2 1 .3", ""},
    {"duplicateNumbers", {{1}, {1, "", "", 0, "S", 1, 5}, {2, "", "", 1}}, "1 .2 1", ""},
};

class ThreadCases : public ::testing::TestWithParam<Case> {};

TEST_P(ThreadCases, LinkAndOrder) {
  const Case& c = GetParam();
  std::vector<ThreadMessage> messages;
  for (const M& m : c.messages) {
    ThreadMessage t;
    t.cnum = m.cnum;
    t.mnum = m.mnum;
    t.messageId = m.id;
    t.inReplyTo = m.answers;
    t.reference = m.reference;
    t.subject = m.subject;
    t.when = m.when >= 0 ? m.when : m.mnum;
    messages.push_back(t);
  }
  const ThreadOrder order = LinkThreads(messages);
  ASSERT_EQ(order.size(), static_cast<std::int32_t>(messages.size()));
  std::string shown;
  std::string missing;
  for (std::int32_t i = 0; i < order.size(); ++i) {
    const ThreadEntry& e = order.at(i);
    if (!shown.empty()) shown += ' ';
    shown += std::string(static_cast<std::size_t>(e.depth), '.') + Label(e);
    if (e.parentMissing) missing += (missing.empty() ? "" : " ") + Label(e);
    // Each entry's parent stands before it, one level up, in the same thread.
    if (e.parent >= 0) {
      ASSERT_LT(e.parent, i);
      EXPECT_EQ(order.at(e.parent).depth + 1, e.depth);
      EXPECT_EQ(order.at(e.parent).root, e.root);
    } else {
      EXPECT_EQ(e.depth, 0);
      EXPECT_EQ(e.root, i);
    }
    EXPECT_EQ(order.Find(e.cnum, e.mnum) >= 0, true);
  }
  EXPECT_EQ(shown, c.order);
  EXPECT_EQ(missing, c.missing);
}

INSTANTIATE_TEST_SUITE_P(Threads, ThreadCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The links as the tables give them: a staging base, which keeps the whole fields packed
// in one text, gives the threads a base gives, which keeps them in columns, for a
// conference and for the personal mail pointing into it.
TEST(ThreadLinks, AStagingBaseGivesTheThreadsOfABase) {
  test::TempDir dir{"threads_"};
  const std::string longSubject = "A subject longer than the twenty-five characters of a header";
  struct Written {
    std::int32_t mnum;
    const char* id;
    const char* answers;
    std::int32_t reference;
    std::string subject;
  };
  const std::vector<Written> written = {
      {1, "<a@b>", "", 0, longSubject},     {2, "<c@b>", "<a@b>", 0, "Re: " + longSubject},
      {3, "", "", 1, "Re: something else"}, {4, "", "", 0, "Re: " + longSubject.substr(0, 21)},
      {5, "", "<gone@b>", 0, "Lost"},
  };
  const auto fill = [&](platform::TablesFile& tables, std::string_view main, std::string_view alt,
                        std::string_view whole) {
    auto messages = tables.OpenTable(main);
    ASSERT_TRUE(messages.ok()) << messages.error().message;
    base::WholeFieldsTable fields(tables, whole);
    for (const Written& w : written) {
      base::MainHdrRecord record;
      record.CNUM = 1;
      record.MNUM = w.mnum;
      record.DATETIME = w.mnum;
      record.MSUBJ = w.subject.substr(0, base::kNameWidth);
      ASSERT_TRUE(messages->Insert(record.ToRecord()).ok());
      base::WholeFields f;
      f.subject = w.subject;
      f.messageId = w.id;
      f.inReplyTo = w.answers;
      f.reference = w.reference;
      ASSERT_TRUE(fields.Write(1, w.mnum, f).ok());
    }
    auto pointers = tables.OpenTable(alt);
    ASSERT_TRUE(pointers.ok()) << pointers.error().message;
    for (const std::int32_t mnum : {1, 2, 5}) {
      base::AltHdrRecord pointer;
      pointer.CNUM = 1;
      pointer.MNUM = mnum;
      ASSERT_TRUE(pointers->Insert(pointer.ToRecord()).ok());
    }
  };
  auto base = platform::TablesFile::Create(dir.File("BASE.HDR"), base::BaseSchema());
  ASSERT_TRUE(base.ok()) << base.error().message;
  ASSERT_NO_FATAL_FAILURE(fill(*base, base::kMainHdr, base::kAltHdr, base::kWholeHdr));
  auto staging = platform::TablesFile::Create(dir.File("STAGE.HDR"), base::StagingSchema());
  ASSERT_TRUE(staging.ok()) << staging.error().message;
  ASSERT_NO_FATAL_FAILURE(fill(*staging, base::kQWKHdr, base::kQWKAltHdr, base::kQWKWholeHdr));

  const auto shown = [](const Result<ThreadOrder>& order) {
    std::string out;
    if (!order) return "error: " + order.error().message;
    for (std::int32_t i = 0; i < order->size(); ++i) {
      const ThreadEntry& e = order->at(i);
      out += (out.empty() ? "" : " ") + std::string(static_cast<std::size_t>(e.depth), '.') +
             Label(e) + (e.parentMissing ? "?" : "");
    }
    return out;
  };
  for (const bool personal : {false, true}) {
    SCOPED_TRACE(personal ? "personal mail" : "conference");
    const std::string fromBase = shown(LoadThreads(*base, ThreadTables::Base, 1, personal));
    EXPECT_EQ(fromBase, personal ? "1 .2 5?" : "1 .2 .3 .4 5?");
    EXPECT_EQ(shown(LoadThreads(*staging, ThreadTables::Staging, 1, personal)), fromBase);
  }
}

TEST(ThreadLinks, SubjectKeysAndIndents) {
  EXPECT_EQ(ThreadSubjectKey("  Re: RE:re:Hello  "), "HELLO");
  EXPECT_EQ(ThreadSubjectKey("Re:"), "");
  EXPECT_EQ(ThreadSubjectKey("Reply to all"), "REPLY TO ALL");
  EXPECT_EQ(ThreadSubjectKey("A subject much longer than the key keeps"), "A SUBJECT MUCH LONGER");
  EXPECT_EQ(ThreadIndent(0), 0);
  EXPECT_EQ(ThreadIndent(1), kThreadIndentStep);
  EXPECT_EQ(ThreadIndent(100), kThreadIndentMax);
  // Dates order across years and months, the two-digit year taken in full.
  EXPECT_LT(WhenKey(base::PackDateTime({12, 31, 99, 23, 59})),
            WhenKey(base::PackDateTime({1, 1, 0, 0, 0})));
  EXPECT_LT(WhenKey(base::PackDateTime({1, 31, 24, 12, 0})),
            WhenKey(base::PackDateTime({2, 1, 24, 0, 0})));
}

// A long chain and a wide fan stay within the order's size and take no stack of their own.
TEST(ThreadLinks, DeepAndWideThreadsDoNotOverflow) {
  std::vector<ThreadMessage> messages;
  constexpr std::int32_t kCount = 200000;
  for (std::int32_t n = 1; n <= kCount; ++n) {
    ThreadMessage t;
    t.mnum = n;
    t.when = n;
    t.reference = n <= kCount / 2 ? n - 1 : 1;
    messages.push_back(t);
  }
  const ThreadOrder order = LinkThreads(messages);
  ASSERT_EQ(order.size(), kCount);
  EXPECT_EQ(order.at(kCount / 2 - 1).depth, kCount / 2 - 1);
  EXPECT_EQ(order.at(kCount - 1).depth, 1);
}

}  // namespace
}  // namespace talvo::reading
