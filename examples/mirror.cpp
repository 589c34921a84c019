#include "mirror.h"

#include <chrono>
#include <thread>
#include <utility>

#include "Cell/CellId.h"
#include "ModelDump.h"
#include "Zel/Demuxer.h"
#include "Zel/NboAttrLog.h"

namespace Hardware::mirror {

std::uint64_t digestOf(std::string_view text) noexcept {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  return hash;
}

std::string dumpOf(SmbusTopology const* topology, SmbusEngine const* engine) {
  return (topology ? canonicalDump(*topology) : std::string()) + (engine ? canonicalDump(*engine) : std::string());
}

std::uint64_t digestOf(SmbusTopology const* topology, SmbusEngine const* engine) {
  return digestOf(dumpOf(topology, engine));
}

bool pumpUntil(Zel::Connection& connection, std::function<bool()> const& done) {
  while (!done()) {
    if (!connection.isOpen()) return false;
    std::uint64_t const received = connection.framesReceived();
    connection.pump();
    if (connection.framesReceived() == received) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void Source::connectionIs(Zel::Ptr<Zel::Connection> connection) {
  connection_ = std::move(connection);
  connection_->out()->checkpointIs(0, Cell::cellId().value());
  // The copy only reads: whatever it sends for the published entities is
  // refused.
  connection_->demuxer()->publishedReadOnlyRemoteIs(true);
  connection_->demuxer()->rootPublish(topology_);
  connection_->demuxer()->rootPublish(engine_);
}

bool Source::inStep() {
  // The checkpoint follows every record the changes owe the copy.
  Zel::Connection& connection = *connection_;
  pumpUntil(connection, [&] { return connection.demuxer()->scheduledCount() == 0; });
  std::uint64_t const n = ++checkpoint_;
  std::uint64_t const digest = digestOf(topology_.ptr(), engine_.ptr());
  connection.out()->checkpointIs(n, digest);
  return pumpUntil(connection,
                   [&] { return connection.lastCheckpoint() && connection.lastCheckpoint()->number == n; }) &&
         connection.lastCheckpoint()->digest == digest;
}

void Source::bye() {
  Zel::Connection& connection = *connection_;
  connection.out()->byeIs();
  pumpUntil(connection, [&] { return connection.out()->unsentBytes() == 0; });
}

Copy::Copy(Zel::Ptr<Zel::Connection> connection, Shown shown)
    : connection_(std::move(connection)), shown_(std::move(shown)) {
  connection_->demuxer()->replicaReadOnlyIs(true);
  connection_->frameHandlerIs(this);
}

Copy::~Copy() { connection_->frameHandlerIs(connection_->demuxer().ptr()); }

bool Copy::run() {
  Zel::Connection& connection = *connection_;
  pumpUntil(connection, [&] {
    answerCheckpoints();
    return connection.byeReceived();
  });
  return connection.byeReceived() && diverged_ == 0;
}

void Copy::answerCheckpoints() {
  for (Checkpoint const& checkpoint : checkpointsDue_) {
    std::uint64_t const digest = digestOf(topology(), engine());
    bool const inStep = digest == checkpoint.digest;
    ++checkpoints_;
    if (!inStep) ++diverged_;
    if (shown_) shown_(checkpoint.number, topology(), engine(), inStep);
    connection_->out()->checkpointIs(checkpoint.number, digest);
  }
  checkpointsDue_.clear();
}

namespace {
template <class Root>
Root const* rootOf(Zel::Connection const& connection) {
  for (auto const& root : connection.demuxer()->roots())
    if (auto const* found = dynamic_cast<Root const*>(root.ptr())) return found;
  return nullptr;
}
}  // namespace

SmbusTopology const* Copy::topology() const { return rootOf<SmbusTopology>(*connection_); }
SmbusEngine const* Copy::engine() const { return rootOf<SmbusEngine>(*connection_); }

void Copy::onFrame(Zel::NboAttrLog::In& in) {
  Zel::NboAttrLog::Wire::Frame const& frame = in.frame();
  if (frame.kind != Zel::NboAttrLog::Wire::FrameKind::checkpoint) return connection_->demuxer()->onFrame(in);
  if (frame.number == 0) return Cell::cellIdIs(Cell::CellId(static_cast<std::uint16_t>(frame.digest)));
  // Answered once the pump is over: the pump's end releases what left the
  // copy's model with the records before the checkpoint.
  checkpointsDue_.push_back({frame.number, frame.digest});
}

}  // namespace Hardware::mirror
