#include "Quorix/Quorix.h"

namespace Quorix {
int version() noexcept { return 0; }
}  // namespace Quorix
