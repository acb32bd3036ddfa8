#include "platform/QtDialogService.h"

#include "platform/FileDialogFilter.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>

namespace mendrel {

namespace {

// The texts keep Windows line breaks (CR LF); Qt wants a plain line feed.
QString displayText(QString text) {
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

Answer QtDialogService::messageBox(const QString& text, MessageKind kind, const QString& title) {
    QMessageBox box(m_parent);
    box.setWindowTitle(title);
    box.setText(displayText(text));
    if (kind == MessageKind::ConfirmNo) {
        box.setIcon(QMessageBox::Warning);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
    }
    if (kind == MessageKind::ConfirmCancel) {
        box.setIcon(QMessageBox::Warning);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        const int answer = box.exec();
        return answer == QMessageBox::Yes  ? Answer::Yes
               : answer == QMessageBox::No ? Answer::No
                                           : Answer::Cancel;
    }
    box.setIcon(QMessageBox::Critical);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return Answer::Ok;
}

QString QtDialogService::inputBox(const QString& prompt, const QString& title,
                                  const QString& defaultText) {
    bool accepted = false;
    const QString text = QInputDialog::getText(m_parent, title, displayText(prompt),
                                               QLineEdit::Normal, defaultText, &accepted);
    return accepted ? text : QString();
}

QStringList QtDialogService::openFiles(const OpenFileRequest& request) {
    QFileDialog dialog(m_parent, request.title, m_folder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.multiSelect ? QFileDialog::ExistingFiles
                                           : QFileDialog::ExistingFile);
    // The descriptions alone, as the Windows dialog shows them; the patterns spell every
    // letter in both cases.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(nameFiltersFromDialogFilter(request.filter));
    if (dialog.exec() != QDialog::Accepted)
        return {};

    QStringList chosen;
    for (const QString& path : dialog.selectedFiles())
        chosen << QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    if (!chosen.isEmpty())
        m_folder = QFileInfo(dialog.selectedFiles().constFirst()).absolutePath();
    return chosen;
}

} // namespace mendrel
