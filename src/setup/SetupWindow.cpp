#include "setup/SetupWindow.h"

namespace kxo {

// Until the lobby window exists, the lobby behaves as when its window cannot be made: the
// result is accepted and the application core chooses the room.
SetupResult SetupWindow::showModal(const AppSettings&, SetupRoomSource) { return SetupResult {}; }

} // namespace kxo
