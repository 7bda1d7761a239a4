// The pickers several commands share: a file of a directory or one line of a text file,
// both built on the toolkit's pick list; and the two small
// file helpers behind them (splitting a file specification, a file's date as text).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ui.h"

namespace talvo::core {

class StringsFile;

// Joins directory + name and splits the result again: directory becomes everything up to
// and including the last "/" (or, without one, the last ":"), with "/" added when it is
// not empty and lacks it; name becomes the rest in 8.3 form (the part before the first
// "." cut to 8 characters, then "." and the first three characters after it; without a
// ".", the first 8 characters). True when directory + name then matches a file
// (wildcards allowed).
bool SplitFileSpec(std::string& directory, std::string& name);

// The date and time a file was last written, 19 characters: "05-Mar-2024  9:05am" (the
// hour on 12-hour clock, padded with a blank below 10; midnight is 12am, noon 12pm).
// Month names come from the strings file. Empty when the file cannot be read.
std::string FileDateText(const StringsFile& strings, const std::string& path);

// One line of a file list: the name cut or padded to 13 columns, FileDateText of
// directory + name, and the length in bytes with a leading blank right-aligned in 8.
std::string FileListingLine(const StringsFile& strings, const std::string& directory,
                            const std::string& name);

// The name an entry of a list stands for. Listing lines cut names to 13 columns, so the
// chosen line is looked up among the lines as they were drawn rather than read back.
std::optional<std::string> NameOfChoice(const std::string& choice,
                                        const std::vector<std::string>& lines,
                                        const std::vector<std::string>& names);

// Whether the side keys of a centred list (Left, Right, "<", ",", ">", ".") may edit the
// entry of the top row as in the plain pick list, or only sound the error tune.
enum class PickEdit { Off, On };

// The toolkit's pick list drawn in the middle of the screen: width grows to the title's
// length + 3, and the frame moves to column (80 − width) div 2. What it gives is what the
// plain list gives: nothing after Esc.
[[nodiscard]] std::optional<std::string> CentredPickList(Ui& ui, std::string_view title, int count,
                                                         std::vector<std::string>& entries,
                                                         int width, PickEdit edit,
                                                         std::string_view marking);

// What the file picker chose. A path typed over an entry may name another directory,
// which then replaces the one the picker was given.
struct PickedFile {
  std::string directory;
  std::string name;  // name and extension, "BLT*.*" for the bulletin entry, or empty
};

// Lets the user choose one of the files of directory that match pattern (a pattern with
// a directory part of its own adds to the directory). The files are listed sorted, one
// listing line each, with a blank entry (or "BLT*.*" for a bulletin pattern) at the end;
// entries beginning with marking stand out. Empty name when the pattern is empty,
// nothing matches or the blank entry is chosen; nothing at all when the list is left
// with Esc.
[[nodiscard]] std::optional<PickedFile> FilePicker(Ui& ui, std::string directory,
                                                   std::string pattern, std::string_view marking);

// Lets the user choose a file matching pattern (an empty directory part means baseDir)
// and then one of its non-blank lines, trimmed, as CP437 text. With a width above 0 the
// list starts with a blank line, and choosing it brings back the file list; width 0
// means 70 columns without that line. Empty when nothing matches, when the chosen file is
// missing (after a message box) or empty, or when the blank entry of the file list is
// chosen; nothing at all after Esc in either list.
[[nodiscard]] std::optional<std::string> LinePicker(Ui& ui, const std::string& baseDir,
                                                    std::string pattern, int width);

}  // namespace talvo::core
