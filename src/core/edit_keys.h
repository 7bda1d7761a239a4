// Alternate encodings of the cursor and editing keys. Keyboard drivers and macro tools of
// the PC era delivered some keys with the byte 128 in place of the 0 prefix, with the
// bytes swapped or with a stray blank; the pick list, the input field and the
// configuration form accept all of them.
#pragma once

#include <string>
#include <string_view>

namespace talvo::core {

// The standard form (byte 0 plus scan code) of a cursor or editing key given in one of
// its alternate encodings; every other key comes back unchanged.
std::string NormalizeEditKey(std::string_view key);

// True for Enter in any of the forms the pick list accepts, the blank included.
bool IsPickListEnter(std::string_view key);

}  // namespace talvo::core
