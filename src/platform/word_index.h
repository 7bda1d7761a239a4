// A file of the words of many documents, for finding the documents that hold given words
// without reading them: for every word the numbers of the documents that hold it (no
// copy of the documents), the list of every word it was given, and the numbers and rows
// its owner keeps beside them to know how far it got. The file can always be built again
// from the documents, so it is written without waiting for the disk and made afresh when
// it is damaged or of another layout.
//
// Documents are taken in as batches: the words of a batch are gathered in memory, a byte or
// two a document for each of its words, and written at the commit (or once the batch
// holds a few megabytes), one list per word (and per pair of words), so a document costs
// a look-up in memory per word and the file a row per word and batch. A document added again keeps
// the words it had as well: the index may name a document for a word it no longer holds, never the
// other way round.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace talvo::platform {

// The words of a text: its runs of ASCII letters and digits, in lower case; every other
// byte separates them.
std::vector<std::string> WordsOf(std::string_view text);

// The first character of a word that no text yields (WordsOf never keeps it), for words
// the owner adds of its own: "_253".
inline constexpr char kOwnWordMark = '_';

// The key a word (in lower case) is kept under: a hash of its letters. Two words with
// one key make the index name a document for a word it does not hold, never miss one.
std::uint64_t WordKey(std::string_view word);
// The key of two words that follow one another in a text, whatever lies between them:
// the index keeps every such pair of a document, so that a phrase of words common on
// their own is still found in the few documents that hold them side by side.
std::uint64_t PairKey(std::uint64_t first, std::uint64_t second);

// A question to the index. Keys: the documents that hold any of the words or pairs with
// these keys; All: those that every part finds; Any: those that some part finds (no
// part: none).
struct WordQuery {
  enum class Kind { Keys, All, Any };
  Kind kind = Kind::Any;
  std::vector<std::uint64_t> keys;
  std::vector<WordQuery> parts;

  static WordQuery Holding(std::vector<std::uint64_t> keys) {
    return {Kind::Keys, std::move(keys), {}};
  }
  static WordQuery AllOf(std::vector<WordQuery> parts) { return {Kind::All, {}, std::move(parts)}; }
  static WordQuery AnyOf(std::vector<WordQuery> parts) { return {Kind::Any, {}, std::move(parts)}; }
  // No document.
  static WordQuery None() { return {}; }
  bool IsNone() const { return kind == Kind::Any && parts.empty(); }
};

class WordIndex {
 public:
  // Opens the index at path; a missing file, one of another layout and one that cannot be
  // read are made afresh, empty.
  static Result<WordIndex> Open(const std::string& path);

  WordIndex(WordIndex&&) noexcept;
  WordIndex& operator=(WordIndex&&) noexcept;
  ~WordIndex();  // commits what was added

  // Empties the index: documents, words, rows and numbers.
  Status Clear();

  // Adds a document: the words of text, the pairs of words side by side in it, and the
  // owner's own words (each starting with kOwnWordMark, kept out of the vocabulary).
  // Changes wait for Commit.
  Status Add(std::int64_t doc, std::string_view text, const std::vector<std::string>& own = {});
  // The memory the index takes at most: the bytes a batch gathers before it is written
  // (10 MB unless told) and the file's pages kept in memory (8 MB unless told), for an
  // owner that runs it beside other work.
  Status LimitMemory(std::size_t batchBytes, std::int64_t pageKilobytes);
  // The bytes the batch gathered so far takes (what LimitMemory bounds). A batch costs the
  // file a row per word whatever it holds, so an owner that commits now and then does
  // best to commit as the batch fills, rather than have it written full by an Add and
  // then again, nearly empty, by the commit that follows.
  std::size_t BatchBytes() const;
  // The stamp the owner keeps of one of its rows.
  Status SetStamp(std::int64_t row, std::int64_t stamp);
  Result<std::optional<std::int64_t>> Stamp(std::int64_t row);
  // Keys the owner always looks at again (their documents may be out of date).
  Status AddKept(std::int64_t key);
  Result<std::vector<std::int64_t>> Kept();
  Status SetNumber(std::string_view name, std::int64_t value);
  // 0 for a number never set.
  Result<std::int64_t> Number(std::string_view name);
  // Writes the words added since the last commit and makes every change part of the file.
  Status Commit();
  // Joins the lists the batches wrote into one per word, once there are many: a question
  // then reads one list per word.
  Status Compact();

  // Every word of a text the index was given, in no particular order.
  Result<std::vector<std::string>> Words();
  // The documents the query finds, ascending.
  Result<std::vector<std::int64_t>> Find(const WordQuery& query);

  // The size of the file on disk, companions included.
  std::int64_t SizeOnDisk() const;

 private:
  struct State;
  explicit WordIndex(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace talvo::platform
