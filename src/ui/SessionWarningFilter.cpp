#include "ui/SessionWarningFilter.h"

#include <QString>
#include <QtGlobal>

namespace kxo {
namespace {

// Qt goes on to use a directory of its own under /tmp, which is all we need of it.
constexpr char kNoRuntimeDirectory[] = "QStandardPaths: XDG_RUNTIME_DIR not set";

// Set once, before any other thread may log, and only read afterwards.
QtMessageHandler nextHandler = nullptr;

void withoutSessionWarning(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String(kNoRuntimeDirectory))) {
        return;
    }
    if (nextHandler != nullptr) {
        nextHandler(type, context, message);
    }
}

} // namespace

void installSessionWarningFilter()
{
    if (nextHandler != nullptr) {
        return;
    }
    nextHandler = qInstallMessageHandler(withoutSessionWarning);
}

} // namespace kxo
