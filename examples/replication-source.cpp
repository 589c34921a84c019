// The source of docs/replication.md (the page shows it whole): publishes a
// small topology to one copy after another at a Unix socket, makes the next
// change of its list for each line on standard input, and tells when the
// copy has caught up. It ends at the end of its input.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <vector>

#include "Ferrow/SmbusTopology.h"
#include "Zel/Demuxer.h"
#include "Zel/Exception.h"
#include "Zel/NboAttrLogConnection.h"

using namespace Hardware;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: ferrow-replication-source PATH\n";
    return 2;
  }
  Zel::Ptr<SmbusTopology> topology = SmbusTopology::SmbusTopologyIs("board");
  Zel::Ptr<Smbus> bus = topology->nodeIs("host", Cell::cellId())->smbusIs("smb0");
  bus->deviceIs("temp0", 0x48);
  std::vector<std::function<void()>> const changes = {
      [&] { bus->deviceIs("temp1", 0x49)->readDelayIs(delay1ms); },
      [&] { bus->device("temp0")->readDelayIs(delay10ms); },
      [&] { bus->deviceDel("temp1"); },
  };
  std::size_t changed = 0;

  Zel::Ptr<Zel::Connection::Listener> listener;
  try {
    listener = Zel::Connection::Listener::unixListener(argv[1]);
  } catch (Zel::Exception const& error) {
    std::cerr << "ferrow-replication-source: " << error.what() << '\n';
    return 1;
  }
  Zel::Ptr<Zel::Connection> copy;  // the copy being served, one at a time
  std::uint64_t sent = 0;          // the last checkpoint sent
  std::uint64_t answered = 0;      // the last one the copy answered
  bool checkpointDue = false;      // a checkpoint goes once the flush drains
  bool inputOpen = true;
  while (inputOpen) {
    // Wait for a copy (while none is served), a line, input from the copy,
    // or room for the output that waits for it.
    pollfd fds[] = {{copy ? -1 : listener->fd(), POLLIN, 0},
                    {STDIN_FILENO, POLLIN, 0},
                    {copy ? copy->readFd() : -1, POLLIN, 0},
                    {copy && copy->outputWaiting() ? copy->writeFd() : -1, POLLOUT, 0}};
    ::poll(fds, 4, -1);
    if (!copy && (copy = listener->accept())) {
      copy->demuxer()->rootPublish(topology);  // its creation record, then the whole state
      checkpointDue = true;
      std::cout << "source: a copy connected" << std::endl;
    }
    if (fds[1].revents) {
      char bytes[256];
      ssize_t const n = ::read(STDIN_FILENO, bytes, sizeof bytes);
      inputOpen = n > 0;
      for (auto lines = std::count(bytes, bytes + std::max<ssize_t>(n, 0), '\n'); lines > 0; --lines)
        if (changed < changes.size()) {
          changes[changed++]();
          std::cout << "source: change " << changed << std::endl;
          checkpointDue = copy != nullptr;
        }
    }
    if (!copy) continue;
    copy->pump();  // the scheduled flush, writing, reading
    if (!copy->isOpen()) {
      std::cout << "source: the copy went away (" << copy->error() << ")" << std::endl;
      copy = nullptr;
      continue;
    }
    // Once every record of the changes is out, a checkpoint: the copy
    // answers it when it has applied everything before it.
    if (checkpointDue && copy->demuxer()->scheduledCount() == 0) {
      copy->out()->checkpointIs(++sent, 0);
      checkpointDue = false;
    }
    if (copy->lastCheckpoint() && copy->lastCheckpoint()->number != answered) {
      answered = copy->lastCheckpoint()->number;
      std::cout << "source: the copy caught up with checkpoint " << answered << std::endl;
    }
  }
  if (copy) {
    // Goodbye: the copy then closes without an error.
    copy->out()->byeIs();
    while (copy->isOpen() && copy->outputWaiting()) {
      pollfd out{copy->writeFd(), POLLOUT, 0};
      ::poll(&out, 1, -1);
      copy->pump();
    }
  }
}
