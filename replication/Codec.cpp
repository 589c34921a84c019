/*
 * Turns enumeration numbers read from a log into enumerators, keeping the raw number when the
 * lookup raises a range error, and writes entities as ids.
 */
#include "Codec.h"

#include "Zel/Entity.h"
#include "Zel/Exception.h"

namespace Hardware::replication {

std::int32_t tolerantEnumeration(EnumerationInfo const& info, std::uint32_t number, Zel::NboAttrLog::Demuxer* unknown) {
  try {
    Zel::Expect const expected(Zel::RangeException::kId);
    return enumerationByNumber(info, number);
  } catch (Zel::RangeException const&) {
    if (unknown) unknown->unknownEnumsInc(1);
    // The cast keeps negative values intact: 4294967295 comes back as -1.
    return static_cast<std::int32_t>(number);
  }
}

void entityWrite(Out const& out, Zel::Entity const* entity) {
  out << (entity ? entity->entityId(out, true, true, true) : Zel::EntityId(0));
}

void entityReferenceWrite(Out const& out, Zel::Entity const* entity) { out << out->connectionEidFor(entity); }

}  // namespace Hardware::replication
