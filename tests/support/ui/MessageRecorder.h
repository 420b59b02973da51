#pragma once

#include <QString>
#include <QtGlobal>

#include <string>
#include <vector>

namespace kxo::test {

// Records every Qt message while it lives, in place of the handler that was installed.
// One at a time, on the main thread.
class MessageRecorder {
public:
    MessageRecorder()
        : previous(qInstallMessageHandler(record))
    {
        recorded() = &messages;
    }
    ~MessageRecorder()
    {
        qInstallMessageHandler(previous);
        recorded() = nullptr;
    }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    std::vector<std::string> messages;

private:
    static std::vector<std::string>*& recorded()
    {
        static std::vector<std::string>* current = nullptr;
        return current;
    }
    static void record(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        if (recorded() != nullptr) {
            recorded()->push_back(message.toStdString());
        }
    }

    QtMessageHandler previous;
};

} // namespace kxo::test
