#include "Kinkset/Kinkset.h"

namespace Kinkset {
int version() noexcept { return 0; }
}  // namespace Kinkset
