// The conference form: a small box over the conference screen that edits the name, the
// number, the expiry days and the comment of a conference, or adds a user conference.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/message_base.h"
#include "base/schema.h"

namespace talvo::reading {

// Strings-file entries shown here.
inline constexpr int kFormDoneEntry = 205;   // "Hit <ENTER> " + this
inline constexpr int kFormMoveEntry = 182;   // "Use TAB " + this + " UP and DOWN "
inline constexpr int kFormFieldsEntry = 20;  //   + this
inline constexpr int kFormLeaveEntry = 209;  // "<ESC> " + this

// Help of the conference form: topic and context paths.
inline constexpr int kConferenceHelpTopic = 3;
inline constexpr std::string_view kEditConferenceHelp = "Command;Edit Conferenc";
inline constexpr std::string_view kAddConferenceHelp = "Command;Add Conferenc";

// The expiry days of a conference added in the form until the user changes them.
inline constexpr std::int16_t kNewConferenceExpiryDays = 14;

enum class EditMode { Add = 0, Edit = 1 };

// EditConference: the conference form over record (the ConfHdr record the conference
// screen shows). Edit changes the record in the ConfHdr table (a changed name is
// protected from the control file from then on: STATUS " " becomes "A", "S" becomes
// "T"); Add starts from a new user conference (RECTYPE 3, number 0, 14 days) and inserts
// it, raising NOCONFS. Enter saves; a number another conference already has is refused
// with the error tune. Esc leaves record and table as they were. After saving, record
// holds what was stored. The caller reloads the conference list.
enum class EditOutcome {
  Saved,
  Left,    // Esc
  Failed,  // the base failed; the report was shown and set AbortFlag
};
[[nodiscard]] EditOutcome EditConference(base::BaseContext& ctx, base::ConfHdrRecord& record,
                                         EditMode mode);

}  // namespace talvo::reading
