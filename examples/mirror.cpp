/*
 * Keeps a copy of a topology and an engine in step with their source by comparing digests of
 * canonical dumps. The source drains its scheduled changes, sends a numbered checkpoint with its
 * digest, and waits for an answer with the same number. The copy passes other frames to the
 * demuxer, queues checkpoints while a pump runs and answers them afterwards. Both ends run on one
 * pump-and-wait loop, whose sleep a signal can interrupt through a process-wide flag and pipe. A
 * source needs its connection set before it can send checkpoints or say goodbye.
 */
#include "mirror.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <utility>

#include "Cell/CellId.h"
#include "ModelDump.h"
#include "Zel/Demuxer.h"
#include "Zel/Exception.h"
#include "Zel/NboAttrLog.h"

namespace Hardware::mirror {

std::uint64_t digestOf(std::string_view text) noexcept {
  std::uint64_t hash = 0xcbf29ce484222325u;
  // The cast matters where char is signed: byte 0xE9 would otherwise widen to a negative value and
  // flip the upper 56 bits as well, giving digests that differ between platforms.
  for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  return hash;
}

std::string dumpOf(SmbusTopology const* topology, SmbusEngine const* engine) {
  return (topology ? canonicalDump(*topology) : std::string()) + (engine ? canonicalDump(*engine) : std::string());
}

std::uint64_t digestOf(SmbusTopology const* topology, SmbusEngine const* engine) {
  return digestOf(dumpOf(topology, engine));
}

namespace {
// The stop request and the pipe that wakes a wait for it: the signal
// handler writes a byte, the wait reads it back.
volatile std::sig_atomic_t stopped = 0;
// The read end doubles as the mark of whether the handlers are installed: -1 means not yet, and
// waits then leave the pipe out.
int stopPipe[2] = {-1, -1};

// Uses only what a signal handler may. The flag is set before the write, so a wait woken by the
// byte finds it set, and errno is restored for the code that was interrupted.
extern "C" void requestStop(int) {
  int const saved = errno;
  stopped = 1;
  [[maybe_unused]] ssize_t const written = ::write(stopPipe[1], "", 1);
  errno = saved;
}
}  // namespace

void stopOnSignals() {
  if (stopPipe[0] >= 0) return;
  // Non-blocking on both ends: the handler cannot hang on a full pipe, and the draining loop in
  // waitFor() ends once the pipe is empty.
  if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) < 0) Zel::throwInternalException("stop pipe: pipe failed");
  struct sigaction action {};
  action.sa_handler = requestStop;
  action.sa_flags = SA_RESTART;  // poll(2) still returns at once with EINTR
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM}) ::sigaction(signal, &action, nullptr);
}

bool stopRequested() noexcept { return stopped != 0; }

bool waitFor(Zel::Connection const* connection, int input, std::optional<Clock::time_point> deadline) {
  pollfd fds[4];
  nfds_t n = 0;
  if (connection && connection->isOpen()) {
    // An in-memory end has nothing to wait on: it goes on at the next pump.
    if (connection->readFd() < 0) return false;
    fds[n++] = {connection->readFd(), POLLIN, 0};
    if (connection->outputWaiting()) fds[n++] = {connection->writeFd(), POLLOUT, 0};
  }
  // The entries before this one vary in number, so the index is remembered. Without an input it
  // equals stopAt, which is why the final test checks `input` first.
  nfds_t const inputAt = n;
  if (input >= 0) fds[n++] = {input, POLLIN, 0};
  nfds_t const stopAt = n;
  if (stopPipe[0] >= 0) fds[n++] = {stopPipe[0], POLLIN, 0};
  int timeout = -1;
  if (deadline) {
    // Rounded up so that 0.3 ms left becomes a wait of 1 ms, not a busy loop of zero waits. A
    // deadline 5 ms past gives -5, clamped to 0.
    auto const left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    timeout = static_cast<int>(std::clamp<decltype(left)>(left, 0, 1 << 30));
  }
  if (::poll(fds, n, timeout) <= 0) return false;  // the deadline, or a signal (EINTR)
  if (stopPipe[0] >= 0 && fds[stopAt].revents != 0) {
    char bytes[16];
    // Emptied so that later waits can sleep again; the stop itself stays recorded in the flag.
    while (::read(stopPipe[0], bytes, sizeof bytes) > 0) {
    }
  }
  return input >= 0 && fds[inputAt].revents != 0;
}

bool pumpUntil(Zel::Connection& connection, std::function<bool()> const& done,
               std::optional<Clock::time_point> deadline) {
  for (;;) {
    if (done()) return true;
    if (!connection.isOpen() || (deadline && Clock::now() >= *deadline)) return false;
    connection.pump();
    // Tested again before sleeping, since the pump may have read the very input that fulfils the
    // condition and nothing more might arrive to wake the wait.
    if (done()) return true;
    if (!connection.isOpen()) return false;
    waitFor(&connection, -1, deadline);
  }
}

void Source::connectionIs(Zel::Ptr<Zel::Connection> connection) {
  connection_ = std::move(connection);
  // The hello goes ahead of the roots, so the copy has the cell id before it looks at them.
  connection_->out()->checkpointIs(0, Cell::cellId().value());
  // The copy only reads: whatever it sends for the published entities is
  // refused.
  connection_->demuxer()->publishedReadOnlyRemoteIs(true);
  connection_->demuxer()->rootPublish(topology_);
  connection_->demuxer()->rootPublish(engine_);
}

bool Source::inStep() {
  // The checkpoint follows every record the changes owe the copy: it goes
  // once the scheduled flush has drained.
  Zel::Connection& connection = *connection_;
  if (!pumpUntil(connection, [&] { return connection.demuxer()->scheduledCount() == 0 || stopRequested(); }) ||
      stopRequested())
    return false;
  // Counts from 1, as 0 is the hello, and carries on over a change of connection.
  std::uint64_t const n = ++checkpoint_;
  std::uint64_t const digest = digestOf(topology_.ptr(), engine_.ptr());
  connection.out()->checkpointIs(n, digest);
  auto const answered = [&] { return connection.lastCheckpoint() && connection.lastCheckpoint()->number == n; };
  // The wait also ends on a stop, so the answer is tested again before its digest is read.
  return pumpUntil(connection, [&] { return answered() || stopRequested(); }) && answered() &&
         connection.lastCheckpoint()->digest == digest;
}

void Source::bye() {
  Zel::Connection& connection = *connection_;
  connection.out()->byeIs();
  pumpUntil(
      connection, [&] { return connection.out()->unsentBytes() == 0; }, Clock::now() + std::chrono::seconds(1));
}

Copy::Copy(Zel::Ptr<Zel::Connection> connection, Shown shown)
    : connection_(std::move(connection)), shown_(std::move(shown)) {
  connection_->demuxer()->replicaReadOnlyIs(true);
  connection_->frameHandlerIs(this);
}

// Hands the frames back to the demuxer, as the connection may outlive this object.
Copy::~Copy() { connection_->frameHandlerIs(connection_->demuxer().ptr()); }

bool Copy::run() {
  Zel::Connection& connection = *connection_;
  // The condition does the work: it runs after each pump, so checkpoints that arrive together with
  // the goodbye are still answered and counted.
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
    // Called before the answer is sent, so the source does not hear of the checkpoint until
    // `shown` has returned.
    if (shown_) shown_(checkpoint.number, topology(), engine(), inStep);
    connection_->out()->checkpointIs(checkpoint.number, digest);
  }
  checkpointsDue_.clear();
}

namespace {
template <class Root>
Root const* rootOf(Zel::Connection const& connection) {
  // Null until a root of that type has been received.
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
  if (frame.number == 0) {
    helloReceived_ = true;
    // Only the low 16 bits count. The hello is neither queued nor answered.
    return Cell::cellIdIs(Cell::CellId(static_cast<std::uint16_t>(frame.digest)));
  }
  // Answered once the pump is over: the pump's end releases what left the
  // copy's model with the records before the checkpoint.
  checkpointsDue_.push_back({frame.number, frame.digest});
}

}  // namespace Hardware::mirror
