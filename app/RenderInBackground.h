// A render into a file on a thread of its own, with a progress dialog whose
// Cancel stops it. The window thread only starts it, shows how far it has
// come and hears how it ended; playback goes on meanwhile. The render's
// thread runs at a lower priority than the window's and the engine's output
// thread, so that a render on a busy machine does not starve what plays.
//
// A render that is cancelled or fails leaves no file behind: the job writes a
// temporary file and moves it onto the path only once it is complete, and
// when the path did not exist before, whatever is there after a cancelled or
// failed render is removed as well.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

class QProgressDialog;
class QThread;
class QTimer;
class QWidget;

// Shared between the window thread and the render's thread.
struct RenderControl {
    // Frames written so far, and in all (0: not known yet).
    std::atomic<uint64_t> FramesDone{0};
    std::atomic<uint64_t> FramesTotal{0};
    // Set by Cancel; the job checks it between blocks and returns soon after.
    std::atomic<bool> CancelRequested{false};
};

struct RenderResult {
    enum class Outcome { Finished, Cancelled, Failed };
    Outcome How = Outcome::Failed;
    // Why it failed, one line for the error box.
    QString Message;
};

// Renders into path on the render's thread. An exception it throws counts as
// a failure with the exception's text.
using RenderJob = std::function<RenderResult(const QString &path, RenderControl &control)>;

class RenderInBackground : public QObject {
    Q_OBJECT

public:
    // Starts the job at once and shows the progress dialog over owner.
    RenderInBackground(QWidget *owner, const QString &path, RenderJob job);
    // Cancels a render that still runs and waits until its thread has ended.
    ~RenderInBackground() override;

    QProgressDialog *Dialog() const { return Progress; }
    bool Running() const { return Thread != nullptr; }
    const QString &Path() const { return OutputPath; }
    void Cancel();

signals:
    // The render's thread has ended (a removed leftover is gone already).
    void Ended(const RenderResult &result);

private:
    void ShowProgress();
    void ThreadEnded();
    // Waits for the render's thread; a render that did not finish leaves no
    // file where there was none.
    void Join();

    QString OutputPath;
    bool PathExisted = false;
    RenderJob Job;
    RenderControl Control;
    RenderResult Result; // written by the render's thread before it ends
    QThread *Thread = nullptr;
    QProgressDialog *Progress = nullptr;
    QTimer *ProgressTimer = nullptr;
};
