/*
 * Builds an OverlayRow for tests from a name, with icon index, level, speaking and muted
 * defaulting to zero or off.
 */
#pragma once

#include <string>
#include <utility>

#include "ui/OverlayWindow.h"

namespace kxo::test {

inline OverlayRow overlayRow(std::string name, int icon = 0, float level = 0.0f, bool speaking = false,
    bool muted = false)
{
    OverlayRow r;
    r.name = std::move(name);
    r.iconIndex = icon;
    r.level = level;
    r.speaking = speaking;
    r.muted = muted;
    return r;
}

} // namespace kxo::test
