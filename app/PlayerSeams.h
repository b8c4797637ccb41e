// The few places where the window meets the user or the engine's start-up in
// a way that tests must be able to replace: the file choosers, the message
// box, and the engine's version query and device opening. Each defaults to
// the real thing.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QFileDialog;
class QWidget;

// Runs the open-file dialog; returns the chosen path, or an empty string
// when the user cancels.
using ChooseFileFunction = std::function<QString(QFileDialog &dialog)>;
extern ChooseFileFunction ChooseFileToOpen;
QString RunFileDialog(QFileDialog &dialog);

// What the chooser of a file to save or to load (a preset, a journal, a
// render) is asked for.
struct PathChoice {
    QString Caption;
    QString Folder;        // where it starts
    QStringList Filters;   // "presets (*.eqpreset)", first one chosen
    QString DefaultSuffix; // added to a name typed without one
    bool Save = false;     // a new or replaced file (asks before replacing)
};
// Returns the chosen path, or an empty string when the user cancels.
using ChoosePathFunction = std::function<QString(QWidget *owner, const PathChoice &choice)>;
extern ChoosePathFunction ChoosePath;
QString RunPathDialog(QWidget *owner, const PathChoice &choice);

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
