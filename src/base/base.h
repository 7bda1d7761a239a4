// What the message-base folder offers the rest of the program: the tables, records and
// codes of a base (schema.h), day numbers (day_number.h), the text store, reply store and
// text encoding (text_store.h), and the free, exclusion and alias lists (side_files.h).
#pragma once

#include "base/day_number.h"
#include "base/schema.h"
#include "base/side_files.h"
#include "base/text_store.h"
