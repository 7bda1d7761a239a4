// The whole fields of the messages of a listed conference, as the list, the reader and the
// search show and match them: from the staging base while a packet's conference is read,
// else from the message base.
#pragma once

#include <optional>
#include <string_view>

#include "base/whole_fields.h"
#include "reading/list_state.h"

namespace talvo::reading {

// The table of whole fields that goes with the listed conference's messages.
std::string_view WholeFieldsTableOf(const ListedConference& listed);

class ListedFields {
 public:
  explicit ListedFields(const ListedConference& listed) : listed_(listed) {}

  // The message's whole fields. A table that cannot be read gives the short fields: the
  // screens go on showing what the record holds.
  base::WholeFields Of(const base::MainHdrRecord& message);

 private:
  const ListedConference& listed_;
  std::optional<base::WholeFieldsTable> table_;
  const platform::TablesFile* openedOn_ = nullptr;
};

}  // namespace talvo::reading
