// "Render what you heard..." and "Save journal...": the journal of what was
// heard, rendered into a file on a thread of its own or saved as it is.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

#include "Journal.h"
#include "JournalRender.h"
#include "MainWindow.h"
#include "NativePath.h"
#include "PlayerSeams.h"

namespace {

// The endings the render chooses its format by.
const QStringList RenderEndings = {QStringLiteral("wav"), QStringLiteral("flac"),
                                   QStringLiteral("ogg"), QStringLiteral("opus"),
                                   QStringLiteral("mp3")};

// The ending that journal saves suggest and default to.
const QString JournalEnding = QStringLiteral("eqjournal");
const QString NothingHeard = QStringLiteral("Nothing has been heard yet: open a file first");

// The render of a journal into a file, as eqrender --journal makes it.
RenderJob JournalRenderJob(std::shared_ptr<const Journal> journal) {
    // The lambda holds its own share of the journal, so the snapshot stays alive for as long as
    // the job does, on whatever thread runs it.
    return [journal](const QString &path, RenderControl &control) {
        JournalRenderControl render;
        // Points at the control's flag, so a cancel request reaches the render while it runs.
        render.cancel = &control.CancelRequested;
        // Captures control by reference, which is valid only because the render finishes inside
        // this call.
        render.progress = [&control](uint64_t done, uint64_t total) {
            control.FramesTotal = total;
            control.FramesDone = done;
        };
        try {
            RenderJournal(*journal, NativePath(path), render);
        } catch (const JournalRenderCancelled &) {
            return RenderResult{RenderResult::Outcome::Cancelled, QString()};
        }
        return RenderResult{RenderResult::Outcome::Finished, QString()};
    };
}

// Where a save dialog starts: beside the file heard, with its name and the
// given ending.
QString SuggestedPath(const QString &heardFile, const QString &ending) {
    // With no file heard, the dialog gets no suggestion.
    if (heardFile.isEmpty())
        return QString();
    const QFileInfo file(heardFile);
    // For example, "/music/a.b.mp3" with "flac" gives "/music/a.b (heard).flac", because only the
    // last ending is dropped.
    return file.dir().filePath(file.completeBaseName() + QStringLiteral(" (heard).") + ending);
}

} // namespace

void TForm1::RenderWhatYouHeard() {
    // Only one render runs at a time; RenderEnded clears CurrentRender.
    if (CurrentRender != nullptr)
        return; // the one that runs is ending
    if (!PlayerJournal.HasJournal()) {
        ShowErrorText(NothingHeard);
        return;
    }
    PathChoice choice;
    choice.Caption = QStringLiteral("Render what you heard");
    // Folder gets a full suggested path, not just a folder.
    choice.Folder = SuggestedPath(ThePlayer->Track().Path, QStringLiteral("flac"));
    choice.Filters = {QStringLiteral("Audio files (*.wav *.flac *.ogg *.opus *.mp3)")};
    choice.DefaultSuffix = QStringLiteral("flac");
    choice.Save = true;
    const QString path = ChoosePath(this, choice);
    if (path.isEmpty())
        return;
    // The ending is lowercased before the check, so "Out.FLAC" is accepted, while "out.aac" is
    // refused before any work starts.
    if (!RenderEndings.contains(QFileInfo(path).suffix().toLower())) {
        ShowErrorText(QStringLiteral("Can't render into %1: the name must end in .wav, .flac, "
                                     ".ogg, .opus or .mp3")
                          .arg(QFileInfo(path).fileName()));
        return;
    }
    // What was heard until now, the moment the render starts.
    auto journal = std::make_shared<Journal>();
    // The journal is taken after the dialog closes, so it includes what played while the user was
    // choosing. On failure JournalSoFar has already shown the error.
    if (!JournalSoFar(*journal))
        return;
    StartRender(path, JournalRenderJob(std::move(journal)));
}

bool TForm1::JournalSoFar(Journal &journal) {
    std::string error;
    // Drain runs before Current each time a journal is taken.
    PlayerJournal.Drain();
    if (PlayerJournal.Current(journal, error))
        return true;
    // The error is shown here, so callers only need to return on false.
    ShowErrorText(FromNative(error));
    return false;
}

bool TForm1::StartRender(const QString &path, RenderJob job) {
    if (CurrentRender != nullptr)
        return false;
    // The window is its parent, and the job moves into it.
    CurrentRender = new RenderInBackground(this, path, std::move(job));
    connect(CurrentRender, &RenderInBackground::Ended, this, &TForm1::RenderEnded);
    return true;
}

void TForm1::RenderEnded(const RenderResult &result) {
    // The pointer is kept before it is cleared so the ended render can still be named and deleted.
    RenderInBackground *ended = CurrentRender.data();
    const QString name = ended != nullptr ? QFileInfo(ended->Path()).fileName() : QString();
    CurrentRender.clear();
    if (ended != nullptr)
        ended->deleteLater();
    // Finished and cancelled renders show nothing.
    if (result.How == RenderResult::Outcome::Failed)
        ShowErrorText(QStringLiteral("Can't render into %1:\r\n%2").arg(name, result.Message));
}

void TForm1::SaveJournal() {
    if (!PlayerJournal.HasJournal()) {
        ShowErrorText(NothingHeard);
        return;
    }
    PathChoice choice;
    choice.Caption = QStringLiteral("Save journal");
    choice.Folder = SuggestedPath(ThePlayer->Track().Path, JournalEnding);
    choice.Filters = {QStringLiteral("Journals (*.%1)").arg(JournalEnding),
                      QStringLiteral("All files (*)")};
    choice.DefaultSuffix = JournalEnding;
    choice.Save = true;
    const QString path = ChoosePath(this, choice);
    if (path.isEmpty())
        return;
    // Same snapshot as a render, but saved right away on the window's own thread.
    Journal journal;
    if (!JournalSoFar(journal))
        return;
    std::string error;
    if (!journal.Save(NativePath(path), error))
        ShowErrorText(QStringLiteral("Can't save the journal\r\n") + FromNative(error));
}
