#pragma once

namespace kxo {

// SIGINT, SIGTERM and SIGHUP (Ctrl+C, kill, the end of the session) ask the program to end
// the way the tray's exit item does: the handler only raises a flag that the main loop reads.
// A second signal of the same kind, after the first, ends the process at once.
void installExitSignalHandlers();
bool exitSignalReceived();
// Lowers the flag again (tests).
void clearExitSignal();

} // namespace kxo
