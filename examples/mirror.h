// The two ends of a mirror of a topology and an engine over an
// attribute-log connection: the source publishes its roots and, after each
// change, sends a checkpoint that carries the digest of its canonical dump;
// the copy holds a read-only copy, answers every checkpoint with the digest
// of its own dump, and so both ends know whether the copy is in step.
//
// Checkpoint 0 is the source's hello: its digest field carries the source's
// cell id, which the copy sets in its own process, since the answer of a
// bus-master lookup depends on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ferrow/SmbusEngine.h"
#include "Ferrow/SmbusTopology.h"
#include "Zel/NboAttrLogConnection.h"

namespace Hardware::mirror {

// The digest of a text: 64-bit FNV-1a.
std::uint64_t digestOf(std::string_view text) noexcept;

// The canonical dump of both roots (either may be missing, then dumped as
// nothing), and its digest.
std::string dumpOf(SmbusTopology const* topology, SmbusEngine const* engine);
std::uint64_t digestOf(SmbusTopology const* topology, SmbusEngine const* engine);

// Stop requests: once stopOnSignals() has run, SIGINT and SIGTERM no longer
// end the process but request a stop, which ends the wait of waitFor() at
// once and makes stopRequested() hold.
void stopOnSignals();
bool stopRequested() noexcept;

using Clock = std::chrono::steady_clock;

// Waits with poll(2) until `connection` can go on (input to read, the peer
// gone, or room for output that waits), `input` has input, `deadline` has
// passed, or a stop is requested. `connection` may be null or closed, and
// `input` -1 for none. Answers whether `input` is ready.
bool waitFor(Zel::Connection const* connection, int input = -1, std::optional<Clock::time_point> deadline = {});

// Pumps `connection` until `done()` holds or the connection closes (or
// `deadline` passes), waiting with waitFor() between rounds. Answers whether
// `done()` held.
bool pumpUntil(Zel::Connection& connection, std::function<bool()> const& done,
               std::optional<Clock::time_point> deadline = {});

// The source end: its roots, published on one connection at a time.
class Source {
 public:
  Source(Zel::Ptr<SmbusTopology> topology, Zel::Ptr<SmbusEngine> engine) noexcept
      : topology_(std::move(topology)), engine_(std::move(engine)) {}

  // Sends the hello and publishes both roots on `connection`; the
  // checkpoints go to it from now on.
  void connectionIs(Zel::Ptr<Zel::Connection> connection);
  Zel::Ptr<Zel::Connection> const& connection() const noexcept { return connection_; }

  // Sends the next checkpoint and waits for the copy's answer: true when
  // the copy's digest equals the source's. False with a closed connection.
  bool inStep();
  std::uint64_t checkpoints() const noexcept { return checkpoint_; }
  // Says goodbye and sends what is left, waiting a second at most for a
  // copy that does not read.
  void bye();

 private:
  Zel::Ptr<SmbusTopology> topology_;
  Zel::Ptr<SmbusEngine> engine_;
  Zel::Ptr<Zel::Connection> connection_;
  std::uint64_t checkpoint_ = 0;
};

// The copy end: it applies what the source sends, and at each checkpoint
// calls `shown` with the checkpoint's number and the copy's roots (the cell
// id already set), compares digests and answers.
class Copy : public Zel::Connection::FrameHandler {
 public:
  using Shown = std::function<void(std::uint64_t, SmbusTopology const*, SmbusEngine const*, bool inStep)>;
  Copy(Zel::Ptr<Zel::Connection> connection, Shown shown);
  Copy(Copy const&) = delete;
  Copy& operator=(Copy const&) = delete;
  ~Copy();

  // Runs until the source says goodbye or the connection closes; answers
  // whether the session ended with a goodbye and every checkpoint in step.
  bool run();
  // Whether the source's hello has come: until then the peer may be no
  // source at all, or one that serves another copy.
  bool helloReceived() const noexcept { return helloReceived_; }
  std::uint64_t checkpoints() const noexcept { return checkpoints_; }
  std::uint64_t diverged() const noexcept { return diverged_; }

  SmbusTopology const* topology() const;
  SmbusEngine const* engine() const;

  void onFrame(Zel::NboAttrLog::In& in) override;

 private:
  struct Checkpoint {
    std::uint64_t number;
    std::uint64_t digest;
  };
  // Compares the copy with each checkpoint received and answers it.
  void answerCheckpoints();

  Zel::Ptr<Zel::Connection> connection_;
  Shown shown_;
  std::vector<Checkpoint> checkpointsDue_;
  std::uint64_t checkpoints_ = 0;
  std::uint64_t diverged_ = 0;
  bool helloReceived_ = false;
};

}  // namespace Hardware::mirror
