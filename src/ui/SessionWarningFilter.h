#pragma once

namespace kxo {

// Keeps Qt's complaint about a session without a runtime directory (a root shell, a
// service, a minimal session) off the terminal for the life of the process; the user can do
// nothing about it, and the program's own lines on standard error are the only ones it
// prints. Every other message goes on to the handler that was in place. Call it once, on the
// main thread, before the application object of Qt is made.
void installSessionWarningFilter();

} // namespace kxo
