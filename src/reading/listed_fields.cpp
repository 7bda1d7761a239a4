// The whole fields of a listed conference's messages, read through one table opened on
// first use.
#include "reading/listed_fields.h"

namespace talvo::reading {

std::string_view WholeFieldsTableOf(const ListedConference& listed) {
  return listed.ReadsPacketTables() ? base::kQWKWholeHdr : base::kWholeHdr;
}

base::WholeFields ListedFields::Of(const base::MainHdrRecord& message) {
  if (listed_.tables == nullptr) return base::ShortFields(message);
  // The list opens its tables again after some commands: the table follows them.
  if (!table_ || openedOn_ != listed_.tables) {
    table_.reset();
    openedOn_ = listed_.tables;
    table_.emplace(*listed_.tables, WholeFieldsTableOf(listed_));
  }
  auto fields = table_->Lookup(message);
  if (!fields) return base::ShortFields(message);
  return std::move(*fields);
}

}  // namespace talvo::reading
