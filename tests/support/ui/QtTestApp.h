#pragma once

class QApplication;

namespace kxo::test {

// The process's QApplication, made on first use (the platform comes from QT_QPA_PLATFORM,
// offscreen under ctest). Every widget test calls this before making a widget.
QApplication& qtTestApp();

} // namespace kxo::test
