#pragma once

#include "setup/SetupTypes.h"

namespace kxo {

// The modal lobby shown before a raid. While it is open, its own loop is the only message pump.
class SetupWindow {
public:
    static SetupResult showModal(const AppSettings& settings, SetupRoomSource source);
};

} // namespace kxo
