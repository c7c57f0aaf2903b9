// The pointer shapes the window shows; the window layer sets the system cursor.
#pragma once

namespace platform {

// The system's arrow and hand (link) pointers.
enum class Cursor { Arrow, Hand };

}  // namespace platform
