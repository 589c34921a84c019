// Attribute-log connection ends over every transport: the same session gives
// the same frames, a second process gets the bytes over a socket, and a peer
// that goes away or sends bad bytes closes the connection with an error (the
// process lives on). An event loop can wait on every end over descriptors
// and on the listener; nothing of theirs blocks.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Ferrow/SmbusTopology.h"
#include "Fixtures.h"
#include "TwoEnds.h"
#include "Zel/Demuxer.h"
#include "Zel/NboAttrLog.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Zel::Connection;
using Zel::EntityId;
using Zel::Ptr;
using Zel::NboAttrLog::In;
using Zel::NboAttrLog::Out;
namespace Wire = Zel::NboAttrLog::Wire;
// The two manipulators bracket a record's body: values streamed after open stay staged, and only
// commit turns them into a frame.
constexpr auto open = Connection::Out::transactOpen;
constexpr auto commit = Connection::Out::transactCommit;

// What a session writes: records of several shapes, a record left staged
// (which the next header discards), markers, a checkpoint, a record with the
// longest body, and a bye.
void writeSession(Ptr<Out> const& out) {
  // The loop varies one property per modulus so that their combinations differ: i = 0 gives entity
  // 5 and attribute -258, i = 1 gives entity 9 and attribute 259.
  for (std::uint32_t i = 0; i < 300; ++i) {
    out->nextHeaderIs({EntityId(4 * i + 5), static_cast<Zel::AttributeId>(258 + i % 8) * (i % 5 ? 1 : -1), 1, 0,
                       i % 3 ? 0u : 151u, 0});
    out << open << i << Zel::String8("member" + std::to_string(i)) << (i % 2 == 0)
        << static_cast<unsigned long long>(i) * 0x0101010101ull;
    if (i % 7 == 0) {
      out->currentPayloadSectionIs(3);
      out << static_cast<unsigned char>(i);
    }
    out << commit;
    // The uncommitted record must leave no frame. At i = 100 the marker below is also written
    // while it is staged, and the header of i = 101 then drops it.
    if (i == 100) {
      out->nextHeaderIs({EntityId(0xDEAD), 999});
      out << open << 1u;  // never committed
    }
    // Markers fall at i = 0, 50, 100, 150, 200 and 250, with transaction types 0, 2, 1, 0, 2, 1,
    // so each of the three types occurs twice.
    if (i % 50 == 0) out->transactionMarkerIs(EntityId(4 * i + 5), 259, static_cast<std::uint8_t>(i % 3), i);
  }
  out->checkpointIs(1, 0x42);
  out->nextHeaderIs({EntityId(9), 260});
  out << open;
  // Sixteen strings of 65534 characters carry 1048544 bytes of text in one record, so a transport
  // has to pass a frame in many pieces.
  for (int i = 0; i < 16; ++i) out << Zel::String8(std::string(65534, static_cast<char>('a' + i)));
  out << commit;
  out->byeIs();
}

// Writes the session to a log with no connection and decodes it there, which gives the reference
// that sessions sent over a transport are compared with.
std::vector<Wire::DecodedFrame> expectedSession() {
  Ptr<Out> out = Out::outIs();
  writeSession(out);
  return out->decode();
}

// Keeps every frame it is handed, with its body.
struct Recorder : Connection::FrameHandler {
  std::vector<Wire::DecodedFrame> frames;
  // Reads the body to its end, since the reader is only lent for the call. Frames without a body,
  // such as a checkpoint or a bye, are kept with an empty one.
  void onFrame(In& in) override {
    Bytes body;
    while (in.readableBytes() != 0) body.push_back(in.nextU8());
    frames.push_back({in.frame(), body});
  }
};

// Pumps the ends until `done` or ten seconds have passed.
bool pumpUntil(std::vector<Ptr<Connection>> const& ends, std::function<bool()> const& done) {
  // The steady clock keeps the limit at ten seconds even when the system time is changed during a
  // test.
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The condition is tested before the deadline and before pumping, so one that already holds
  // returns true without moving a byte.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    for (Ptr<Connection> const& end : ends) end->pump();
    std::this_thread::yield();
  }
  return true;
}

// The frames the second end receives of a session the first writes, and of
// a short session the other way.
std::vector<Wire::DecodedFrame> runSession(Connection::Pair const& pair) {
  Recorder atSecond, atFirst;
  // Both handlers are set before anything is written, so no frame can arrive unrecorded.
  pair.second->frameHandlerIs(&atSecond);
  pair.first->frameHandlerIs(&atFirst);
  writeSession(pair.first->out());
  pair.second->out()->checkpointIs(2, 0x43);
  pair.second->out()->byeIs();
  // Waiting for the bye in both directions means every earlier frame has arrived too, as the bye
  // is the last frame each side writes.
  EXPECT_TRUE(
      pumpUntil({pair.first, pair.second}, [&] { return pair.second->byeReceived() && pair.first->byeReceived(); }));
  EXPECT_TRUE(pair.first->isOpen()) << pair.first->error();
  EXPECT_TRUE(pair.second->isOpen()) << pair.second->error();
  // The short session back is one checkpoint and one bye, and both reach the handler.
  EXPECT_EQ(atFirst.frames.size(), 2u);
  EXPECT_EQ(pair.first->lastCheckpoint()->digest, 0x43u);
  EXPECT_EQ(pair.second->lastCheckpoint()->digest, 0x42u);
  // The recorders are locals of this function while the pair belongs to the caller, so the ends
  // must let go of them before the return.
  pair.first->frameHandlerIs(nullptr);
  pair.second->frameHandlerIs(nullptr);
  return atSecond.frames;
}

std::string socketPath() {
  // mkdtemp overwrites the X's in place, so this has to be a writable array. The new directory
  // keeps the socket's path from clashing with that of another run.
  char dir[] = "/tmp/ferrow-attrlog-XXXXXX";
  EXPECT_NE(::mkdtemp(dir), nullptr);
  return std::string(dir) + "/log";
}

Connection::Pair unixPair() {
  std::string const path = socketPath();
  Ptr<Connection::Listener> listener = Connection::Listener::unixListener(path);
  // Connecting before accepting works in a single thread because the kernel queues the connection
  // on the listening socket until accept takes it.
  Ptr<Connection> connecting = Connection::unixConnection(path);
  Ptr<Connection> accepted = listener->accept();
  // The listener goes before the rmdir, which removes only an empty directory. The two connected
  // ends do not need it any more.
  listener = nullptr;
  ::rmdir(path.substr(0, path.rfind('/')).c_str());
  // The order matters: callers expect the first end to be side 0 and the second to be side 1.
  return {connecting, accepted};
}

// One way to connect two ends. The function makes a fresh pair at each call, so a test that closes
// its ends leaves nothing behind for the next; the name marks the transport in failure messages.
struct Transport {
  char const* name;
  std::function<Connection::Pair()> pair;
};
Transport const kTransports[] = {
    {"in-memory pair", Connection::memoryPair},
    {"socket pair", Connection::socketPair},
    {"pipe pair", Connection::pipePair},
    {"Unix socket", unixPair},
};

TEST(AttrLogConnection, TheSameSessionGivesTheSameFramesOverEveryTransport) {
  std::vector<Wire::DecodedFrame> const expected = expectedSession();
  // 300 records, 6 markers, then the checkpoint, the long record and the bye: 309 frames. The
  // abandoned record of i = 100 would make it 310.
  ASSERT_EQ(expected.size(), 300u + 6 + 3);
  for (Transport const& transport : kTransports) {
    Connection::Pair const pair = transport.pair();
    EXPECT_EQ(pair.first->side(), 0);
    EXPECT_EQ(pair.second->side(), 1);
    EXPECT_TRUE(pair.first->in()->isUp());
    EXPECT_EQ(runSession(pair), expected) << transport.name;
    EXPECT_EQ(pair.first->out()->connection(), pair.first.ptr());
  }
}

TEST(AttrLogConnection, AStagedRecordNeverReachesThePeer) {
  for (Transport const& transport : kTransports) {
    Connection::Pair const pair = transport.pair();
    Recorder recorder;
    pair.second->frameHandlerIs(&recorder);
    Ptr<Out> const& out = pair.first->out();
    out->nextHeaderIs({EntityId(5), 258});
    out << open << 7u;
    // A checkpoint goes out past the staged record, so its arrival shows that the peer has read
    // beyond the point where that record was begun.
    out->checkpointIs(1, 1);
    ASSERT_TRUE(pumpUntil({pair.first, pair.second}, [&] { return pair.second->lastCheckpoint().has_value(); }));
    out->nextHeaderIs({EntityId(9), 259});
    out << open << 8u << commit;
    out->byeIs();
    ASSERT_TRUE(pumpUntil({pair.first, pair.second}, [&] { return pair.second->byeReceived(); }));
    // The frames are the checkpoint, the record of entity 9 and the bye. A leaked record of entity
    // 5 would be a fourth.
    ASSERT_EQ(recorder.frames.size(), 3u) << transport.name;
    EXPECT_EQ(recorder.frames[1].frame.header.entityId, EntityId(9)) << transport.name;
    EXPECT_EQ(recorder.frames[1].body, (Bytes{0, 0, 0, 8})) << transport.name;
    pair.second->frameHandlerIs(nullptr);
  }
}

// Sends back what it receives: each record with its header and body, each
// marker and checkpoint, and a bye at the end.
struct Echo : Connection::FrameHandler {
  // Must be set before the first frame arrives, since every branch below writes to it.
  Ptr<Out> out;
  void onFrame(In& in) override {
    Wire::Frame const& frame = in.frame();
    switch (frame.kind) {
      case Wire::FrameKind::record:
        // The header is sent on as received and the body copied byte by byte, so the echo needs no
        // knowledge of the types in the record.
        out->nextHeaderIs(in.header());
        out << open;
        while (in.readableBytes() != 0) out << in.nextU8();
        out << commit;
        break;
      case Wire::FrameKind::marker:
        // The frame holds its number in a wider type than a marker takes. The session's marker
        // numbers end at 250, so the cast loses nothing.
        out->transactionMarkerIs(frame.header.entityId, frame.header.attributeId, frame.transactionType,
                                 static_cast<std::uint32_t>(frame.number));
        break;
      case Wire::FrameKind::checkpoint:
        out->checkpointIs(frame.number, frame.digest);
        break;
      default:
        out->byeIs();
    }
  }
};

TEST(AttrLogConnection, BytesRoundTripBetweenTwoProcessesOverASocket) {
  Connection::Pair pair = Connection::socketPair();
  pid_t const child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // After the fork both processes hold both ends. Each drops the one it does not use, as a
    // leftover copy of the descriptor would hide the other process's exit.
    pair.first = nullptr;
    Echo echo;
    echo.out = pair.second->out();
    pair.second->frameHandlerIs(&echo);
    // Having received the bye is not enough: the child leaves through _exit, which would lose
    // echoed bytes still waiting in the log.
    bool const done =
        pumpUntil({pair.second}, [&] { return pair.second->byeReceived() && echo.out->unsentBytes() == 0; });
    ::_exit(done && pair.second->isOpen() ? 0 : 1);
  }
  pair.second = nullptr;
  Recorder recorder;
  pair.first->frameHandlerIs(&recorder);
  writeSession(pair.first->out());
  EXPECT_TRUE(pumpUntil({pair.first}, [&] { return pair.first->byeReceived(); })) << pair.first->error();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child exits with 0 only when it finished in time and its end was still open, so errors on
  // its side show here.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Each frame was encoded and decoded twice, once on each way, and must still equal the
  // reference.
  EXPECT_EQ(recorder.frames, expectedSession());
  pair.first->frameHandlerIs(nullptr);
}

bool sigpipePending() {
  // A SIGPIPE raised while the signal is blocked does not kill the process but stays pending, and
  // this is where it would show.
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE);
}

TEST(AttrLogConnection, WritingToAPeerThatIsGoneClosesWithAnErrorAndNoSignal) {
  // With a null new action, and a null new mask below, these calls only read the current state,
  // which is compared again at the end.
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &before), 0);
  sigset_t maskBefore;
  pthread_sigmask(SIG_SETMASK, nullptr, &maskBefore);
  for (Transport const& transport : kTransports) {
    Connection::Pair pair = transport.pair();
    // Dropping the last reference closes the peer, so the record written next has nobody to read
    // it.
    pair.second = nullptr;
    pair.first->out()->nextHeaderIs({EntityId(5), 258});
    pair.first->out() << open << 1u << commit;
    pair.first->pump();
    EXPECT_FALSE(pair.first->isOpen()) << transport.name;
    EXPECT_EQ(pair.first->error(), "attribute log: connection lost: Broken pipe") << transport.name;
    EXPECT_FALSE(pair.first->in()->isUp()) << transport.name;
    pair.first->pump();  // a closed end does nothing
    EXPECT_FALSE(sigpipePending()) << transport.name;
  }
  struct sigaction after {};
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &after), 0);
  // Handler and mask belong to the whole program, so using a connection must leave both as they
  // were.
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  sigset_t maskAfter;
  pthread_sigmask(SIG_SETMASK, nullptr, &maskAfter);
  EXPECT_EQ(sigismember(&maskAfter, SIGPIPE), sigismember(&maskBefore, SIGPIPE));
}

TEST(AttrLogConnection, APeerThatGoesAwayWithoutAByeIsAnErrorAndWithOneIsNot) {
  for (Transport const& transport : kTransports) {
    for (bool bye : {false, true}) {
      Connection::Pair pair = transport.pair();
      if (bye) pair.first->out()->byeIs();
      pair.first->flush();
      pair.first = nullptr;
      // Uses receive() and not pump(), as pump() also writes, and the test above shows that
      // writing to a gone peer ends in "Broken pipe".
      pair.second->receive();
      // The end closes in both cases; the bye decides only whether an error is recorded.
      EXPECT_FALSE(pair.second->isOpen()) << transport.name;
      EXPECT_EQ(pair.second->error(), bye ? "" : "attribute log: peer closed the connection") << transport.name;
    }
  }
}

// An end of side 1 over a socket whose other end the test writes raw bytes to.
struct RawPeer {
  int fd = -1;
  Ptr<Connection> end;
  RawPeer() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    fd = fds[0];
    // The end uses one descriptor for reading and writing. Being side 1, it expects the preamble
    // of side 0 from the test.
    end = Connection::fdConnection(fds[1], fds[1], 1);
  }
  ~RawPeer() {
    // Tests that close the descriptor early set it to -1, which keeps it from being closed twice
    // here.
    if (fd >= 0) ::close(fd);
  }
  void send(Bytes const& bytes) { EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<long>(bytes.size())); }
};

Bytes const kPreambleOfSide0{0x5A, 0x4C, 0x4F, 0x47, 0x01, 0x00, 0x00, 0x00};

TEST(AttrLogConnection, BadBytesCloseTheConnectionWithTheStreamError) {
  RawPeer peer;
  // Four bytes are only half a preamble, yet the end refuses them at once and does not wait for
  // the rest.
  peer.send({0x47, 0x45, 0x54, 0x20});
  peer.end->pump();
  EXPECT_FALSE(peer.end->isOpen());
  EXPECT_EQ(peer.end->error(), "attribute log: not an attribute-log stream");

  RawPeer cut;
  cut.send(kPreambleOfSide0);
  // The first 8 of the 11 bytes of a record that a later test sends whole. A frame cut short is no
  // error yet, so the end stays open and waits for more.
  cut.send({0x01, 0x05, 0x84, 0x04, 0x00, 0x04, 0x00, 0x00});
  cut.end->pump();
  EXPECT_TRUE(cut.end->isOpen());
  // Takes the end's own preamble out of the socket, so that the close below is an orderly end of
  // stream and not the reset tried last in this test.
  Bytes preamble(8);
  EXPECT_EQ(::read(cut.fd, preamble.data(), preamble.size()), 8);
  ::close(std::exchange(cut.fd, -1));
  cut.end->pump();
  EXPECT_EQ(cut.end->error(), "attribute log: peer closed the connection");

  // A socket closed with bytes it never read resets the connection.
  RawPeer reset;
  // The flush puts the end's preamble into the peer's socket, where it is still unread at the
  // close.
  reset.end->flush();
  ::close(std::exchange(reset.fd, -1));
  reset.end->receive();
  EXPECT_EQ(reset.end->error(), "attribute log: connection lost: Connection reset by peer");
}

// Refuses the frames of one entity id by raising, as a failing reactor would.
struct Refusing : Recorder {
  void onFrame(In& in) override {
    if (in.header().entityId == EntityId(5)) {
      // With a body of two bytes this read itself raises; with four it succeeds and the
      // RangeException follows. One entity id thus gives two kinds of refusal.
      in.nextU32();
      throw Zel::RangeException("SmbusDelay");
    }
    if (in.header().entityId == EntityId(13)) throw 13;  // not even a std::exception
    Recorder::onFrame(in);
  }
};

TEST(AttrLogConnection, ARefusedFrameIsCountedAndTheNextOneGoesOn) {
  RawPeer peer;
  Refusing refusing;
  peer.end->frameHandlerIs(&refusing);
  peer.send(kPreambleOfSide0);
  peer.send({0x02, 0x07, 0x00, 0x07, 0x00});              // marker of transaction type 7
  peer.send({0x01, 0x0D, 0x84, 0x04, 0x00, 0x00, 0x03});  // refused by the handler (a throw of an int)
  // Refused frames count as received too, so both arrive at a count of 2.
  ASSERT_TRUE(pumpUntil({peer.end}, [&] { return peer.end->framesReceived() == 2; }));
  // A thrown int carries no message, so the refusal gets a general text.
  EXPECT_EQ(peer.end->lastRefusal(), "attribute log: record refused");
  peer.send({0x01, 0x05, 0x84, 0x04, 0x00, 0x02, 0x00, 0x01, 0x03});              // an overrun in the handler
  peer.send({0x01, 0x05, 0x84, 0x04, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x03});  // refused by the handler
  peer.send({0x01, 0x09, 0x84, 0x04, 0x00, 0x01, 0x2A, 0x03});                    // taken
  peer.send({0x11});
  ASSERT_TRUE(pumpUntil({peer.end}, [&] { return peer.end->byeReceived(); }));
  EXPECT_TRUE(peer.end->isOpen());
  EXPECT_EQ(peer.end->framesReceived(), 6u);
  // Refused are the marker of type 7, the thrown int, the overrun and the RangeException. The
  // record of entity 9 and the bye are taken, which makes six received.
  EXPECT_EQ(peer.end->framesRefused(), 4u);
  // Frames taken later do not clear the text, so it still names the last refusal.
  EXPECT_EQ(peer.end->lastRefusal(), "SmbusDelay");
  ASSERT_EQ(refusing.frames.size(), 2u);
  EXPECT_EQ(refusing.frames[0].body, Bytes{0x2A});
  peer.end->frameHandlerIs(nullptr);
}

TEST(AttrLogConnection, TheRefusalOfABadTransactionTypeNamesIt) {
  RawPeer peer;
  Recorder recorder;
  peer.end->frameHandlerIs(&recorder);
  peer.send(kPreambleOfSide0);
  // Two markers of five bytes each in one write, of types 3 and 2. Only the second is valid, as
  // types run from 0 to 2.
  peer.send({0x02, 0x07, 0x00, 0x03, 0x00, 0x02, 0x07, 0x00, 0x02, 0x00});
  ASSERT_TRUE(pumpUntil({peer.end}, [&] { return peer.end->framesReceived() == 2; }));
  EXPECT_EQ(peer.end->lastRefusal(), "attribute log: unknown transaction type 3");
  // The bad marker is refused before the handler sees it.
  ASSERT_EQ(recorder.frames.size(), 1u);
  EXPECT_EQ(recorder.frames[0].frame.transactionType, 2);
  peer.end->frameHandlerIs(nullptr);
}

// Drops the last reference to its own connection at the first frame.
struct Dropping : Connection::FrameHandler {
  // Points at the test's own reference, so clearing it in the handler releases the end while that
  // end is still reading.
  Ptr<Connection>* end = nullptr;
  int frames = 0;
  void onFrame(In&) override {
    ++frames;
    *end = nullptr;
  }
};

TEST(AttrLogConnection, AHandlerMayDropItsConnectionWhileItReads) {
  Connection::Pair pair = Connection::memoryPair();
  Dropping dropping;
  dropping.end = &pair.second;
  pair.second->frameHandlerIs(&dropping);
  pair.first->out()->checkpointIs(1, 1);
  pair.first->out()->byeIs();
  pair.first->flush();
  // Both frames are waiting already, so this one call hands over both, although the first clears
  // pair.second. The handler is not unset afterwards, as the end is gone.
  pair.second->receive();
  EXPECT_EQ(pair.second, nullptr);
  EXPECT_EQ(dropping.frames, 2);  // the end lived until the read was done
}

}  // namespace

namespace {

// What poll answers for `fd` and `events`: at once, or within ten seconds.
short readyNow(int fd, short events) {
  pollfd entry{fd, events, 0};
  return ::poll(&entry, 1, 0) == 1 ? entry.revents : 0;
}
bool readyWithin(int fd, short events) {
  pollfd entry{fd, events, 0};
  return ::poll(&entry, 1, 10000) == 1 && (entry.revents & events);
}

// Commits records until the output holds 4 MiB, more than any descriptor
// takes before its reader reads.
void commitMuchOutput(Ptr<Out> const& out) {
  for (int i = 0; i < 64; ++i) {
    out->nextHeaderIs({EntityId(5), 258});
    out << open << Zel::String8(std::string(65534, 'x')) << commit;
  }
}

TEST(AttrLogConnection, EveryEndOverDescriptorsGivesTheDescriptorsToWaitOn) {
  for (Transport const& transport : kTransports) {
    SCOPED_TRACE(transport.name);
    Connection::Pair pair = transport.pair();
    Connection& first = *pair.first;
    Connection& second = *pair.second;
    bool const memory = std::string(transport.name) == "in-memory pair";
    // The preamble waits to be sent.
    EXPECT_TRUE(first.outputWaiting());
    if (memory) {
      EXPECT_EQ(first.readFd(), -1);
      EXPECT_EQ(first.writeFd(), -1);
      first.flush();
      EXPECT_FALSE(first.outputWaiting());
      continue;
    }
    ASSERT_GE(first.readFd(), 0);
    ASSERT_GE(first.writeFd(), 0);
    bool const pipes = std::string(transport.name) == "pipe pair";
    EXPECT_EQ(first.readFd() == first.writeFd(), !pipes);
    first.flush();
    second.flush();
    EXPECT_FALSE(first.outputWaiting());
    // Input is there to read once the peer has written, and not after it
    // has been read.
    ASSERT_TRUE(readyWithin(second.readFd(), POLLIN));
    second.receive();
    EXPECT_FALSE(readyNow(second.readFd(), POLLIN) & POLLIN);
    first.out()->checkpointIs(1, 1);
    EXPECT_TRUE(first.outputWaiting());
    first.flush();
    ASSERT_TRUE(readyWithin(second.readFd(), POLLIN));
    second.receive();
    EXPECT_EQ(second.lastCheckpoint()->number, 1u);

    // More output than the descriptor takes: it waits, and the descriptor
    // is not writable until the peer reads.
    commitMuchOutput(first.out());
    first.flush();
    ASSERT_TRUE(first.outputWaiting());
    EXPECT_FALSE(readyNow(first.writeFd(), POLLOUT) & POLLOUT);
    std::uint64_t const frames = second.framesReceived();
    for (int rounds = 0; first.outputWaiting() && rounds < 100000; ++rounds) {
      second.receive();
      if (readyNow(first.writeFd(), POLLOUT) & POLLOUT) first.flush();
    }
    EXPECT_FALSE(first.outputWaiting());
    ASSERT_TRUE(pumpUntil({pair.second}, [&] { return second.framesReceived() == frames + 64; }));

    first.close();
    EXPECT_EQ(first.readFd(), -1);
    EXPECT_EQ(first.writeFd(), -1);
    EXPECT_FALSE(first.outputWaiting());
  }
}

// A flush that the full output stopped, or that wrote and has more to
// write, is output waiting even when the descriptor took every byte; one
// that can write nothing now (its ids ran out) is not, so a loop that waits
// on outputWaiting() never spins on it.
TEST(AttrLogConnection, AFlushThatGoesOnIsOutputWaitingAndOneThatCannotIsNot) {
  auto const topology = Hardware::SmbusTopology::SmbusTopologyIs("board");
  auto const bus = topology->nodeIs("host", Cell::CellId(1))->smbusIs("smb0");
  for (int i = 0; i < 50; ++i) bus->deviceIs(Zel::Name("d" + std::to_string(i)), Hardware::SmbusDeviceId(i));

  Connection::Pair const pair = Connection::memoryPair();
  pair.first->out()->highWaterIs(256);
  pair.first->demuxer()->rootPublish(topology);
  int pumps = 0;
  for (; pair.first->outputWaiting() && pumps < 1000; ++pumps) {
    pair.first->pump();
    pair.second->pump();
  }
  EXPECT_GT(pumps, 2);
  EXPECT_EQ(pair.first->demuxer()->scheduledCount(), 0u);
  EXPECT_EQ(ferrow_test::dumpOfRoot<Hardware::SmbusTopology>(*pair.second), Hardware::canonicalDump(*topology));

  Connection::Pair const starved = Connection::memoryPair();
  starved.first->demuxer()->entityIdLimitIs(1);
  starved.first->demuxer()->rootPublish(topology);
  ferrow_test::pumpBoth(starved, 3);
  EXPECT_NE(starved.first->demuxer()->scheduledCount(), 0u);
  EXPECT_FALSE(starved.first->outputWaiting());
}

TEST(AttrLogConnection, TheListenerGivesItsDescriptorAndAcceptsWithoutWaiting) {
  std::string const path = socketPath();
  Ptr<Connection::Listener> listener = Connection::Listener::unixListener(path);
  ASSERT_GE(listener->fd(), 0);
  EXPECT_FALSE(readyNow(listener->fd(), POLLIN) & POLLIN);
  EXPECT_EQ(listener->accept(), nullptr);
  for (int copy = 0; copy < 2; ++copy) {
    Ptr<Connection> const connecting = Connection::unixConnection(path);
    ASSERT_TRUE(readyWithin(listener->fd(), POLLIN));
    Ptr<Connection> const accepted = listener->accept();
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(accepted->side(), 1);
    EXPECT_EQ(listener->accept(), nullptr);
    connecting->out()->byeIs();
    ASSERT_TRUE(pumpUntil({connecting, accepted}, [&] { return accepted->byeReceived(); }));
  }
  listener = nullptr;
  EXPECT_NE(::access(path.c_str(), F_OK), 0);  // the socket is gone
  ::rmdir(path.substr(0, path.rfind('/')).c_str());
}

// A socket file left by a process that is gone, as a killed source leaves it.
void leaveStaleSocket(std::string const& path) {
  int const fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr const*>(&address), sizeof address), 0);
  ::close(fd);
}

TEST(AttrLogConnection, ConnectingAndListeningFailAtOnceWithTheSystemsReason) {
  std::string const path = socketPath();
  EXPECT_EQ(ferrow_test::messageOf<Zel::InternalException>([&] { Connection::unixConnection(path); }),
            "attribute log: connect: No such file or directory");
  leaveStaleSocket(path);
  EXPECT_EQ(ferrow_test::messageOf<Zel::InternalException>([&] { Connection::unixConnection(path); }),
            "attribute log: connect: Connection refused");
  EXPECT_EQ(ferrow_test::messageOf<Zel::InternalException>([&] { Connection::Listener::unixListener(path); }),
            "attribute log: listen: Address already in use");
  ::unlink(path.c_str());
  ::rmdir(path.substr(0, path.rfind('/')).c_str());
}

}  // namespace
