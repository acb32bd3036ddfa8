#include "platform/QtDialogService.h"

#include "platform/FileDialogFilter.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>

#include <algorithm>

namespace mendrel {

namespace {

// What a window manager's title bar takes beside the title: its icon, its close button and
// their margins, with room to spare for a larger title font.
constexpr int kTitleBarButtonsRoom = 120;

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
    // A dialog's frame: a title and a close button, nothing to minimise or maximise, and a size
    // of its own that nothing resizes.
    class FixedInputDialog final : public QInputDialog {
    public:
        using QInputDialog::QInputDialog;

    protected:
        void showEvent(QShowEvent* event) override {
            QInputDialog::showEvent(event);
            layout()->setSizeConstraint(QLayout::SetFixedSize);
        }
    };
    FixedInputDialog box(m_parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                       Qt::WindowCloseButtonHint);
    box.setWindowTitle(title);
    box.setLabelText(displayText(prompt));
    box.setTextValue(defaultText);
    // Wide enough that the window manager shows the whole title beside its buttons. The dialog
    // sizes itself to what it holds, so its text field is what grows.
    const QFontMetrics titleFont(QApplication::font("QMdiSubWindowTitleBar"));
    const int wanted = titleFont.horizontalAdvance(title) + kTitleBarButtonsRoom;
    if (auto* field = box.findChild<QLineEdit*>()) {
        const int margins = box.style()->pixelMetric(QStyle::PM_LayoutLeftMargin) +
                            box.style()->pixelMetric(QStyle::PM_LayoutRightMargin);
        field->setMinimumWidth(std::max(field->sizeHint().width(), wanted - margins));
    }
    return box.exec() == QDialog::Accepted ? box.textValue() : QString();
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
