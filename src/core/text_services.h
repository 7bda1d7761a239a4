// Text services shared by the reader, the printer and the reply editor: preparing a stored
// message text for display, telling quoted or decorative lines from plain ones, and a few
// small utilities (month names, day counts, free disk space, option bits).
// Texts are CP437 bytes held in std::string and changed in place.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace talvo::core {

class StringsFile;

// How the text store a text comes from keeps its texts: compressed stores replace common
// words and runs of one character by codes; plain stores (and packet texts read in place)
// hold the text as the board sent it.
enum class TextForm { Plain, Compressed };

// Makes a stored text ready to show: undoes the compression (or blanks the codes a plain
// store cannot hold), turns board colour codes and "@CLS@" into escape sequences for the
// ANSI renderer, and expands TABs.
void PrepareMessageText(std::string& text, TextForm form);

// Expands the runs of a compressed text: the byte 31, a character c and a count byte k
// stand for k + 5 copies of c. A byte 31 with fewer than two bytes after it is left as it
// stands. Returns the number of characters added.
int ExpandRuns(std::string& text);

// Replaces old by replacement until old no longer occurs (an occurrence the replacement
// creates is replaced too). An empty old does nothing; a replacement that contains old
// replaces each occurrence once instead of looping.
void ReplaceAll(std::string& text, std::string_view old, std::string_view replacement);

// The prepared text of entry i of a positions list: it starts at the 1-based byte
// position positions[i - 1] of the file and is positions[i] - positions[i - 1] - trailer
// bytes long. An index outside the list, a length of 0 or less, or a start before the
// file gives an empty text. When the file ends early, the bytes it holds are used.
std::string ReadMessageText(std::istream& file, const std::vector<std::int32_t>& positions,
                            int trailer, int i, TextForm form);

// 1 when a line (callers pass its first 10 characters) reads as plain text, 0 when it is
// a quote or line art; previous is the verdict on the line before (1 or 0).
int IsPlainLine(int previous, std::string_view line);

// The three-letter name of month m (1-12) from strings-file entry 295; empty for a month
// outside 1-12.
std::string MonthName(const StringsFile& strings, int m);

// QuotePrefix: the prefix of quoted lines for an author, as a reply and the quote file of
// a printout put it: the first letters of the first two words (of the first word twice
// when there is one), then "\xB4 " ("┤ ") with box quotes, else "> ".
std::string QuotePrefix(std::string_view author, bool boxQuotes);

// Days of the year before the first day of month m (1-12), leap years ignored; 0 for a
// month outside 1-12.
int DaysBeforeMonth(int m);

// Free bytes on the file system that holds a directory, as a 64-bit figure (volumes are
// far beyond the 2 GB a 32-bit count could show); 0 when the path does not exist.
std::uint64_t FreeDiskSpace(const std::string& path);

// True when bit n (0-31) of an option set is on; false for any other n.
bool TestOption(int n, std::uint32_t set);

}  // namespace talvo::core
