// The attribute-log form of every C++ type that an attribute, a key or a
// constructor argument of the model has: Codec<T>::write(out, value) puts a
// value on an output log, Codec<T>::read(in) takes it back from an input.
// Writers and readers of every record go through these, so that the two
// sides cannot drift apart.
//
// Reads are strict: a value outside its type's range raises the range error
// of the type's own constructor or conversion. Enumerations also have a
// tolerant read for scalar attributes, which takes an unknown number as it
// is and counts it on the demuxer. Bytes past the record's end raise the
// format error "attribute log record overrun".
#pragma once

#include <cstdint>
#include <type_traits>

#include "Cell/CellId.h"
#include "Ferrow/ValueTypes.h"
#include "HwOlvane/OlvaneId.h"
#include "Zel/Demuxer.h"
#include "Zel/NboAttrLog.h"
#include "Zel/U2.h"

namespace Hardware::replication {

using Out = Zel::Ptr<Zel::NboAttrLog::Out>;
using In = Zel::NboAttrLog::In;

template <class T>
struct Codec;

// A value written through its log form (out << value) and read back as
// T(raw), where `next` is the input's read of the raw value and T's
// constructor from it applies T's range rule.
template <class T, auto next>
struct LogFormCodec {
  static void write(Out const& out, T const& value) { out << value; }
  static T read(In& in) { return T((in.*next)()); }
};

template <>
struct Codec<bool> : LogFormCodec<bool, &In::nextbool> {};
template <>
struct Codec<unsigned char> : LogFormCodec<unsigned char, &In::nextU8> {};
template <>
struct Codec<unsigned int> : LogFormCodec<unsigned int, &In::nextU32> {};
template <>
struct Codec<Zel::Name> : LogFormCodec<Zel::Name, &In::nextString> {};
template <>
struct Codec<Cell::CellId> : LogFormCodec<Cell::CellId, &In::nextU16> {};
template <>
struct Codec<SmbusId> : LogFormCodec<SmbusId, &In::nextU8> {};
template <>
struct Codec<SmbusDeviceId> : LogFormCodec<SmbusDeviceId, &In::nextU8> {};
template <>
struct Codec<MuxBusId> : LogFormCodec<MuxBusId, &In::nextU8> {};
template <>
struct Codec<OlvaneAccelId> : LogFormCodec<OlvaneAccelId, &In::nextU8> {};

// U2: one byte, 0 to 3.
template <>
struct Codec<Zel::U2> {
  static void write(Out const& out, Zel::U2 value) { out << value.value(); }
  static Zel::U2 read(In& in) { return Zel::U2(in.nextU8()); }
};

// The accelerator byte (range-checked on read), then the agent byte.
template <>
struct Codec<OlvaneGlobalAccelId> {
  static void write(Out const& out, OlvaneGlobalAccelId value) { out << value; }
  static OlvaneGlobalAccelId read(In& in) { return OlvaneGlobalAccelId(&in, Zel::StreamBogon{}); }
};

// The number of `number` as an enumerator of `info`'s enumeration; a number
// that is none is taken as it is and counted on `unknown` (when given).
std::int32_t tolerantEnumeration(EnumerationInfo const& info, std::uint32_t number, Zel::NboAttrLog::Demuxer* unknown);

template <class E>
concept Enumeration = std::is_enum_v<E> && requires(E e) {
  enumerationInfo(e);
};

// An enumeration: its number as a signed 32-bit value, read back unsigned
// and cast back, so that negative numbers round-trip.
template <Enumeration E>
struct Codec<E> {
  static void write(Out const& out, E value) { out << static_cast<int>(value); }
  // An unknown number raises the enumeration's range error.
  static E read(In& in) { return static_cast<E>(enumerationByNumber(enumerationInfo(E{}), in.nextU32())); }
  // An unknown number is taken as it is and counted on `unknown`.
  static E readTolerant(In& in, Zel::NboAttrLog::Demuxer* unknown) {
    return static_cast<E>(tolerantEnumeration(enumerationInfo(E{}), in.nextU32(), unknown));
  }
};

// The 64-bit id of `entity` on `out`, 0 for null, announcing the entity
// first when the peer does not know it yet (then the record error makes the
// writer write the record again).
void entityWrite(Out const& out, Zel::Entity const* entity);
// The same without announcing a child: an entity the peer does not know yet
// raises the entity-id-unavailable error, and the writer defers the record.
void entityReferenceWrite(Out const& out, Zel::Entity const* entity);

// An entity: its 64-bit id on the log. Keys and constructor arguments are
// written with write(), references to other entities with
// writeReference(). A read answers null for id 0 or an id this end does not
// know, and raises "Entity is the wrong type" for an entity that is no T.
template <class T>
struct Codec<Zel::Ptr<T>> {
  static void write(Out const& out, Zel::Ptr<T> const& value) { entityWrite(out, value.ptr()); }
  static void writeReference(Out const& out, Zel::Ptr<T> const& value) { entityReferenceWrite(out, value.ptr()); }
  static Zel::Ptr<T> read(In& in) { return in.nextEntity<std::remove_const_t<T>>(); }
};

}  // namespace Hardware::replication
