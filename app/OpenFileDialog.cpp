#include "OpenFileDialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>

namespace {

// Hides every completion popup of the dialog; a popup is a window of its
// own and would otherwise stay where it was, over the main window.
void HideCompletionPopups(QFileDialog &dialog) {
    for (QCompleter *completer : dialog.findChildren<QCompleter *>()) {
        QAbstractItemView *popup = completer->popup();
        if (popup != nullptr && popup->isVisible())
            popup->hide();
    }
}

} // namespace

QFileDialog *CreateOpenFileDialog(QWidget *parent) {
    auto *dialog = new QFileDialog(parent);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters(
        {QStringLiteral(
             "playable files (*.mo3 *.xm *.mod *.s3m *.it *.mtm *.mp3 *.wav *.flac "
             "*.ogg *.oga *.opus *.aif *.aiff *.aifc *.mp2 *.w64 *.rf64 *.caf *.au *.snd "
             "*.voc *.paf *.avr)"),
         QStringLiteral("All files (*)")});
    dialog->setSizeGripEnabled(true);
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog] { HideCompletionPopups(*dialog); });
    return dialog;
}

void ReadyForNextChoice(QFileDialog &dialog) {
    // A native dialog has no name field of ours; it starts empty itself.
    if (auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        name->clear();
    HideCompletionPopups(dialog);
}
