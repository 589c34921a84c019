#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "Zel/Demuxer.h"
#include "Zel/Text.h"

namespace Zel {

// How an end moves bytes. write() answers the bytes taken (0 when the peer
// takes none now) or -errno; read() the bytes read, 0 at the end of the
// stream, -EAGAIN when none are there now, or -errno.
class Connection::Link {
 public:
  virtual ~Link() = default;
  virtual long write(std::uint8_t const* bytes, std::size_t count) = 0;
  virtual long read(std::uint8_t* bytes, std::size_t count) = 0;
  // The descriptors to wait on for reading and for writing; -1 for none.
  virtual int readFd() const noexcept { return -1; }
  virtual int writeFd() const noexcept { return -1; }
};

namespace {

String8 systemError(char const* what, int error) { return format("attribute log: %s: %s", what, std::strerror(error)); }

// Reads errno itself, so nothing may run between the failed call and this one; paths that close
// descriptors first save errno and call systemError() instead.
[[noreturn]] void throwSystemError(char const* what) { throwInternalException(systemError(what, errno)); }

void closeFd(int fd) noexcept {
  if (fd >= 0) ::close(fd);
}

void nonBlockingIs(int fd) {
  int const flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) throwSystemError("fcntl");
}

// Writes to a descriptor that is no socket with SIGPIPE blocked for this
// thread, then takes back a SIGPIPE the write raised (one pending before is
// left alone), so a reader that has gone costs an EPIPE, never the process.
long writeWithoutSigpipe(int fd, std::uint8_t const* bytes, std::size_t count) {
  sigset_t pipeSet, previous, pending;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  // Asked before the write because SIGPIPE does not queue: a second one merges with the first, and
  // taking it back would swallow the earlier signal too.
  sigpending(&pending);
  bool const pendingBefore = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &previous);
  long const n = ::write(fd, bytes, count);
  int const error = errno;
  if (n < 0 && error == EPIPE && !pendingBefore) {
    timespec const none{};
    while (sigtimedwait(&pipeSet, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  // Unblocking before the signal was taken back would deliver it. errno is restored after this
  // because the calls above may have changed it and the caller reads it.
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return n;
}

class FdLink final : public Connection::Link {
 public:
  // A throw in here leaves both descriptors open, as no destructor runs for a half-built object;
  // fdConnection() closes them then.
  FdLink(int readFd, int writeFd) : readFd_(readFd), writeFd_(writeFd) {
    struct stat status;
    if (::fstat(writeFd, &status) < 0) throwSystemError("fstat");
    socket_ = S_ISSOCK(status.st_mode);
    nonBlockingIs(readFd);
    if (writeFd != readFd) nonBlockingIs(writeFd);
  }
  ~FdLink() override {
    closeFd(readFd_);
    if (writeFd_ != readFd_) closeFd(writeFd_);
  }

  long write(std::uint8_t const* bytes, std::size_t count) override {
    for (;;) {
      long const n = socket_ ? ::send(writeFd_, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT)
                             : writeWithoutSigpipe(writeFd_, bytes, count);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -errno;
    }
  }
  long read(std::uint8_t* bytes, std::size_t count) override {
    for (;;) {
      long const n = ::read(readFd_, bytes, count);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      return errno == EWOULDBLOCK ? -EAGAIN : -errno;
    }
  }
  int readFd() const noexcept override { return readFd_; }
  int writeFd() const noexcept override { return writeFd_; }

 private:
  int readFd_;
  int writeFd_;
  bool socket_ = false;
};

// The two directions of an in-memory pair; a direction whose reading end is
// gone refuses writes as a pipe does. A direction's unread bytes are
// bytes[start..]: reads copy them out in blocks and move the rest down only
// once it is the smaller part.
struct MemoryChannel {
  struct Direction {
    std::vector<std::uint8_t> bytes;
    std::size_t start = 0;
    bool writerOpen = true;
    bool readerOpen = true;
  };
  Direction direction[2];
};

class MemoryLink final : public Connection::Link {
 public:
  // Side 0 writes direction[0] and reads direction[1], side 1 the reverse. The references are
  // taken through channel_, which must stay declared before them, since the parameter has been
  // moved from.
  MemoryLink(std::shared_ptr<MemoryChannel> channel, int side) noexcept
      : channel_(std::move(channel)), out_(channel_->direction[side]), in_(channel_->direction[1 - side]) {}
  // The peer can still read what was written to it and then sees the end of the stream; its own
  // writes now get -EPIPE.
  ~MemoryLink() override {
    out_.writerOpen = false;
    in_.readerOpen = false;
    in_.bytes.clear();
    in_.start = 0;
  }

  long write(std::uint8_t const* bytes, std::size_t count) override {
    if (!out_.readerOpen) return -EPIPE;
    out_.bytes.insert(out_.bytes.end(), bytes, bytes + count);
    return static_cast<long>(count);
  }
  long read(std::uint8_t* bytes, std::size_t count) override {
    std::size_t const unread = in_.bytes.size() - in_.start;
    if (unread == 0) return in_.writerOpen ? -EAGAIN : 0;
    std::size_t const n = std::min(count, unread);
    std::memcpy(bytes, in_.bytes.data() + in_.start, n);
    in_.start += n;
    if (in_.start == in_.bytes.size()) {
      in_.bytes.clear();
      in_.start = 0;
    } else if (in_.start > in_.bytes.size() / 2) {
      // With 100 bytes stored, a start of 50 stays as it is, while at 51 the remaining 49 move
      // down. A move thus copies fewer bytes than were read since the last one.
      in_.bytes.erase(in_.bytes.begin(), in_.bytes.begin() + static_cast<std::ptrdiff_t>(in_.start));
      in_.start = 0;
    }
    return static_cast<long>(n);
  }

 private:
  std::shared_ptr<MemoryChannel> channel_;
  MemoryChannel::Direction& out_;
  MemoryChannel::Direction& in_;
};

// The most one receive() reads before it returns, so that a peer that keeps
// sending cannot hold an end in one call.
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kReadPerCall = 16 * kReadChunk;

sockaddr_un unixAddress(String8 const& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must be shorter than sun_path to leave room for the null copied with it: of Linux's
  // 108 bytes, 107 can be path.
  if (path.size() >= sizeof(address.sun_path)) throwRangeException("attribute log: socket path too long");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

int unixSocket() {
  int const fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throwSystemError("socket");
  return fd;
}

}  // namespace

Connection::Connection(std::unique_ptr<Link> link, std::uint8_t side)
    : link_(std::move(link)),
      side_(side),
      out_(newPtr<NboAttrLog::Out>()),
      in_(newPtr<NboAttrLog::In>()),
      demuxer_(newPtr<NboAttrLog::Demuxer>(this)),
      reader_(side),
      handler_(demuxer_.ptr()) {
  out_->connection_ = this;
  in_->connection_ = this;
  out_->preambleIs(side);
  in_->isUpIs(true);
}

// The output, input and demuxer are counted and may outlive this end, so their back pointers are
// cleared.
Connection::~Connection() {
  demuxer_->close();
  demuxer_->connection_ = nullptr;
  out_->connection_ = nullptr;
  in_->connection_ = nullptr;
  in_->isUpIs(false);
}

// The sides must differ because Demuxer::entityIdNew() puts the side in bit 1 of an id: for
// idsAllocated_ 1 with unifiedIds_ off, side 0 gets 4 and side 1 gets 6.
Connection::Pair Connection::memoryPair() {
  auto channel = std::make_shared<MemoryChannel>();
  return {newPtr<Connection>(std::make_unique<MemoryLink>(channel, 0), std::uint8_t{0}),
          newPtr<Connection>(std::make_unique<MemoryLink>(channel, 1), std::uint8_t{1})};
}

// Takes over all four descriptors even on failure. If the first end fails, fdConnection() has
// closed its descriptors and the handler closes the second's; if the second fails, releasing the
// first end closes the rest.
Connection::Pair Connection::fdPair(int const (&first)[2], int const (&second)[2]) {
  Ptr<Connection> end;
  try {
    end = fdConnection(first[0], first[1], 0);
  } catch (...) {
    closeFd(second[0]);
    if (second[1] != second[0]) closeFd(second[1]);
    throw;
  }
  return {end, fdConnection(second[0], second[1], 1)};
}

Connection::Pair Connection::socketPair() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) < 0) throwSystemError("socketpair");
  return fdPair({fds[0], fds[0]}, {fds[1], fds[1]});
}

Connection::Pair Connection::pipePair() {
  int toSecond[2], toFirst[2];
  if (::pipe2(toSecond, O_CLOEXEC) < 0) throwSystemError("pipe");
  if (::pipe2(toFirst, O_CLOEXEC) < 0) {
    int const error = errno;
    closeFd(toSecond[0]);
    closeFd(toSecond[1]);
    throwInternalException(systemError("pipe", error));
  }
  // A pipe's [0] is its read end and [1] its write end, so each end reads one pipe and writes the
  // other.
  return fdPair({toFirst[0], toSecond[1]}, {toSecond[0], toFirst[1]});
}

Ptr<Connection> Connection::fdConnection(int readFd, int writeFd, std::uint8_t side) {
  std::unique_ptr<Link> link;
  try {
    link = std::make_unique<FdLink>(readFd, writeFd);
  } catch (...) {
    // The link never took the descriptors; once made, it closes them.
    closeFd(readFd);
    if (writeFd != readFd) closeFd(writeFd);
    throw;
  }
  return newPtr<Connection>(std::move(link), side);
}

Ptr<Connection> Connection::unixConnection(String8 const& path) {
  sockaddr_un const address = unixAddress(path);
  int const fd = unixSocket();
  // A Unix socket connects at once or not at all: a listener whose queue is
  // full answers EAGAIN rather than keep the caller waiting.
  int result;
  do {
    result = ::connect(fd, reinterpret_cast<sockaddr const*>(&address), sizeof address);
  } while (result < 0 && errno == EINTR);
  if (result < 0) {
    int const error = errno;
    closeFd(fd);
    throwInternalException(systemError("connect", error));
  }
  return fdConnection(fd, fd, 0);
}

void Connection::fail(String8 const& message) noexcept {
  error_ = message;
  close();
}

// May be called by a handler from inside receiveHeld(): its loops test link_ before each read and
// each frame, so frames still buffered are not dispatched.
void Connection::close() noexcept {
  link_.reset();
  in_->isUpIs(false);
  demuxer_->close();
}

void Connection::flush() {
  while (link_ && out_->unsentBytes() != 0) {
    std::span<std::uint8_t const> const bytes = out_->committed();
    long const n = link_->write(bytes.data(), bytes.size());
    if (n < 0) {
      // A peer that said bye reads nothing more: what is left is moot.
      if (byeReceived_) return close();
      return fail(systemError("connection lost", static_cast<int>(-n)));
    }
    if (n == 0) return;
    if (sentCopy_) sentCopy_->insert(sentCopy_->end(), bytes.begin(), bytes.begin() + n);
    out_->committedDel(static_cast<std::size_t>(n));
  }
}

void Connection::receive() {
  Hold const held(this);  // a handler may drop the last other reference
  receiveHeld();
}

// The caller must hold a reference to this connection, as receive() and pump() do.
void Connection::receiveHeld() {
  std::size_t taken = 0;
  while (link_ && taken < kReadPerCall) {
    std::span<std::uint8_t> const space = reader_.space(kReadChunk);
    long const n = link_->read(space.data(), space.size());
    if (n == -EAGAIN) return;
    if (n < 0) return fail(systemError("connection lost", static_cast<int>(-n)));
    if (n == 0) {
      // The end of the stream is orderly only after a bye and on a frame boundary; half a frame
      // after the bye still counts as a failure.
      if (byeReceived_ && !reader_.holdsPartialFrame())
        close();
      else
        fail("attribute log: peer closed the connection");
      return;
    }
    reader_.received(static_cast<std::size_t>(n));
    taken += static_cast<std::size_t>(n);
    try {
      while (link_) {
        std::optional<NboAttrLog::Wire::FrameReader::WholeFrame> frame = reader_.next();
        if (!frame) break;
        dispatch(*frame);
      }
    } catch (AttrLogFormatException const& e) {
      // A format error here ends the connection, unlike one thrown by the handler, which
      // dispatch() catches and turns into a refusal.
      return fail(e.message());
    }
  }
}

void Connection::pump() {
  Hold const held(this);  // a handler may drop the last other reference
  // What left the model since the last pump goes first, so that the flush
  // never names an entity that is about to go (it would announce it to the
  // peer as a root of its own).
  demuxer_->reap();
  std::uint64_t const committed = out_->framesCommitted();
  demuxer_->runFlowOuts();
  std::size_t const scheduled = demuxer_->scheduledCount();
  // A flush that wrote, or that the full output stopped, goes on at the next
  // pump; one that wrote nothing waits for what it waits on (an id, say) and
  // is no reason to pump again.
  flushGoesOn_ = scheduled != 0 && (out_->framesCommitted() != committed || !out_->continueFlowOut());
  flush();
  receiveHeld();
  if (demuxer_->scheduledCount() > scheduled) flushGoesOn_ = true;
  demuxer_->reap();
}

int Connection::readFd() const noexcept { return link_ ? link_->readFd() : -1; }

int Connection::writeFd() const noexcept { return link_ ? link_->writeFd() : -1; }

bool Connection::outputWaiting() const noexcept {
  return link_ && (out_->unsentBytes() != 0 || (flushGoesOn_ && demuxer_->scheduledCount() != 0));
}

void Connection::refuse(String8 const& message) {
  ++framesRefused_;
  lastRefusal_ = message;
}

void Connection::dispatch(NboAttrLog::Wire::FrameReader::WholeFrame const& whole) {
  using NboAttrLog::Wire::FrameKind;
  NboAttrLog::Wire::Frame const& frame = whole.frame;
  ++framesReceived_;
  if (frame.kind == FrameKind::bye) byeReceived_ = true;
  if (frame.kind == FrameKind::checkpoint) lastCheckpoint_ = Checkpoint{frame.number, frame.digest};
  // Checked before the handler runs, because Demuxer::onFrame() casts this number to its enum
  // without a check of its own.
  if (frame.kind == FrameKind::marker && frame.transactionType > NboAttrLog::Wire::kLastTransactionType)
    return refuse(format("attribute log: unknown transaction type %u", unsigned{frame.transactionType}));
  if (!handler_) return;
  in_->frameIs(frame, whole.bytes);
  try {
    handler_->onFrame(*in_);
  } catch (std::exception const& e) {
    refuse(e.what());
  } catch (...) {
    refuse("attribute log: record refused");
  }
  // Also reached after a refusal, so in_ does not keep a frame beyond its dispatch.
  in_->frameDel();
}

Ptr<Connection::Listener> Connection::Listener::unixListener(String8 const& path) {
  sockaddr_un const address = unixAddress(path);
  int const fd = unixSocket();
  if (::bind(fd, reinterpret_cast<sockaddr const*>(&address), sizeof address) < 0 || ::listen(fd, 16) < 0) {
    int const error = errno;
    closeFd(fd);
    throwInternalException(systemError("listen", error));
  }
  return newPtr<Listener>(fd, path);
}

Ptr<Connection> Connection::Listener::accept() {
  for (;;) {
    int const fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return fdConnection(fd, fd, 1);
    // A connection its peer gave up before it was taken is none.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {};
    if (errno != EINTR && errno != ECONNABORTED) throwSystemError("accept");
  }
}

// Closing a bound Unix socket leaves its name in the file system, where a later bind() to the path
// would fail with EADDRINUSE.
Connection::Listener::~Listener() {
  closeFd(fd_);
  ::unlink(path_.c_str());
}

}  // namespace Zel
