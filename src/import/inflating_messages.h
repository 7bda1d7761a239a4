// A packet's message file read while it is being inflated. When the unarchiver is the
// shipped pkunzip, a packet picked for reading is unpacked in-process: its small members at
// once, then MESSAGES.DAT on a second thread (and HEADERS.DAT, when asked for, on a third),
// which the staging build reads as they grow instead of waiting for the whole files. Any
// other unarchiver runs through the command script as before.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "import/qwk_format.h"
#include "platform/archive.h"
#include "platform/dosfiles.h"
#include "platform/result.h"

namespace talvo::import {

// How the shipped unarchiver treats the files already in the work directory, when the
// configured command (its "/NS" cut off) runs it on its own words: "pkunzip" (any case,
// ".EXE" allowed) and "-o" options, found where the command interpreter would find it
// (homeDir and the current directory searched first) and the same file as the one
// shipped in shippedDir. Nothing for any other command.
std::optional<platform::Existing> ShippedUnarchiver(
    std::string_view command, const std::string& homeDir,
    const std::string& shippedDir = platform::ShippedDirectory());

class InflatingMessages final : public ByteSource, private platform::ExtractWatch {
 public:
  // Unpacks the packet's members matching the patterns (the others the unpack script asks
  // for) into workDir (ending in "/"), then starts inflating its MESSAGES.DAT there on a
  // thread of its own. A pattern "headers.dat" (any case) is not unpacked first: that
  // member, when the packet has one, is inflated on a thread of its own too, beside the
  // message file, and read through Headers(). Nothing, after calling off whatever it
  // started, when the packet cannot be read so: it is unreadable, a member had trouble, it
  // holds no MESSAGES.DAT, or the archive does not say how large the message file is. The
  // caller then runs the command script, which says why to the user.
  static std::unique_ptr<InflatingMessages> Start(const std::string& packet,
                                                  const std::string& workDir,
                                                  platform::Existing existing,
                                                  const std::vector<std::string>& others);

  InflatingMessages(const InflatingMessages&) = delete;
  InflatingMessages& operator=(const InflatingMessages&) = delete;
  // Calls the inflation off when it still runs (its file is removed) and waits for it.
  ~InflatingMessages() override;

  // What the archive says the message file holds.
  std::int64_t Size() const override { return declared_; }
  // Waits until the bytes asked for are written; fewer than asked when the inflation
  // ended before them (the file then is not whole, which Finish tells).
  Result<std::size_t> ReadAt(std::int64_t offset, char* out, std::size_t length) const override;

  // HEADERS.DAT while it is inflated, read as the message file is; none when the packet
  // has none, or when it was unpacked whole before (the archive did not say its size).
  const ByteSource* Headers() const { return headers_.get(); }

  // Waits for the inflation to end: true when MESSAGES.DAT (and HEADERS.DAT when it was
  // inflated alongside) is in place under its name and holds what the archive said.
  bool Finish();

 private:
  InflatingMessages() = default;

  // Starts inflating one member on a thread of its own and waits until its file is made,
  // or the extraction ended without one.
  static std::unique_ptr<InflatingMessages> Begin(const std::string& packet,
                                                  const std::string& workDir,
                                                  platform::Existing existing,
                                                  const std::string& member,
                                                  const platform::ExtractBudget& budget);
  // Waits for the extraction to end: whether it reported trouble.
  bool EndedInTrouble();

  void Started(const std::string& tempPath, std::int64_t declaredSize) override;
  void Written(std::uint64_t bytes) override;
  void Ended(bool placed) override;
  bool Cancelled() const override { return cancelled_.load(); }

  // Waits until the member's file was made (or the extraction ended without one).
  bool WaitStarted();

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::thread thread_;
  std::atomic<bool> cancelled_{false};
  int fd_ = -1;                 // the member's file, opened for reading
  bool started_ = false;        // the member's file was made
  bool ended_ = false;          // no more bytes come
  bool placed_ = false;         // the file has its name
  bool threadDone_ = false;     // the extraction returned
  bool extracted_ = false;      // ... and reported no trouble
  bool troubled_ = false;       // ... and reported trouble
  std::int64_t declared_ = -1;  // the member's size, as the archive says
  std::uint64_t written_ = 0;
  std::unique_ptr<InflatingMessages> headers_;  // HEADERS.DAT, inflated alongside
};

}  // namespace talvo::import
