#include "PlayerSeams.h"

#include <QFileDialog>
#include <QStringList>

#include "audio_engine.h"

ChooseFileFunction ChooseFileToOpen = RunFileDialog;
ShowMessageFunction ShowMessage = ShowModalMessageBox;
GetVersionFunction EngineGetVersion = BASS_GetVersion;
InitFunction EngineInit = BASS_Init;

QString RunFileDialog(QFileDialog &dialog) {
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

void ShowModalMessageBox(QWidget *owner, QMessageBox::Icon icon, const QString &caption,
                         const QString &text) {
    QMessageBox box(icon, caption, text, QMessageBox::Ok, owner);
    box.exec();
}

void RestoreDefaultSeams() {
    ChooseFileToOpen = RunFileDialog;
    ShowMessage = ShowModalMessageBox;
    EngineGetVersion = BASS_GetVersion;
    EngineInit = BASS_Init;
}
