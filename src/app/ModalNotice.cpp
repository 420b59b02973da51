#include "app/ModalNotice.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

namespace kxo {

void showModalNotice(const std::string& caption, const std::string& text)
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return; // no window system to show it on
    }
    QMessageBox box(QMessageBox::Information, QString::fromStdString(caption), QString::fromStdString(text),
        QMessageBox::Ok);
    box.exec();
}

} // namespace kxo
