// The message commands the list and the reader share: where each is offered, and which
// need a part of the program the program may leave out. What each command does is
// pressed through the two screens' tests.
#include "reading/message_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reading/reading_dialogs.h"
#include "support/ui_fixture.h"

namespace talvo::reading {
namespace {

using C = MessageCommand;

enum Offered : unsigned { kBase = 1, kPacket = 2, kReplies = 4, kAll = 7 };

ListedConference Listed(import::ReadingSource source, int confno) {
  ListedConference listed;
  listed.source = source;
  listed.conference.CONFNO = static_cast<std::int16_t>(confno);
  return listed;
}

TEST(MessageCommands, EachIsOfferedWhereItsStateChangeMeansSomething) {
  struct Case {
    MessageCommand command;
    unsigned where;  // the places it is offered in, with every hook filled
    bool needsHook;
  };
  const Case cases[] = {
      {C::Help, kAll, false},
      {C::Shell, kAll, false},
      {C::EditSubject, kAll, false},
      {C::Kill, kBase, false},
      {C::Delete, kBase | kReplies, false},
      {C::ArchiveOrSave, kAll, false},
      {C::Extend, kBase | kReplies, false},
      {C::StatusOrSave, kPacket | kReplies, false},
      {C::Contact, kBase | kPacket, false},
      {C::Compose, kAll, true},
      {C::Reply, kAll, true},
      {C::Print, kAll, true},
      {C::Preview, kAll, true},
      {C::ContactLists, kAll, false},
      {C::NextMode, kAll, false},
      {C::Order, kAll, false},
      {C::Join, kAll, false},
      {C::Kludges, kAll, false},
      {C::Vote, kBase | kPacket, false},
  };
  const auto noop = [](auto&&...) {};
  ReadingHooks filled;
  const auto written = [](auto&&...) { return Written::Stored; };
  filled.composeMessage = written;
  filled.replyToMessage = written;
  filled.printMessage = [](auto&&...) { return true; };
  filled.previewMessage = noop;
  const ReadingHooks empty;

  using import::ReadingSource;
  struct Place {
    unsigned bit = 0;
    ListedConference listed;
  };
  const Place places[] = {
      {kBase, Listed(ReadingSource::Base, 12)},
      {kBase, Listed(ReadingSource::Base, base::kPersonalMailConference)},
      {kPacket, Listed(ReadingSource::Packet, 12)},
      {kPacket, Listed(ReadingSource::Packet, base::kPersonalMailConference)},
      // The replies conference is the base's whichever source is read.
      {kReplies, Listed(ReadingSource::Base, base::kRepliesConference)},
      {kReplies, Listed(ReadingSource::Packet, base::kRepliesConference)},
  };
  for (const Case& c : cases) {
    for (const Place& place : places) {
      const bool offered = (c.where & place.bit) != 0;
      const std::string where = std::to_string(static_cast<int>(c.command)) + " in " +
                                std::to_string(place.listed.conference.CONFNO) +
                                (place.listed.IsPacket() ? " of a packet" : " of the base");
      EXPECT_EQ(IsOffered(c.command, place.listed, filled), offered) << where;
      EXPECT_EQ(IsOffered(c.command, place.listed, empty), offered && !c.needsHook) << where;
    }
  }
}

// The command bar of the base and of a packet read in place: hot letters and the rest of
// each word in colours that read well on the bar's own background.
class CommandBar : public test::UiFixture<> {};

TEST_F(CommandBar, APacketsBarHasItsOwnReadableColours) {
  struct Case {
    bool packet;
    int back;
    int letter;
    int rest;
  };
  const std::vector<Case> cases{
      {false, 4, 15, ui.palette.AccentFore},
      {true, 3, 15, 0},
  };
  const std::vector<BarWord> words{{"R", "eply "}, {"J", "oin "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packet);
    DrawCommandBar(ui, c.packet, words, "All", 70);
    EXPECT_EQ(Cols(1, 2, 10), "Reply Joi");
    ExpectColours(1, 2, 2, c.letter, c.back);
    ExpectColours(1, 3, 6, c.rest, c.back);
    ExpectColours(1, 8, 8, c.letter, c.back);
    ExpectColours(1, 70, 74, c.letter, c.back);
  }
}

}  // namespace
}  // namespace talvo::reading
