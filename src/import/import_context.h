// What the import commands work with: everything an operation on the base has, and the
// conference list the control-file step and the staging base fill.
#pragma once

#include "base/message_base.h"
#include "import/conferences.h"

namespace talvo::import {

// The program's state an import works with. It is an operation on the base as well, so
// it passes wherever a BaseContext is taken; every member refers to the owner's object.
struct ImportContext : base::BaseContext {
  ConferenceList& conferences;  // the one conference list of the program
};

}  // namespace talvo::import
