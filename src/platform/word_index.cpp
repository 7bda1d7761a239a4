// The word index file: plain SQLite tables of the documents' numbers by word (each list
// of a batch a run of growing numbers, kept as the distances between them in seven-bit
// groups or, when that is shorter, as a bit for each number of its range), the words
// seen, the owner's stamps (a block of rows to a table row) and numbers.
#include "platform/word_index.h"

#include <algorithm>
#include <array>
#include <bit>
#include <filesystem>
#include <iterator>
#include <map>
#include <unordered_set>
#include <utility>

#include "platform/table_store.h"
#include "platform/table_store_sqlite.h"

namespace talvo::platform {

using namespace store_detail;  // NOLINT(google-build-using-namespace): the store's SQLite helpers

namespace {

// The layout of the file, in its user_version; a file of another is made afresh.
constexpr int kLayout = 3;

// The lists lie in the order they were written, a batch after the other, so that writing
// a batch adds pages at the end of the table instead of a row to nearly every page of it;
// they are found through the index by key.
constexpr const char* kListsIndex = "CREATE UNIQUE INDEX ListsByKey ON Lists(key, batch);";

constexpr const char* kSchema =
    "CREATE TABLE Lists (key INTEGER, batch INTEGER, docs BLOB);"
    "CREATE UNIQUE INDEX ListsByKey ON Lists(key, batch);"
    "CREATE TABLE Vocabulary (word TEXT PRIMARY KEY) WITHOUT ROWID;"
    "CREATE TABLE Stamps (block INTEGER PRIMARY KEY, stamps BLOB);"
    "CREATE TABLE KeptKeys (key INTEGER PRIMARY KEY);"
    "CREATE TABLE Numbers (name TEXT PRIMARY KEY, value INTEGER) WITHOUT ROWID;";

// The number of batches written since the lists were last joined.
constexpr std::string_view kBatchesNumber = "batches";
// Lists are joined once a word has more than this many.
constexpr std::int64_t kMostBatches = 64;
// The memory a batch gathers at most: its lists' bytes, what it keeps of each list and its
// table of keys. A document of a common word takes a byte or two, so a batch holds millions.
constexpr std::size_t kBatchBytes = std::size_t{10} << 20;
// The pieces a list's bytes are gathered in: the first this small, each next one twice the
// last up to the largest, after a head that links them.
constexpr std::uint32_t kFirstPiece = 8;
constexpr std::uint32_t kLargestPiece = 1024;
constexpr std::uint32_t kPieceHead = 8;  // the place of the next piece, and the bytes used
constexpr std::uint32_t kLongestVarint = 10;

// Each byte as it is kept in a word: letters in lower case, digits as they are, and 0 for
// a byte that separates words.
constexpr std::array<unsigned char, 256> kWordBytes = [] {
  std::array<unsigned char, 256> bytes{};
  for (std::size_t c = '0'; c <= '9'; ++c) bytes[c] = static_cast<unsigned char>(c);
  for (std::size_t c = 'a'; c <= 'z'; ++c) {
    bytes[c] = static_cast<unsigned char>(c);
    bytes[c - 'a' + 'A'] = static_cast<unsigned char>(c);
  }
  return bytes;
}();

unsigned char WordByte(char c) {
  return kWordBytes[static_cast<unsigned char>(c)];
}

constexpr std::uint64_t kHashStart = 14695981039346656037ULL;
constexpr std::uint64_t kHashFactor = 1099511628211ULL;

// Stamps are kept this many to a row of their table, each in eight bytes (0: none).
constexpr int kStampsPerBlockShift = 8;
constexpr std::int64_t kStampsPerBlock = std::int64_t{1} << kStampsPerBlockShift;
constexpr std::size_t kStampBlockBytes = kStampsPerBlock * 8;

// A list is kept as the distances between its numbers (tag kGaps) or, when that is longer,
// as its first number and a bit for each number from there on (tag kBits).
constexpr unsigned char kGaps = 0;
constexpr unsigned char kBits = 1;

void PutVarint(std::string& bytes, std::uint64_t value) {
  while (value >= 0x80) {
    bytes.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  bytes.push_back(static_cast<char>(value));
}

// Appends the numbers of a run of distances in seven-bit groups.
bool DecodeGaps(const unsigned char* bytes, std::size_t size, std::vector<std::int64_t>& docs) {
  std::int64_t doc = 0;
  std::size_t i = 0;
  while (i < size) {
    std::uint64_t delta = 0;
    int shift = 0;
    for (;;) {
      if (i >= size || shift > 63) return false;
      const unsigned char b = bytes[i++];
      delta |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) break;
      shift += 7;
    }
    doc += static_cast<std::int64_t>(delta);
    docs.push_back(doc);
  }
  return true;
}

// The bytes a list from first to last takes as bits: its tag, its first number (at most
// ten bytes) and a bit for each number.
std::size_t BitsSize(std::int64_t first, std::int64_t last) {
  return 1 + 10 + static_cast<std::size_t>(last - first) / 8 + 1;
}

// Writes a list of growing numbers as bits.
void PutBits(std::string& bytes, const std::vector<std::int64_t>& docs) {
  bytes.push_back(static_cast<char>(kBits));
  if (docs.empty()) return;
  const std::int64_t first = docs.front();
  PutVarint(bytes, static_cast<std::uint64_t>(first));
  const std::size_t from = bytes.size();
  bytes.append(static_cast<std::size_t>(docs.back() - first) / 8 + 1, '\0');
  for (const std::int64_t doc : docs) {
    const auto bit = static_cast<std::size_t>(doc - first);
    bytes[from + bit / 8] = static_cast<char>(bytes[from + bit / 8] | (1 << (bit % 8)));
  }
}

// Appends the numbers of a list as written by PutList.
bool DecodeList(const unsigned char* bytes, std::size_t size, std::vector<std::int64_t>& docs) {
  if (size == 0) return false;
  if (bytes[0] == kGaps) return DecodeGaps(bytes + 1, size - 1, docs);
  if (bytes[0] != kBits) return false;
  std::size_t i = 1;
  std::uint64_t first = 0;
  for (int shift = 0;; shift += 7) {
    if (i >= size || shift > 63) return size == 1;
    const unsigned char b = bytes[i++];
    first |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) break;
  }
  for (std::size_t at = i; at < size; ++at) {
    for (unsigned bits = bytes[at]; bits != 0; bits &= bits - 1) {
      const auto bit = static_cast<std::int64_t>(std::countr_zero(bits));
      docs.push_back(static_cast<std::int64_t>(first) + static_cast<std::int64_t>(at - i) * 8 +
                     bit);
    }
  }
  return true;
}

void SortUnique(std::vector<std::int64_t>& docs) {
  if (!std::is_sorted(docs.begin(), docs.end())) std::sort(docs.begin(), docs.end());
  docs.erase(std::unique(docs.begin(), docs.end()), docs.end());
}

// Writes a list of growing numbers in whichever form is shorter.
void PutList(std::string& bytes, const std::vector<std::int64_t>& docs) {
  std::string gaps(1, static_cast<char>(kGaps));
  std::int64_t last = 0;
  for (const std::int64_t doc : docs) {
    PutVarint(gaps, static_cast<std::uint64_t>(doc - last));
    last = doc;
  }
  if (!docs.empty() && BitsSize(docs.front(), docs.back()) < gaps.size()) {
    PutBits(bytes, docs);
  } else {
    bytes += gaps;
  }
}

}  // namespace

std::vector<std::string> WordsOf(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && WordByte(text[i]) == 0) ++i;
    std::string word;
    for (; i < text.size() && WordByte(text[i]) != 0; ++i) {
      word.push_back(static_cast<char>(WordByte(text[i])));
    }
    if (!word.empty()) words.push_back(std::move(word));
  }
  return words;
}

std::uint64_t Mixed(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBULL;
  x ^= x >> 31;
  return x;
}

std::uint64_t WordKey(std::string_view word) {
  std::uint64_t hash = kHashStart;
  for (const char c : word) {
    hash ^= static_cast<unsigned char>(c);
    hash *= kHashFactor;
  }
  return Mixed(hash);
}

std::uint64_t PairKey(std::uint64_t first, std::uint64_t second) {
  return Mixed(first * 0x9E3779B97F4A7C15ULL + second + 0x632BE59BD9B4E019ULL);
}

struct WordIndex::State {
  sqlite3* db = nullptr;
  std::string path;
  Stmt addList;
  Stmt addWord;
  Stmt setStamp;
  Stmt getStamp;
  Stmt getLists;
  Stmt putStamps;
  Stmt getStamps;
  // Blocks of stamps changed since the last commit, by block number.
  std::map<std::int64_t, std::string> changedStamps;
  // The last block of stamps read from the file (empty: none).
  std::optional<std::pair<std::int64_t, std::string>> readStamps;
  // The keys of every word of the vocabulary, read when the first document is added: a
  // new word is written once, however many documents hold it.
  std::optional<std::unordered_set<std::uint64_t>> known;
  std::vector<std::string> newWords;
  // The batch's lists by key, in a table of open addressing: a document takes a look-up
  // per word and per pair, and a table of nodes spent most of the indexing in cache
  // misses. A slot holds a key, where its list's next bytes go and the place of the rest
  // of the list plus one (0: empty): adding a document to a list touches the slot and the
  // bytes written, nothing else.
  struct Slot {
    std::uint64_t key = 0;
    // The last document added to the list, here so that a word a document repeats costs
    // nothing more.
    std::int64_t last = -1;
    std::uint32_t write = 0;  // where the list's next byte goes in pieces
    std::uint32_t end = 0;    // the end of its last piece
    std::uint32_t list = 0;
  };
  std::vector<Slot> slots = std::vector<Slot>(1 << 12);
  // A list of the batch: its documents as they will be written (the distances between
  // them in seven-bit groups), gathered in a chain of pieces of the batch's bytes as they
  // come, so that writing it is a copy: no sorting, and a byte or two a document. What
  // its slot does not hold, needed only when a piece is added and when it is written.
  struct List {
    std::uint32_t head = 0;  // its first piece
    std::uint32_t tail = 0;  // its last piece
    std::uint32_t room = 0;  // bytes the last piece holds
    std::int64_t first = 0;  // its first document
  };
  std::vector<List> lists;
  std::vector<unsigned char> pieces;
  std::size_t batchBytes = kBatchBytes;
  std::int64_t lastDoc = 0;
  // Pages were freed: the commit hands them back.
  bool shrink = false;

  bool Empty() const { return lists.empty(); }

  std::size_t BatchBytes() const {
    return pieces.size() + lists.size() * sizeof(List) + slots.size() * sizeof(Slot);
  }

  void ClearPending() {
    std::fill(slots.begin(), slots.end(), Slot{});
    lists.clear();
    pieces.clear();
  }

  // The batch's slot of the key; fresh says it was made now. Most look-ups find their key
  // in its first slot, and take no more than that.
  Slot& SlotOf(std::uint64_t key, bool& fresh) {
    // Keys are hashes already: their low bits spread well.
    Slot& first = slots[key & (slots.size() - 1)];
    if (first.key == key && first.list != 0) {
      fresh = false;
      return first;
    }
    return Probe(key, fresh);
  }

  [[gnu::noinline]] Slot& Probe(std::uint64_t key, bool& fresh) {
    if ((lists.size() + 1) * 2 > slots.size()) Grow();
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = key & mask;; i = (i + 1) & mask) {
      Slot& slot = slots[i];
      if (slot.list == 0) {
        slot.key = key;
        lists.emplace_back();
        slot.list = static_cast<std::uint32_t>(lists.size());
        fresh = true;
        return slot;
      }
      if (slot.key == key) {
        fresh = false;
        return slot;
      }
    }
  }

  void Grow() {
    std::vector<Slot> old = std::move(slots);
    slots.assign(old.size() * 2, Slot{});
    const std::size_t mask = slots.size() - 1;
    for (const Slot& slot : old) {
      if (slot.list == 0) continue;
      std::size_t i = slot.key & mask;
      while (slots[i].list != 0) i = (i + 1) & mask;
      slots[i] = slot;
    }
  }

  static void PutU32(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i, value >>= 8) at[i] = static_cast<unsigned char>(value & 0xFF);
  }
  static std::uint32_t GetU32(const unsigned char* at) {
    std::uint32_t value = 0;
    for (int i = 4; i-- > 0;) value = value << 8 | at[i];
    return value;
  }

  // A new last piece for the slot's list, twice as large as the one before.
  void NewPiece(Slot& slot) {
    List& list = lists[slot.list - 1];
    const std::uint32_t room =
        list.room == 0 ? kFirstPiece : std::min(list.room * 2, kLargestPiece);
    const auto at = static_cast<std::uint32_t>(pieces.size());
    pieces.resize(pieces.size() + kPieceHead + room);
    PutU32(&pieces[at], 0);
    if (list.room == 0) {
      list.head = at;
    } else {
      PutU32(&pieces[list.tail], at);
      PutU32(&pieces[list.tail + 4], slot.write - (list.tail + kPieceHead));
    }
    list.tail = at;
    list.room = room;
    slot.write = at + kPieceHead;
    slot.end = slot.write + room;
  }

  // The slot's list's bytes in one run: the distances between its documents.
  void GatherBytes(const Slot& slot, std::string& out) const {
    const List& list = lists[slot.list - 1];
    std::uint32_t at = list.head;
    for (;;) {
      const std::uint32_t next = GetU32(&pieces[at]);
      const std::uint32_t used =
          at == list.tail ? slot.write - (at + kPieceHead) : GetU32(&pieces[at + 4]);
      const auto* begin = reinterpret_cast<const char*>(&pieces[at + kPieceHead]);
      out.append(begin, used);
      if (at == list.tail) return;
      at = next;
    }
  }

  ~State() {
    if (db == nullptr) return;
    if (!sqlite3_get_autocommit(db)) (void)Exec(db, "COMMIT");
    addList.reset();
    addWord.reset();
    setStamp.reset();
    getStamp.reset();
    getLists.reset();
    putStamps.reset();
    getStamps.reset();
    sqlite3_close_v2(db);
  }

  Status Begin() {
    if (!sqlite3_get_autocommit(db)) return Ok{};
    return Exec(db, "BEGIN IMMEDIATE");
  }

  Result<sqlite3_stmt*> Ready(Stmt& stmt, const char* sql) {
    if (!stmt) stmt = TALVO_TRY(Prepare(db, sql));
    return stmt.get();
  }

  Status Run(sqlite3_stmt* s) {
    ResetOnExit reset(s);
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) return SqliteError(db, rc);
    return Ok{};
  }

  Result<std::int64_t> Number(std::string_view name) {
    auto stmt = TALVO_TRY(Prepare(db, "SELECT value FROM Numbers WHERE name = ?1"));
    sqlite3_bind_text(stmt.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE) return std::int64_t{0};
    if (rc != SQLITE_ROW) return SqliteError(db, rc);
    return sqlite3_column_int64(stmt.get(), 0);
  }

  Status SetNumber(std::string_view name, std::int64_t value) {
    TALVO_TRY(Begin());
    auto stmt =
        TALVO_TRY(Prepare(db, "INSERT OR REPLACE INTO Numbers(name, value) VALUES(?1, ?2)"));
    sqlite3_bind_text(stmt.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    sqlite3_bind_int64(stmt.get(), 2, value);
    return Run(stmt.get());
  }

  Status LoadKnown() {
    if (known) return Ok{};
    auto words = TALVO_TRY(Vocabulary());
    known.emplace();
    for (const std::string& word : words) known->insert(WordKey(word));
    return Ok{};
  }

  Result<std::vector<std::string>> Vocabulary() {
    auto stmt = TALVO_TRY(Prepare(db, "SELECT word FROM Vocabulary"));
    std::vector<std::string> words;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
      words.emplace_back(text == nullptr ? "" : text,
                         static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 0)));
    }
    if (rc != SQLITE_DONE) return SqliteError(db, rc);
    return words;
  }

  // Notes that the document holds a word of its text (as it stands there, in either
  // case): a word new to the vocabulary is kept for it.
  void HoldWord(std::uint64_t key, std::string_view word, std::int64_t doc) {
    bool fresh = false;
    Slot& slot = SlotOf(key, fresh);
    // The vocabulary is asked once a batch for each word.
    if (fresh && known->insert(key).second) {
      std::string& kept = newWords.emplace_back(word);
      for (char& c : kept) c = static_cast<char>(WordByte(c));
    }
    Append(slot, doc);
  }

  // Notes that the document holds the key (once however often it is given).
  void Hold(std::uint64_t key, std::int64_t doc) {
    bool fresh = false;
    Append(SlotOf(key, fresh), doc);
  }

  void Append(Slot& slot, std::int64_t doc) {
    if (slot.last == doc) return;
    // The first document is its distance from 0.
    auto value = static_cast<std::uint64_t>(slot.last < 0 ? doc : doc - slot.last);
    if (slot.last < 0) lists[slot.list - 1].first = doc;
    slot.last = doc;
    if (slot.end - slot.write < kLongestVarint) NewPiece(slot);
    unsigned char* out = &pieces[slot.write];
    std::uint32_t written = 0;
    while (value >= 0x80) {
      out[written++] = static_cast<unsigned char>((value & 0x7F) | 0x80);
      value >>= 7;
    }
    out[written++] = static_cast<unsigned char>(value);
    slot.write += written;
  }

  // The stamps of a block, as the file and the changes since the commit hold them.
  Result<std::string*> StampBlock(std::int64_t block) {
    if (auto changed = changedStamps.find(block); changed != changedStamps.end()) {
      return &changed->second;
    }
    if (readStamps && readStamps->first == block) return &readStamps->second;
    sqlite3_stmt* get = TALVO_TRY(Ready(getStamps, "SELECT stamps FROM Stamps WHERE block = ?1"));
    ResetOnExit reset(get);
    sqlite3_bind_int64(get, 1, block);
    std::string stamps(kStampBlockBytes, '\0');
    const int rc = sqlite3_step(get);
    if (rc == SQLITE_ROW) {
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(get, 0));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(get, 0));
      if (bytes != nullptr) std::copy_n(bytes, std::min(size, stamps.size()), stamps.begin());
    } else if (rc != SQLITE_DONE) {
      return SqliteError(db, rc);
    }
    readStamps.emplace(block, std::move(stamps));
    return &readStamps->second;
  }

  Status SetStamp(std::int64_t row, std::int64_t stamp) {
    const std::int64_t block = row >> kStampsPerBlockShift;
    if (changedStamps.find(block) == changedStamps.end()) {
      std::string* stamps = TALVO_TRY(StampBlock(block));
      changedStamps.emplace(block, *stamps);
    }
    std::string& stamps = changedStamps[block];
    const auto at = static_cast<std::size_t>(row & (kStampsPerBlock - 1)) * 8;
    auto value = static_cast<std::uint64_t>(stamp);
    for (std::size_t i = 0; i < 8; ++i, value >>= 8) {
      stamps[at + i] = static_cast<char>(value & 0xFF);
    }
    return Ok{};
  }

  Result<std::optional<std::int64_t>> Stamp(std::int64_t row) {
    const std::string* stamps = TALVO_TRY(StampBlock(row >> kStampsPerBlockShift));
    const auto at = static_cast<std::size_t>(row & (kStampsPerBlock - 1)) * 8;
    std::uint64_t value = 0;
    for (std::size_t i = 8; i-- > 0;) {
      value = value << 8 | static_cast<unsigned char>((*stamps)[at + i]);
    }
    if (value == 0) return std::optional<std::int64_t>{};
    return std::optional<std::int64_t>(static_cast<std::int64_t>(value));
  }

  Status FlushStamps() {
    if (changedStamps.empty()) return Ok{};
    TALVO_TRY(Begin());
    sqlite3_stmt* put =
        TALVO_TRY(Ready(putStamps, "INSERT OR REPLACE INTO Stamps(block, stamps) VALUES(?1, ?2)"));
    for (const auto& [block, stamps] : changedStamps) {
      sqlite3_bind_int64(put, 1, block);
      sqlite3_bind_blob(put, 2, stamps.data(), static_cast<int>(stamps.size()), SQLITE_STATIC);
      TALVO_TRY(Run(put));
    }
    changedStamps.clear();
    readStamps.reset();
    return Ok{};
  }

  // Writes the batch gathered in memory: a list per word, and the words not seen before.
  Status Flush() {
    if (Empty()) return Ok{};
    TALVO_TRY(Begin());
    const std::int64_t batch = TALVO_TRY(Number(kBatchesNumber)) + 1;
    sqlite3_stmt* list = TALVO_TRY(
        Ready(addList, "INSERT OR REPLACE INTO Lists(key, batch, docs) VALUES(?1, ?2, ?3)"));
    sqlite3_stmt* word =
        TALVO_TRY(Ready(addWord, "INSERT OR IGNORE INTO Vocabulary(word) VALUES(?1)"));
    std::string bytes;
    std::vector<std::int64_t> numbers;
    for (const Slot& slot : slots) {
      if (slot.list == 0) continue;
      bytes.assign(1, static_cast<char>(kGaps));
      GatherBytes(slot, bytes);
      // A list of most of its range is shorter as bits.
      if (BitsSize(lists[slot.list - 1].first, slot.last) < bytes.size()) {
        numbers.clear();
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        if (!DecodeGaps(data + 1, bytes.size() - 1, numbers)) {
          return StoreError(kStoreNeedsRepair, path + ": a list gathered wrong");
        }
        bytes.clear();
        PutBits(bytes, numbers);
      }
      sqlite3_bind_int64(list, 1, static_cast<std::int64_t>(slot.key));
      sqlite3_bind_int64(list, 2, batch);
      sqlite3_bind_blob(list, 3, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
      TALVO_TRY(Run(list));
    }
    for (const std::string& text : newWords) {
      sqlite3_bind_text(word, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
      TALVO_TRY(Run(word));
    }
    ClearPending();
    newWords.clear();
    return SetNumber(kBatchesNumber, batch);
  }
};

namespace {

// Opens an index file that is there and of this layout, or makes a new one where there is
// none; anything else is an error the caller answers by making it afresh.
Result<sqlite3*> OpenLayout(const std::string& path) {
  sqlite3* db = TALVO_TRY(OpenDatabase(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
  const auto fail = [&](Error error) -> Result<sqlite3*> {
    sqlite3_close_v2(db);
    return error;
  };
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, 2000);
  // Pages a rebuilding or a joining of lists frees go back to the file system. Said before
  // anything else: a new file takes it only while nothing is written in it, and the
  // switch to the write-ahead log below writes its first page.
  if (Status s = Exec(db, "PRAGMA auto_vacuum=INCREMENTAL"); !s) return fail(s.error());
  // Written without waiting for the disk: the write-ahead log keeps the file whole after
  // a crash of the program, and a crash of the system costs at most a rebuilding.
  auto mode = QueryText(db, "PRAGMA journal_mode=WAL");
  if (!mode) return fail(mode.error());
  if (Status s = Exec(db, "PRAGMA synchronous=NORMAL"); !s) return fail(s.error());
  if (Status s = Exec(db, "PRAGMA cache_size=-8192"); !s) return fail(s.error());
  auto version = QueryText(db, "PRAGMA user_version");
  if (!version) return fail(version.error());
  if (*version == std::to_string(kLayout)) {
    // A file that cannot answer this is damaged.
    if (auto probe = QueryText(db, "SELECT count(*) FROM Numbers"); !probe) {
      return fail(probe.error());
    }
    return db;
  }
  auto objects = QueryText(db, "SELECT count(*) FROM sqlite_master");
  if (!objects) return fail(objects.error());
  if (*objects != "0") return fail(StoreError(kStoreForeignSchema, path));
  if (Status s = Exec(db, std::string("BEGIN;") + kSchema +
                              "PRAGMA user_version=" + std::to_string(kLayout) + ";COMMIT;");
      !s) {
    return fail(s.error());
  }
  return db;
}

}  // namespace

WordIndex::WordIndex(std::unique_ptr<State> state) : state_(std::move(state)) {}
WordIndex::WordIndex(WordIndex&&) noexcept = default;
WordIndex& WordIndex::operator=(WordIndex&&) noexcept = default;
WordIndex::~WordIndex() {
  if (state_) (void)Commit();
}

Result<WordIndex> WordIndex::Open(const std::string& path) {
  auto db = OpenLayout(path);
  if (!db) {
    RemoveWithCompanions(path);
    db = OpenLayout(path);
    if (!db) return db.error();
  }
  auto state = std::make_unique<State>();
  state->db = *db;
  state->path = path;
  return WordIndex(std::move(state));
}

Status WordIndex::Clear() {
  State& s = *state_;
  TALVO_TRY(s.Begin());
  TALVO_TRY(Exec(s.db,
                 "DELETE FROM Lists; DELETE FROM Vocabulary; DELETE FROM Stamps;"
                 "DELETE FROM KeptKeys; DELETE FROM Numbers;"));
  s.ClearPending();
  s.newWords.clear();
  s.changedStamps.clear();
  s.readStamps.reset();
  s.known.emplace();
  s.lastDoc = 0;
  s.shrink = true;
  return Ok{};
}

Status WordIndex::Add(std::int64_t doc, std::string_view text,
                      const std::vector<std::string>& own) {
  State& s = *state_;
  TALVO_TRY(s.LoadKnown());
  // A list holds growing numbers: a document below the batch's last starts a new batch.
  // So does one after the batch has taken enough memory.
  if (!s.Empty() && (doc <= s.lastDoc || s.BatchBytes() >= s.batchBytes)) TALVO_TRY(s.Flush());
  if (s.Empty() && s.pieces.capacity() == 0) s.pieces.reserve(s.batchBytes + (s.batchBytes >> 3));
  s.lastDoc = doc;
  // Each word is hashed as it is read, its bytes in lower case: WordKey of the word.
  std::optional<std::uint64_t> previous;
  const std::size_t size = text.size();
  std::size_t i = 0;
  for (;;) {
    while (i < size && WordByte(text[i]) == 0) ++i;
    if (i == size) break;
    const std::size_t start = i;
    std::uint64_t hash = kHashStart;
    for (unsigned char c = 0; i < size && (c = WordByte(text[i])) != 0; ++i) {
      hash ^= c;
      hash *= kHashFactor;
    }
    const std::uint64_t key = Mixed(hash);
    s.HoldWord(key, text.substr(start, i - start), doc);
    if (previous) s.Hold(PairKey(*previous, key), doc);
    previous = key;
  }
  for (const std::string& ownWord : own) s.Hold(WordKey(ownWord), doc);
  return Ok{};
}

Status WordIndex::LimitMemory(std::size_t batchBytes, std::int64_t pageKilobytes) {
  State& s = *state_;
  s.batchBytes = std::max<std::size_t>(batchBytes, 1);
  if (s.pieces.capacity() > s.batchBytes + (s.batchBytes >> 3)) {
    TALVO_TRY(s.Flush());
    s.pieces = {};
  }
  return Exec(s.db,
              "PRAGMA cache_size=-" + std::to_string(std::max<std::int64_t>(pageKilobytes, 64)));
}

std::size_t WordIndex::BatchBytes() const {
  return state_->BatchBytes();
}

Status WordIndex::SetStamp(std::int64_t row, std::int64_t stamp) {
  return state_->SetStamp(row, stamp);
}

Result<std::optional<std::int64_t>> WordIndex::Stamp(std::int64_t row) {
  return state_->Stamp(row);
}

Status WordIndex::AddKept(std::int64_t key) {
  TALVO_TRY(state_->Begin());
  return Exec(state_->db,
              "INSERT OR IGNORE INTO KeptKeys(key) VALUES(" + std::to_string(key) + ")");
}

Result<std::vector<std::int64_t>> WordIndex::Kept() {
  auto stmt = TALVO_TRY(Prepare(state_->db, "SELECT key FROM KeptKeys ORDER BY key"));
  std::vector<std::int64_t> keys;
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    keys.push_back(sqlite3_column_int64(stmt.get(), 0));
  }
  if (rc != SQLITE_DONE) return SqliteError(state_->db, rc);
  return keys;
}

Status WordIndex::SetNumber(std::string_view name, std::int64_t value) {
  return state_->SetNumber(name, value);
}

Result<std::int64_t> WordIndex::Number(std::string_view name) {
  return state_->Number(name);
}

Status WordIndex::Commit() {
  State& s = *state_;
  TALVO_TRY(s.Flush());
  TALVO_TRY(s.FlushStamps());
  if (!sqlite3_get_autocommit(s.db)) TALVO_TRY(Exec(s.db, "COMMIT"));
  if (s.shrink) {
    s.shrink = false;
    return Exec(s.db, "PRAGMA incremental_vacuum");
  }
  return Ok{};
}

Status WordIndex::Compact() {
  State& s = *state_;
  TALVO_TRY(Commit());
  if (TALVO_TRY(s.Number(kBatchesNumber)) <= kMostBatches) return Ok{};
  TALVO_TRY(s.Begin());
  s.addList.reset();
  TALVO_TRY(Exec(s.db,
                 "DROP TABLE IF EXISTS Joined;"
                 "CREATE TABLE Joined (key INTEGER, batch INTEGER, docs BLOB);"));
  {
    auto read = TALVO_TRY(Prepare(s.db, "SELECT key, docs FROM Lists ORDER BY key, batch"));
    auto write = TALVO_TRY(Prepare(s.db, "INSERT INTO Joined(key, batch, docs) VALUES(?1, 1, ?2)"));
    std::optional<std::int64_t> key;
    std::vector<std::int64_t> docs;
    const auto put = [&]() -> Status {
      if (!key || docs.empty()) return Ok{};
      SortUnique(docs);
      std::string bytes;
      PutList(bytes, docs);
      sqlite3_bind_int64(write.get(), 1, *key);
      sqlite3_bind_blob(write.get(), 2, bytes.data(), static_cast<int>(bytes.size()),
                        SQLITE_STATIC);
      docs.clear();
      return s.Run(write.get());
    };
    int rc;
    while ((rc = sqlite3_step(read.get())) == SQLITE_ROW) {
      const std::int64_t here = sqlite3_column_int64(read.get(), 0);
      if (here != key) {
        TALVO_TRY(put());
        key = here;
      }
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(read.get(), 1));
      if (!DecodeList(bytes, static_cast<std::size_t>(sqlite3_column_bytes(read.get(), 1)), docs)) {
        return StoreError(kStoreNeedsRepair, s.path + ": a damaged list");
      }
    }
    if (rc != SQLITE_DONE) return SqliteError(s.db, rc);
    TALVO_TRY(put());
  }
  s.getLists.reset();
  // The joined lists were written in the order of their keys: the index is made from them
  // in one pass.
  TALVO_TRY(Exec(
      s.db, std::string("DROP TABLE Lists; ALTER TABLE Joined RENAME TO Lists;") + kListsIndex));
  TALVO_TRY(s.SetNumber(kBatchesNumber, 1));
  s.shrink = true;
  return Commit();
}

Result<std::vector<std::string>> WordIndex::Words() {
  State& s = *state_;
  std::vector<std::string> words = TALVO_TRY(s.Vocabulary());
  words.insert(words.end(), s.newWords.begin(), s.newWords.end());
  return words;
}

Result<std::vector<std::int64_t>> WordIndex::Find(const WordQuery& query) {
  State& s = *state_;
  std::vector<std::int64_t> docs;
  switch (query.kind) {
    case WordQuery::Kind::Keys: {
      sqlite3_stmt* get =
          TALVO_TRY(s.Ready(s.getLists, "SELECT docs FROM Lists WHERE key = ?1 ORDER BY batch"));
      for (const std::uint64_t key : query.keys) {
        ResetOnExit reset(get);
        sqlite3_bind_int64(get, 1, static_cast<std::int64_t>(key));
        int rc;
        while ((rc = sqlite3_step(get)) == SQLITE_ROW) {
          const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(get, 0));
          if (!DecodeList(bytes, static_cast<std::size_t>(sqlite3_column_bytes(get, 0)), docs)) {
            return StoreError(kStoreNeedsRepair, s.path + ": a damaged list");
          }
        }
        if (rc != SQLITE_DONE) return SqliteError(s.db, rc);
      }
      SortUnique(docs);
      return docs;
    }
    case WordQuery::Kind::All: {
      bool first = true;
      for (const WordQuery& part : query.parts) {
        std::vector<std::int64_t> found = TALVO_TRY(Find(part));
        if (first) {
          docs = std::move(found);
          first = false;
        } else {
          std::vector<std::int64_t> both;
          std::set_intersection(docs.begin(), docs.end(), found.begin(), found.end(),
                                std::back_inserter(both));
          docs = std::move(both);
        }
        if (docs.empty()) break;
      }
      return docs;
    }
    case WordQuery::Kind::Any:
      for (const WordQuery& part : query.parts) {
        std::vector<std::int64_t> found = TALVO_TRY(Find(part));
        docs.insert(docs.end(), found.begin(), found.end());
      }
      SortUnique(docs);
      return docs;
  }
  return docs;
}

std::int64_t WordIndex::SizeOnDisk() const {
  std::int64_t size = 0;
  for (const char* suffix : {"", "-wal"}) {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(state_->path + suffix, ec);
    if (!ec) size += static_cast<std::int64_t>(bytes);
  }
  return size;
}

}  // namespace talvo::platform
