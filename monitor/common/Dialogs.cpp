/*
 * Desktop versions of the Dialogs seam: each method blocks in a QDialog or QMessageBox, or hands a
 * local file URL to QDesktopServices.
 */
#include "Dialogs.h"

#include <QDesktopServices>
#include <QDialog>
#include <QMessageBox>
#include <QUrl>

namespace lw {

int Dialogs::exec(QDialog& dialog) {
    return dialog.exec();
}

void Dialogs::message(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

bool Dialogs::confirm(QWidget* parent, const QString& title, const QString& text) {
    // No is the default button, so pressing Enter without choosing returns false.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

bool Dialogs::openFile(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace lw
