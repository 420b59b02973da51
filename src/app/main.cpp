#include <clocale>
#include <cstdlib>

#include <QApplication>

#include "app/Application.h"
#include "platform/desktop/ExitSignals.h"
#include "platform/desktop/SingleInstanceLock.h"
#include "ui/SessionWarningFilter.h"

int main(int argc, char** argv)
{
    kxo::SingleInstanceLock instanceLock;
    if (std::getenv("KXO_ALLOW_MULTIPLE_INSTANCES") == nullptr
        && instanceLock.acquire() == kxo::SingleInstanceLock::Result::HeldElsewhere) {
        return 0;
    }
    kxo::installExitSignalHandlers();

    // Without a display the windows still exist, off screen.
    const auto unset = [](const char* name) {
        const char* value = std::getenv(name);
        return value == nullptr || *value == '\0';
    };
    if (unset("QT_QPA_PLATFORM") && unset("DISPLAY") && unset("WAYLAND_DISPLAY")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    kxo::installSessionWarningFilter();
    // The program reads no argument; Qt is not given any either.
    char fallbackName[] = "kxo_client";
    int qtArgc = 1;
    char* qtArgv[] = { argc > 0 && argv[0] != nullptr ? argv[0] : fallbackName, nullptr };
    QApplication qtApplication(qtArgc, qtArgv);
    // Qt takes the process locale from the environment; files and messages keep "." decimals.
    std::setlocale(LC_NUMERIC, "C");

    int code = 0;
    {
        kxo::Application application;
        code = application.run();
        instanceLock.release(); // before the application object is destroyed
    }
    return code;
}
