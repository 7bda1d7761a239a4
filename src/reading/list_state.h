// The state of a message list that the reader shares while it moves through the list:
// which table and index the list walks, the key it was positioned on, how many messages
// it holds and where the highlighted one stands, with the cursors it walks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/schema.h"
#include "import/conferences.h"
#include "platform/table_store.h"
#include "reading/threads.h"

namespace talvo::reading {

class ListFilter;

// The table a list walks: the messages themselves (MainHdr, or QWKHdr when a packet is
// read), or the pointers of the personal conference (AltHdr, or QWKAltHdr).
enum class ListTable { Messages, Pointers };

// The key a list is positioned on. Which of the fields an index takes, and in which
// order, is SeekListIndex's business.
struct ListKey {
  int conference = 0;
  std::int32_t number = 0;  // 0: from the start
  std::string text;         // the status letter on the status indexes
  std::int32_t integer = 0;
  std::string text2;
};

struct ListState {
  int conference = 0;  // the listed conference
  ListTable table = ListTable::Messages;
  std::string index;  // the index the list table follows
  ListKey key;        // conference, number and status letter of the start
  // Messages the list holds at most, from the conference's counters; a list also stops at
  // the first record that is not its own, whatever the counters say. 32-bit: a conference
  // may hold more than 32,767 messages.
  std::int32_t count = 0;
  // Position of the highlighted message, counted from 0 at the list's start.
  std::int32_t position = 0;

  // The highlighted message, and its pointer when the personal conference is listed.
  base::MainHdrRecord message;
  std::optional<base::AltHdrRecord> pointer;

  // The cursors the list walks: the list table, and the messages by MessIndex (the same
  // table as the list's unless pointers are listed). Valid while the list runs.
  platform::TableCursor* listCursor = nullptr;
  platform::TableCursor* messageCursor = nullptr;

  // The filter the list is narrowed by, owned by the list screen; null or inactive: every
  // message of the list. A list chosen again (another mode or order) starts without it.
  ListFilter* filter = nullptr;

  // In thread order the list walks the thread order instead of the list cursor's index,
  // standing on entry threadAt (size() past its end), and takes each message by
  // MessIndex; messages of another status letter, or gone since, are passed over.
  std::shared_ptr<const ThreadOrder> threads;
  std::int32_t threadAt = 0;
};

// The listed conference as the list keeps it and lends it to the reader: its entry of the
// conference list, that entry and its ConfHdr record as read last, the tables walked and
// the list state. The message commands of both screens work on it.
struct ListedConference {
  // Where the messages are read; it does not change while the list runs.
  import::ReadingSource source = import::ReadingSource::Base;
  // The conference's entry of the conference list (1 … size()). Writing a message may
  // load the list again, which moves the entries: the commands then find it again.
  int entry = 0;
  base::ConfListEntry conference;
  // Its ConfHdr record; while a packet is read without a base, made from the entry.
  base::ConfHdrRecord record;
  // The tables the list walks: the base's, or the staging base's while a packet is read.
  platform::TablesFile* tables = nullptr;
  ListState list;
  // The threads of the conference, worked out when first asked for while it is listed.
  std::shared_ptr<const ThreadOrder> threads;

  bool IsPacket() const { return source == import::ReadingSource::Packet; }
  bool IsReplies() const { return conference.CONFNO == base::kRepliesConference; }
  bool IsPersonal() const { return conference.CONFNO == base::kPersonalMailConference; }
  // The replies conference is the base's even while a packet is read.
  bool ReadsPacketTables() const { return IsPacket() && !IsReplies(); }
};

}  // namespace talvo::reading
