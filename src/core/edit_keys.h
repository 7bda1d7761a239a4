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

// The standard form of a key a screen of many commands was given: a cursor or editing
// key in any of its encodings, a digit typed alone as the keypad's key it stands on ("8"
// Up, "2" Down, "9" PgUp, "3" PgDn, "7" Home, "1" End, "4" Left, "6" Right), a letter in
// capitals.
std::string StandardKey(std::string_view pressed);

// The standard form of a key a form was given: byte 128 in place of the 0 prefix of any
// extended key, with or without a blank before it, besides the encodings above; digits
// and letters stay as typed, for the fields take them.
std::string StandardFormKey(std::string_view pressed);

// True for Enter in any of the forms the pick list accepts, the blank included.
bool IsPickListEnter(std::string_view key);

}  // namespace talvo::core
