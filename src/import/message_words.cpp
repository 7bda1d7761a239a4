/*
 * Derives what the word index keeps of a message: its file, its kept-list key, the sound words of
 * names, the MainHdr columns read back, a stamp hashed over them, and the step that adds one
 * message. IndexMessage stamps every row it is given, and IndexInStep hashes the row the table now
 * holds at the mark and compares it with the stored stamp. Both sides must therefore hash records
 * trimmed as AsStored trims them.
 */
#include "import/message_words.h"

#include <utility>

#include "core/searched_text.h"

namespace talvo::import {

std::string WordIndexPath(const config::Settings& settings) {
  return settings.BaseDir + settings.BaseName + ".WRD";
}

// Conference in the high 32 bits, message number's bits in the low 32; the unsigned cast keeps a
// negative mnum out of the conference half. Example: cnum 3, mnum 7 gives 3·2^32 + 7.
std::int64_t KeptKey(int cnum, std::int32_t mnum) {
  return (static_cast<std::int64_t>(cnum) << 32) | static_cast<std::uint32_t>(mnum);
}

std::string SoundWord(std::string_view name) {
  const std::string code = core::SoundCode(name);
  // An empty code gives an empty word, which IndexMessage leaves out.
  return code.empty() ? std::string() : platform::kOwnWordMark + code;
}

const std::vector<std::string>& IndexedColumns() {
  static const std::vector<std::string> columns = {"RECTYPE", "CNUM",  "MNUM", "DATETIME", "MTO",
                                                   "MFROM",   "MSUBJ", "MPTR", "MLEN"};
  return columns;
}

// Column positions follow IndexedColumns' order, so the two change together.
base::MainHdrRecord IndexedRecord(const platform::TableScan& scan) {
  base::MainHdrRecord m;
  m.RECTYPE = static_cast<std::int16_t>(scan.Int(0));
  m.CNUM = static_cast<std::int16_t>(scan.Int(1));
  m.MNUM = scan.Int(2);
  m.DATETIME = scan.Int(3);
  m.MTO = std::string(scan.Text(4));
  m.MFROM = std::string(scan.Text(5));
  m.MSUBJ = std::string(scan.Text(6));
  m.MPTR = scan.Int(7);
  m.MLEN = scan.Int(8);
  return m;
}

std::int64_t RowStamp(const base::MainHdrRecord& m) {
  // An FNV-1a hash: each number as eight bytes, lowest first, then the three texts.
  std::uint64_t hash = 14695981039346656037ULL;
  const auto mix = [&](std::string_view bytes) {
    for (const char c : bytes) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 1099511628211ULL;
    }
    // A 0xFF after each text keeps field boundaries in the hash, so "ab","c" and "a","bc" stamp
    // differently.
    hash ^= 0xFF;
    hash *= 1099511628211ULL;
  };
  for (const std::int64_t n :
       {std::int64_t{m.RECTYPE}, std::int64_t{m.CNUM}, std::int64_t{m.MNUM},
        std::int64_t{m.DATETIME}, std::int64_t{m.MPTR}, std::int64_t{m.MLEN}}) {
    auto bits = static_cast<std::uint64_t>(n);
    for (int i = 0; i < 8; ++i, bits >>= 8) {
      hash ^= bits & 0xFF;
      hash *= 1099511628211ULL;
    }
  }
  mix(m.MTO);
  mix(m.MFROM);
  mix(m.MSUBJ);
  return static_cast<std::int64_t>(hash);
}

base::MainHdrRecord AsStored(base::MainHdrRecord message) {
  for (std::string* text : {&message.MTO, &message.MFROM, &message.MSUBJ}) {
    // Cut to the width first, then blanks dropped, so a cut ending in blanks loses them too.
    if (text->size() > static_cast<std::size_t>(base::kNameWidth)) text->resize(base::kNameWidth);
    while (!text->empty() && text->back() == ' ') text->pop_back();
  }
  return message;
}

Result<bool> IndexMessage(platform::WordIndex& words, std::int64_t row,
                          const base::MainHdrRecord& message, const base::WholeFields& fields,
                          std::string_view text) {
  bool added = false;
  // Replies get no document and no kept entry, and added stays false.
  if (message.CNUM != base::kRepliesConference) {
    std::vector<std::string> own;
    for (const std::string* name : {&fields.from, &fields.to}) {
      std::string sound = SoundWord(*name);
      if (!sound.empty()) own.push_back(std::move(sound));
    }
    std::string all;
    // The 3 counts the blanks between the four parts.
    all.reserve(fields.subject.size() + fields.from.size() + fields.to.size() + text.size() + 3);
    all.append(fields.subject).append(1, ' ').append(fields.from).append(1, ' ');
    all.append(fields.to).append(1, ' ').append(text);
    TALVO_TRY(words.Add(row, all, own));
    added = true;
    if (message.RECTYPE == base::kPollMessage) {
      TALVO_TRY(words.AddKept(KeptKey(message.CNUM, message.MNUM)));
    }
  }
  // Every row is stamped, so the row at the mark can be checked whatever its conference.
  TALVO_TRY(words.SetStamp(row, RowStamp(message)));
  return added;
}

Result<std::optional<std::int64_t>> IndexInStep(platform::WordIndex& words,
                                                platform::TablesFile& tables) {
  using Top = std::optional<std::int64_t>;
  const std::int64_t mark = TALVO_TRY(words.Number(kIndexMarkNumber));
  const std::int64_t docs = TALVO_TRY(words.Number(kIndexDocsNumber));
  const std::int64_t live = TALVO_TRY(tables.CountRecords(base::kMainHdr));
  if (TooManyGone(docs, live)) return Top{};
  // Any row above the mark means the index is behind.
  if (TALVO_TRY(tables.CountRecords(base::kMainHdr, {mark + 1})) > 0) return Top{};
  // An empty index over an empty table is in step at 0.
  if (mark == 0) return Top{0};
  // The row at the mark gone, the next rows would take its id and those below it.
  auto scan = TALVO_TRY(tables.ScanRowIds(base::kMainHdr, {mark}, IndexedColumns()));
  if (!TALVO_TRY(scan.Next())) return Top{};
  const auto stamp = TALVO_TRY(words.Stamp(mark));
  // A missing or different stamp means the row at the mark is not the one indexed.
  if (!stamp || *stamp != RowStamp(IndexedRecord(scan))) return Top{};
  return Top{mark};
}

}  // namespace talvo::import
