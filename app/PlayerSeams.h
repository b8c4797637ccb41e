// The few places where the window meets the user or the engine's start-up in
// a way that tests must be able to replace: the file chooser, the message
// box, and the engine's version query and device opening. Each defaults to
// the real thing.
#pragma once

#include <QMessageBox>
#include <QString>

#include <cstdint>
#include <functional>

class QFileDialog;
class QWidget;

// Runs the open-file dialog; returns the chosen path, or an empty string
// when the user cancels.
using ChooseFileFunction = std::function<QString(QFileDialog &dialog)>;
extern ChooseFileFunction ChooseFileToOpen;
QString RunFileDialog(QFileDialog &dialog);

// Shows a modal message box with a single OK button. owner may be null (no
// owner); an empty caption means the system's default caption.
using ShowMessageFunction =
    std::function<void(QWidget *owner, QMessageBox::Icon icon, const QString &caption,
                       const QString &text)>;
extern ShowMessageFunction ShowMessage;
void ShowModalMessageBox(QWidget *owner, QMessageBox::Icon icon, const QString &caption,
                         const QString &text);

// The engine's start-up calls, BASS_GetVersion and BASS_Init by default.
using GetVersionFunction = uint32_t (*)();
using InitFunction = int (*)(int device, uint32_t freq, uint32_t flags, void *win,
                             const void *clsid);
extern GetVersionFunction EngineGetVersion;
extern InitFunction EngineInit;

// Puts every seam back to the real thing.
void RestoreDefaultSeams();
