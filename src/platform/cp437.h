// The PC character set (code page 437) and its UTF-8 form. Texts inside TALVO are CP437
// bytes; only the terminal and the files people edit with their own tools see UTF-8, and
// names in the file system are the file system's own bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo::platform {

// The Unicode code point of a CP437 byte; bytes 0–31 and 127 are their glyphs
// (☺ ☻ ♥ … ⌂), never control codes.
char32_t Cp437ToUnicode(std::uint8_t byte);
// The CP437 byte of a code point, when it has one. Besides the glyphs, the ASCII control
// characters map to themselves so that text files keep their TABs and line ends.
std::optional<std::uint8_t> UnicodeToCp437(char32_t cp);

std::string Cp437ToUtf8(std::string_view bytes);
// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t cp);

// Reads a text file's content: valid UTF-8 is converted to CP437 (characters with no
// CP437 form become "?", a leading byte-order mark is dropped); content that is not valid
// UTF-8 is taken as CP437 already (files carried over from DOS).
std::string FileTextToCp437(std::string_view content);
// The UTF-8 form written to text files: like Cp437ToUtf8, but TAB, CR, LF, FF and ESC
// stay control characters so the file reads as ordinary text.
std::string Cp437ToFileText(std::string_view bytes);

// The files handed to the user's own editor. Each CP437 line becomes a line of the UTF-8
// file with every byte as its glyph, bytes 1-31 included (byte 0 as a blank), so a control
// byte inside quoted packet text can never break a line or reach the editor's terminal;
// the lines end with a real line end.
std::string EditorFileText(const std::vector<std::string>& lines);
// The lines of an edited file back in CP437: characters with a CP437 form become their
// bytes (the glyphs of bytes 1-31 the same bytes again), others their closest ASCII form
// as DecodeEditedFile gives it, else "?". Lines end at
// LF, a CR before it is dropped, and a leading byte-order mark is passed over. Content
// that is not valid UTF-8 is taken as CP437 already, split into lines the same way.
std::vector<std::string> EditorFileLines(std::string_view content);

// The lines of an edited file in the form a packet carries, and how many characters had
// to be replaced on the way. Each line is decoded on its own: a line that is valid UTF-8
// is read as UTF-8, any other as CP437 already, so one stray byte does not turn the rest
// of the file into something else. A character without a CP437 form becomes its closest
// ASCII form (a letter without its accent, typographic quotes and dashes plain ones,
// "EUR" for the euro sign), else "?"; byte 227, which ends a line in a packet, becomes
// the look-alike "n", and byte 0 a blank. Lines end at LF, a CR before it is dropped, and
// a leading byte-order mark is passed over.
struct EditedLines {
  std::vector<std::string> lines;
  int replaced = 0;  // characters replaced by a look-alike, an ASCII form or "?"
};
EditedLines DecodeEditedFile(std::string_view content);

// A UTF-8 text from a packet (a message flagged as UTF-8, or its fields) as CP437: a
// character with a CP437 form becomes its byte, another its closest ASCII form (as
// DecodeEditedFile gives it), else "?"; a byte that is no part of a valid sequence
// becomes "?" as well, so nothing of the text reaches the screen as raw bytes.
std::string Utf8ToCp437(std::string_view text);

// File-system names (directories above all) are the file system's bytes, UTF-8 as a rule.
// On the CP437 screen each character of a name stands as one byte: its CP437 byte when
// that byte reads back as the same character, otherwise "?" (a character CP437 lacks, a
// control character, a byte that is no UTF-8). The screen form is for showing and editing
// only; NameFromScreen takes an edit of it back to bytes without losing any.
std::string NameForScreen(std::string_view name);
// The name whose screen form was edited into edited: the characters at the start and at
// the end that the edit left standing keep their own bytes, including those shown as "?";
// the CP437 bytes in between (what was typed) become UTF-8. An unchanged screen form gives
// the name back as it was.
std::string NameFromScreen(std::string_view name, std::string_view edited);

// Decodes one UTF-8 sequence from the front of text. Returns the code point and the
// number of bytes used, or nothing when the bytes are not a complete valid sequence.
struct Utf8Char {
  char32_t cp;
  std::size_t length;
};
std::optional<Utf8Char> DecodeUtf8(std::string_view text);

}  // namespace talvo::platform
