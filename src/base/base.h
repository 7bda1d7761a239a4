// What the message-base folder offers the rest of the program: the tables, records and
// codes of a base (schema.h), day numbers (day_number.h), the text store, reply store and
// text encoding (text_store.h), the free, exclusion and alias lists (side_files.h), the
// open base with its files and the user's names (message_base.h), opening and creating a
// base and the staging base (open_base.h), and the daily pass, emptying a conference and
// the repair of damaged tables (maintenance.h).
#pragma once

#include "base/day_number.h"
#include "base/maintenance.h"
#include "base/message_base.h"
#include "base/open_base.h"
#include "base/repair.h"
#include "base/schema.h"
#include "base/side_files.h"
#include "base/text_store.h"
