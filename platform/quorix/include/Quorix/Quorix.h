// The Quorix library. The attribute log reaches it through the framework's
// message channel; nothing of it is called by name.
#pragma once

namespace Quorix {
// The library's version number.
int version() noexcept;
}  // namespace Quorix
