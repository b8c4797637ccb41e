#include "RenderInBackground.h"

#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <exception>

namespace {

// The nice value of the render's thread: below the window and far below the
// engine's output thread, which it must never keep waiting.
constexpr int RenderNiceness = 10;
constexpr int ProgressSteps = 1000;

void LowerThisThreadsPriority() {
    // On Linux the nice value belongs to each thread; a failure leaves the
    // render at normal priority, which is no reason not to render.
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    (void)setpriority(PRIO_PROCESS, thread, RenderNiceness);
}

} // namespace

RenderInBackground::RenderInBackground(QWidget *owner, const QString &path, RenderJob job)
    : QObject(owner), OutputPath(path), PathExisted(QFileInfo::exists(path)), Job(std::move(job)) {
    Progress = new QProgressDialog(owner);
    Progress->setWindowTitle(QStringLiteral("Render what you heard"));
    Progress->setLabelText(QStringLiteral("Rendering into %1").arg(QFileInfo(path).fileName()));
    Progress->setCancelButtonText(QStringLiteral("Cancel"));
    Progress->setWindowModality(Qt::WindowModal);
    Progress->setAutoClose(false);
    Progress->setAutoReset(false);
    Progress->setMinimumDuration(0);
    Progress->setRange(0, 0); // busy until the length is known
    connect(Progress, &QProgressDialog::canceled, this, &RenderInBackground::Cancel);

    ProgressTimer = new QTimer(this);
    ProgressTimer->setInterval(100);
    connect(ProgressTimer, &QTimer::timeout, this, &RenderInBackground::ShowProgress);

    Thread = QThread::create([this] {
        LowerThisThreadsPriority();
        RenderResult result;
        try {
            result = Job(OutputPath, Control);
        } catch (const std::exception &error) {
            result = {RenderResult::Outcome::Failed, QString::fromLocal8Bit(error.what())};
        } catch (...) {
            result = {RenderResult::Outcome::Failed, QStringLiteral("the render failed")};
        }
        Result = result;
    });
    // Emitted on the render's thread; heard on the window thread.
    connect(Thread, &QThread::finished, this, &RenderInBackground::ThreadEnded,
            Qt::QueuedConnection);
    Thread->start();
    ProgressTimer->start();
    Progress->show();
}

RenderInBackground::~RenderInBackground() {
    if (Thread != nullptr) {
        Control.CancelRequested = true;
        Join();
    }
    delete Progress;
}

void RenderInBackground::Join() {
    Thread->wait();
    delete Thread;
    Thread = nullptr;
    // A cancel that came after the job had finished changes nothing: the
    // file is complete.
    if (Result.How != RenderResult::Outcome::Finished && !PathExisted &&
        QFileInfo::exists(OutputPath))
        QFile::remove(OutputPath);
}

void RenderInBackground::Cancel() {
    Control.CancelRequested = true;
    ProgressTimer->stop(); // the dialog has gone; the thread ends soon
}

void RenderInBackground::ShowProgress() {
    const uint64_t total = Control.FramesTotal.load();
    if (total == 0)
        return;
    const uint64_t done = std::min(Control.FramesDone.load(), total);
    if (Progress->maximum() != ProgressSteps)
        Progress->setRange(0, ProgressSteps);
    Progress->setValue(static_cast<int>(done * ProgressSteps / total));
}

void RenderInBackground::ThreadEnded() {
    if (Thread == nullptr)
        return;
    Join();
    ProgressTimer->stop();
    Progress->hide();
    emit Ended(Result);
}
