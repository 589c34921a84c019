// What the tests of the log forms share: the body bytes that a writer puts
// into one record, and an input standing on a record of given body bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "Zel/NboAttrLog.h"

namespace ferrow_test {

using Bytes = std::vector<std::uint8_t>;

// The body of one record written by `write` between token 1 and token 3.
inline Bytes bodyOf(std::function<void(Zel::Ptr<Zel::NboAttrLog::Out> const&)> const& write) {
  Zel::Ptr<Zel::NboAttrLog::Out> const out = Zel::NboAttrLog::Out::outIs();
  out->nextHeaderIs({Zel::EntityId(5), 258});
  out << Zel::Connection::Out::transactOpen;
  write(out);
  out << Zel::Connection::Out::transactCommit;
  std::vector<Zel::NboAttrLog::Wire::DecodedFrame> const frames = out->decode();
  EXPECT_EQ(frames.size(), 1u);
  return frames.empty() ? Bytes{} : frames[0].body;
}

// An input of its own standing on a record whose body is `body`.
inline Zel::Ptr<Zel::NboAttrLog::In> recordIn(Bytes const& body) {
  Zel::Ptr<Zel::NboAttrLog::Out> const out = Zel::NboAttrLog::Out::outIs();
  out->nextHeaderIs({Zel::EntityId(5), 258});
  out << Zel::Connection::Out::transactOpen;
  for (std::uint8_t const byte : body) out->fixedIs(byte);
  out << Zel::Connection::Out::transactCommit;
  return Zel::NboAttrLog::In::inIs(out->committed());
}

}  // namespace ferrow_test
