// The message commands the list and the reader share: where each is offered, and which
// need a part of the program the program may leave out. What each command does is
// pressed through the two screens' tests.
#include "reading/message_commands.h"

#include <gtest/gtest.h>

#include <string>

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
  };
  const auto noop = [](auto&&...) {};
  ReadingHooks filled;
  filled.composeMessage = noop;
  filled.replyToMessage = noop;
  filled.printMessage = [](auto&&...) { return true; };
  filled.previewMessage = noop;
  const ReadingHooks empty;

  using import::ReadingSource;
  struct Place {
    unsigned bit;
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

}  // namespace
}  // namespace talvo::reading
