// One end of an attribute-log connection: an output log whose committed
// records it writes to its peer, an input log positioned on each whole frame
// it reads from the peer, and the frame handler those frames go to.
//
// An end carries its bytes over a file descriptor (a socket pair, a Unix
// socket, a pair of pipes, any descriptor pair) or over an in-memory pair.
// It never blocks: writes take what the descriptor takes now and keep the
// rest; reads take what is there. An event loop waits on its descriptors
// (readFd(), and writeFd() while outputWaiting()) and pumps the end when one
// is ready. A peer that goes away, or bytes that break
// the encoding, close the connection with a clear error (error()); the
// process is never signalled (sockets are written with MSG_NOSIGNAL, pipes
// with SIGPIPE blocked around the write) and no signal disposition is
// changed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Zel/NboAttrLogWire.h"
#include "Zel/Ptr.h"
#include "Zel/String.h"

namespace Zel {

namespace NboAttrLog {
class Demuxer;
class In;
class Out;
}  // namespace NboAttrLog

class Connection : public PtrInterface {
 public:
  class In;
  class Out;
  class Link;
  class Listener;

  // Takes each whole frame the end reads (records, markers, checkpoints,
  // byes), with the input log positioned on it. An exception that leaves
  // onFrame refuses that frame only: the end counts it, keeps its text and
  // goes on with the next frame.
  class FrameHandler {
   public:
    virtual void onFrame(NboAttrLog::In& in) = 0;

   protected:
    FrameHandler() = default;
    ~FrameHandler() = default;
  };

  struct Pair {
    Ptr<Connection> first;   // side 0
    Ptr<Connection> second;  // side 1
  };

  static Pair memoryPair();
  static Pair socketPair();
  static Pair pipePair();
  // An end over descriptors it then owns, closing them if it fails (readFd
  // may equal writeFd).
  static Ptr<Connection> fdConnection(int readFd, int writeFd, std::uint8_t side);
  // Connects to a Unix socket listening at `path`, without waiting; this end
  // is side 0. Raises the internal error "attribute log: connect: " and the
  // system's reason when no socket listens there or it takes no connection
  // now.
  static Ptr<Connection> unixConnection(String8 const& path);

  std::uint8_t side() const noexcept { return side_; }
  Ptr<NboAttrLog::Out> const& out() const noexcept { return out_; }
  Ptr<NboAttrLog::In> const& in() const noexcept { return in_; }
  // The end's demuxer, which takes its frames unless another handler is set.
  Ptr<NboAttrLog::Demuxer> const& demuxer() const noexcept { return demuxer_; }
  void frameHandlerIs(FrameHandler* handler) noexcept { handler_ = handler; }

  // Writes committed bytes, as many as the peer takes now.
  void flush();
  // Every byte this end writes from now on is also appended to `bytes`
  // (null: no more), so that a session can be played again (tests, tools).
  void sentBytesCopyIs(std::vector<std::uint8_t>* bytes) noexcept { sentCopy_ = bytes; }
  // Reads what the peer has sent and hands on every whole frame.
  void receive();
  // One round: the demuxer's scheduled flush, then flush, receive, and the
  // release of adapters whose entities left the model.
  void pump();

  // What an event loop waits on (poll, or epoll without EPOLLET): readFd()
  // for input; writeFd() for room to write, while outputWaiting(). Both are
  // -1 for an in-memory end and once the end is closed; they are one
  // descriptor over a socket. When one is ready, call pump(); call it too
  // after changing what the end publishes, since the change goes out with
  // the scheduled flush that pump() runs.
  int readFd() const noexcept;
  int writeFd() const noexcept;
  // Whether the end holds output that pumping sends: committed bytes the
  // peer has not taken, or a scheduled flush that the last pump left to go
  // on with (it wrote, or stopped where the output was full, or adapters
  // were scheduled while it read). False once the end is closed.
  bool outputWaiting() const noexcept;
  // Closes the connection; a closed end reads and writes nothing more, and
  // its demuxer lets go of every adapter.
  void close() noexcept;

  bool isOpen() const noexcept { return link_ != nullptr; }
  // Why the connection closed: empty while open or after close() or a BYE.
  String8 const& error() const noexcept { return error_; }
  std::uint64_t framesReceived() const noexcept { return framesReceived_; }
  std::uint64_t framesRefused() const noexcept { return framesRefused_; }
  String8 const& lastRefusal() const noexcept { return lastRefusal_; }
  bool byeReceived() const noexcept { return byeReceived_; }
  // The last checkpoint the peer sent: its n and digest.
  struct Checkpoint {
    std::uint64_t number = 0;
    std::uint64_t digest = 0;
  };
  std::optional<Checkpoint> const& lastCheckpoint() const noexcept { return lastCheckpoint_; }

  ~Connection() override;

 private:
  template <class T, class... Args>
  friend Ptr<T> newPtr(Args&&... args);
  Connection(std::unique_ptr<Link> link, std::uint8_t side);

  // Ends of sides 0 and 1 over {read, write} descriptors; all four are
  // closed if the pair cannot be made.
  static Pair fdPair(int const (&first)[2], int const (&second)[2]);
  void fail(String8 const& message) noexcept;
  // receive() while the caller holds a reference to this end.
  void receiveHeld();
  void dispatch(NboAttrLog::Wire::FrameReader::WholeFrame const& frame);
  void refuse(String8 const& message);

  std::unique_ptr<Link> link_;
  std::uint8_t side_;
  Ptr<NboAttrLog::Out> out_;
  Ptr<NboAttrLog::In> in_;
  Ptr<NboAttrLog::Demuxer> demuxer_;
  NboAttrLog::Wire::FrameReader reader_;
  FrameHandler* handler_ = nullptr;
  std::vector<std::uint8_t>* sentCopy_ = nullptr;
  String8 error_;
  // The scheduled flush goes on at the next pump (see outputWaiting()).
  bool flushGoesOn_ = false;
  std::uint64_t framesReceived_ = 0;
  std::uint64_t framesRefused_ = 0;
  String8 lastRefusal_;
  bool byeReceived_ = false;
  std::optional<Checkpoint> lastCheckpoint_;
};

// A Unix socket that listens at a path (removed again when it closes); each
// accepted connection is side 1. It never blocks: an event loop waits for a
// connection by polling fd() for input, then accepts it.
class Connection::Listener : public PtrInterface {
 public:
  // Raises the internal error "attribute log: listen: " and the system's
  // reason when it cannot listen at `path` (a file there already, say).
  static Ptr<Listener> unixListener(String8 const& path);
  // The next connection waiting, or null when none waits.
  Ptr<Connection> accept();
  int fd() const noexcept { return fd_; }
  ~Listener() override;

 private:
  template <class T, class... Args>
  friend Ptr<T> newPtr(Args&&... args);
  Listener(int fd, String8 path) noexcept : fd_(fd), path_(std::move(path)) {}

  int fd_;
  String8 path_;
};

}  // namespace Zel
