// Where the window's menu meets the journal of what was heard and the preset
// files shared with eqrender.
#include <QStandardPaths>

#include "MainWindow.h"

// Appends /eqplayer/presets to the user's writable config location; nothing here creates the
// folder, so a caller that writes into it may need to create it first.
QString TForm1::PresetFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/eqplayer/presets");
}

// The endings carry no leading dot, the form a file dialog's default suffix and a "*.ending" name
// filter are built from.
QString TForm1::PresetEnding() { return QStringLiteral("eqpreset"); }
QString TForm1::JournalEnding() { return QStringLiteral("eqjournal"); }

RenderJob TForm1::RenderOfWhatWasHeard(QString &whyNot) const {
    whyNot = QStringLiteral("Nothing has been heard yet: open a file first");
    return {};
}

QString TForm1::WriteJournal(const QString &) const {
    return QStringLiteral("Nothing has been heard yet: open a file first");
}

QString TForm1::WritePreset(const QString &, const WindowSettings &) {
    return QStringLiteral("Can't write presets yet");
}

bool TForm1::ReadPreset(const QString &, WindowSettings &, QString &whyNot) {
    whyNot = QStringLiteral("Can't read presets yet");
    return false;
}
