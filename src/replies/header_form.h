// The header form of a message being written: addressee, subject, conference, sender and
// the flags (private, held, echo, tagged signature, split size), each with its pick list,
// and the conference picker it opens. The composition shows the form before the editor
// runs and once more afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "import/import_context.h"
#include "replies/store_reply.h"

namespace talvo::replies {

// Help topic of the form.
inline constexpr int kHeaderFormHelpTopic = 6;

// The fields the form edits, in place.
struct HeaderFields {
  // The addressee and the subject whole (the header block takes their first 25
  // characters, the whole fields the rest); the subject with its "NE:" (not echoed) or
  // "UN:" (Usenet) prefix.
  std::string to;
  std::string subject;
  std::int16_t conference = 0;  // destination conference
  Privacy privacy = Privacy::Public;
  Hold hold = Hold::Send;
  bool fidoTag = false;         // the signature line in the tagged form
  std::int32_t splitLines = 0;  // lines per part in the upload packet; 0 never split
  std::string usenetAddress;    // the address picked with the Usenet gateway, else empty
  std::string from;             // the sender picked from the aliases; empty: the user name
};

// What the form shows besides the fields.
struct HeaderFormInputs {
  std::string answeredAuthor;     // the answered message's whole author, trimmed; empty for new
  std::string answeredAddressee;  // and its whole addressee
  std::string reference;          // the answered message's number as text; blank for new
  // Loads the conference list again after the conference picker flipped the used-only
  // toggle. Reading screens pass their own loader (a packet being read lists its own
  // conferences); without one the base's conferences are loaded.
  std::function<void()> reloadConferences;
};

enum class FormExit { Accepted, Cancelled };

// Shows the form until Enter (Accepted) or Esc confirmed with "Y" (Cancelled). The fields
// hold what the user chose either way.
FormExit HeaderForm(import::ImportContext& ctx, HeaderFields& fields,
                    const HeaderFormInputs& inputs);

// What the conference picker ended with.
struct PickedConference {
  enum class Outcome { Chosen, Cancelled, Reloaded } outcome = Outcome::Cancelled;
  int entry = 0;  // Chosen: the entry of the conference list (1 … size())
};

// The column of conferences at the left edge, starting on the entry found for startText.
// highlighted is called with every entry the highlight moves to (the form shows it live).
// Reloaded: the used-only toggle changed and the list was loaded again (through reload,
// or from the base when it is empty); open it again.
PickedConference ConferencePicker(import::ImportContext& ctx, std::string_view startText,
                                  const std::function<void(int entry)>& highlighted,
                                  const std::function<void()>& reload = {});

}  // namespace talvo::replies
