// The Kinkset library. Nothing of it is called by name.
#pragma once

namespace Kinkset {
// The library's version number.
int version() noexcept;
}  // namespace Kinkset
