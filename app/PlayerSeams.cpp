/*
 * Keeps each hook for dialogs, message boxes and the engine's start-up in a variable that starts
 * as the real function. Callers go through the variables, so a test can assign its own and
 * RestoreDefaultSeams puts the real ones back.
 */
#include "PlayerSeams.h"

#include <QFileDialog>
#include <QStringList>

#include "audio_engine.h"

ChooseFileFunction ChooseFileToOpen = RunFileDialog;
ShowMessageFunction ShowMessage = ShowModalMessageBox;
ChoosePathFunction ChoosePath = RunPathDialog;
GetVersionFunction EngineGetVersion = BASS_GetVersion;
InitFunction EngineInit = BASS_Init;

// Returns an empty string both when the dialog is rejected and when it is accepted with no
// selection, so callers can treat both as a cancel.
QString RunFileDialog(QFileDialog &dialog) {
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

// Save dialogs accept any name, open dialogs only existing files; the dialog runs through
// RunFileDialog directly, not through the ChooseFileToOpen hook.
QString RunPathDialog(QWidget *owner, const PathChoice &choice) {
    QFileDialog dialog(owner, choice.Caption, choice.Folder);
    dialog.setAcceptMode(choice.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(choice.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(choice.Filters);
    dialog.setDefaultSuffix(choice.DefaultSuffix);
    return RunFileDialog(dialog);
}

void ShowModalMessageBox(QWidget *owner, QMessageBox::Icon icon, const QString &caption,
                         const QString &text) {
    QMessageBox box(icon, caption, text, QMessageBox::Ok, owner);
    box.exec();
}

void RestoreDefaultSeams() {
    ChooseFileToOpen = RunFileDialog;
    ShowMessage = ShowModalMessageBox;
    ChoosePath = RunPathDialog;
    EngineGetVersion = BASS_GetVersion;
    EngineInit = BASS_Init;
}
