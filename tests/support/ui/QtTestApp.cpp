/*
 * Returns the QApplication already running, or makes one once; the static argc and argv outlive
 * it, as QApplication requires.
 */
#include "support/ui/QtTestApp.h"

#include <QApplication>

namespace kxo::test {

QApplication& qtTestApp()
{
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return *existing;
    }
    static int argc = 1;
    static char name[] = "kxo_ui_tests";
    static char* argv[] = { name, nullptr };
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

} // namespace kxo::test
