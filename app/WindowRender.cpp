// "Render what you heard..." and "Save journal...": the journal of what was
// heard, rendered into a file on a thread of its own or saved as it is.
#include <QDir>
#include <QFileInfo>

#include "MainWindow.h"
#include "PlayerSeams.h"

namespace {

// The endings the render chooses its format by.
const QStringList RenderEndings = {QStringLiteral("wav"), QStringLiteral("flac"),
                                   QStringLiteral("ogg"), QStringLiteral("opus"),
                                   QStringLiteral("mp3")};

// Where a save dialog starts: beside the file heard, with its name and the
// given ending.
QString SuggestedPath(const QString &heardFile, const QString &ending) {
    if (heardFile.isEmpty())
        return QString();
    const QFileInfo file(heardFile);
    return file.dir().filePath(file.completeBaseName() + QStringLiteral(" (heard).") + ending);
}

} // namespace

void TForm1::RenderWhatYouHeard() {
    if (CurrentRender != nullptr)
        return; // the one that runs is ending
    QString whyNot;
    RenderJob job = RenderOfWhatWasHeard(whyNot);
    if (!job) {
        ShowErrorText(whyNot);
        return;
    }
    PathChoice choice;
    choice.Caption = QStringLiteral("Render what you heard");
    choice.Folder = SuggestedPath(ThePlayer->Track().Path, QStringLiteral("flac"));
    choice.Filters = {QStringLiteral("Audio files (*.wav *.flac *.ogg *.opus *.mp3)")};
    choice.DefaultSuffix = QStringLiteral("flac");
    choice.Save = true;
    const QString path = ChoosePath(this, choice);
    if (path.isEmpty())
        return;
    if (!RenderEndings.contains(QFileInfo(path).suffix().toLower())) {
        ShowErrorText(QStringLiteral("Can't render into %1: the name must end in .wav, .flac, "
                                     ".ogg, .opus or .mp3")
                          .arg(QFileInfo(path).fileName()));
        return;
    }
    StartRender(path, std::move(job));
}

bool TForm1::StartRender(const QString &path, RenderJob job) {
    if (CurrentRender != nullptr)
        return false;
    CurrentRender = new RenderInBackground(this, path, std::move(job));
    connect(CurrentRender, &RenderInBackground::Ended, this, &TForm1::RenderEnded);
    return true;
}

void TForm1::RenderEnded(const RenderResult &result) {
    RenderInBackground *ended = CurrentRender.data();
    const QString name = ended != nullptr ? QFileInfo(ended->Path()).fileName() : QString();
    CurrentRender.clear();
    if (ended != nullptr)
        ended->deleteLater();
    if (result.How == RenderResult::Outcome::Failed)
        ShowErrorText(QStringLiteral("Can't render into %1:\r\n%2").arg(name, result.Message));
}

void TForm1::SaveJournal() {
    PathChoice choice;
    choice.Caption = QStringLiteral("Save journal");
    choice.Folder = SuggestedPath(ThePlayer->Track().Path, JournalEnding());
    choice.Filters = {QStringLiteral("Journals (*.%1)").arg(JournalEnding()),
                      QStringLiteral("All files (*)")};
    choice.DefaultSuffix = JournalEnding();
    choice.Save = true;
    const QString path = ChoosePath(this, choice);
    if (path.isEmpty())
        return;
    const QString failure = WriteJournal(path);
    if (!failure.isEmpty())
        ShowErrorText(failure);
}
