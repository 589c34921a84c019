/*
 * Turns a message into a thrown exception of one fixed type per function.
 */
#include "Zel/Exception.h"

namespace Zel {

void throwRangeException(String8 const& message) { throw RangeException(message); }
void throwNameInUseException(String8 const& message) { throw NameInUseException(message); }
void throwInternalException(String8 const& message) { throw InternalException(message); }

}  // namespace Zel
