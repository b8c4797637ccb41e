/*
 * Lets a running player take files from later launches over the session bus. FileReceiver exports
 * ApplicationAdaptor at a fixed object path. ClaimPlayerName then takes the MPRIS bus name, and
 * DeliverTo names the window and opens any file that arrived before it. Open calls pass through
 * Receive, which keeps the latest path until a window exists and otherwise opens it on the next
 * turn of the event loop. HandOverFile is the launching side: it calls Open on that name and
 * blocks for up to five seconds.
 */
#include "FileHandOver.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusError>
#include <QDBusMessage>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <utility>

#include "LocalFileUrl.h"
#include "MainWindow.h"
#include "MprisService.h"

namespace {

const QString ReceiverPath = QStringLiteral("/io/github/eqplayer/eqplayer");
const QString ApplicationInterface = QStringLiteral("org.freedesktop.Application");
// How long a launch waits for the running player to take its file before
// it plays the file itself.
constexpr int HandOverTimeoutMs = 5000;

} // namespace

// Without a session bus, Registered stays false, so ClaimPlayerName fails and this launch plays on
// its own.
FileReceiver::FileReceiver() {
    if (!SessionBusRunning())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The adaptor is this receiver's child and is exported with it through ExportAdaptors.
    new ApplicationAdaptor(this);
    Registered = bus.registerObject(ReceiverPath, this, QDBusConnection::ExportAdaptors);
}

FileReceiver::~FileReceiver() {
    if (Registered)
        QDBusConnection::sessionBus().unregisterObject(ReceiverPath);
}

bool FileReceiver::ClaimPlayerName() {
    if (!Registered)
        return false;
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    if (bus == nullptr)
        return false;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus->registerService(
        QString::fromLatin1(MprisBusName), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    // Only ServiceRegistered counts as success; with DontQueueService, a name that is already
    // owned is refused rather than queued.
    return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

void FileReceiver::DeliverTo(TForm1 *window) {
    Window = window;
    if (!Pending.isEmpty())
        Receive(
            QUrl::fromLocalFile(std::exchange(Pending, QString())).toString(QUrl::FullyEncoded));
}

bool FileReceiver::Receive(const QString &uri) {
    const QString path = LocalFileOfUrl(QUrl(uri));
    if (path.isEmpty())
        return false;
    if (Window == nullptr) {
        // Replaces any earlier pending path, so only the latest file handed over during start-up
        // is opened.
        Pending = path;
        return true;
    }
    // Opened once the caller has its answer: an error box must not keep the
    // other launch waiting.
    TForm1 *window = Window;
    QTimer::singleShot(0, window, [window, path] { window->OpenFile(path); });
    return true;
}

void FileReceiver::Raise() {
    if (Window == nullptr)
        return;
    Window->showNormal();
    Window->raise();
    Window->activateWindow();
}

// ------------------------------------------------ org.freedesktop.Application

ApplicationAdaptor::ApplicationAdaptor(FileReceiver *receiver)
    : QDBusAbstractAdaptor(receiver), Receiver(receiver) {}

void ApplicationAdaptor::Activate(const QVariantMap &) { Receiver->Raise(); }

void ApplicationAdaptor::Open(const QStringList &uris, const QVariantMap &,
                              const QDBusMessage &message) {
    if (!uris.isEmpty() && Receiver->Receive(uris.first()))
        return;
    // Marking the reply as delayed stops Qt from sending its own empty reply, so the caller gets
    // only this error.
    message.setDelayedReply(true);
    QDBusConnection::sessionBus().send(message.createErrorReply(
        QDBusError::InvalidArgs, QStringLiteral("eqplayer opens one local file (a file:// URI)")));
}

void ApplicationAdaptor::ActivateAction(const QString &, const QVariantList &, const QVariantMap &,
                                        const QDBusMessage &message) {
    message.setDelayedReply(true);
    QDBusConnection::sessionBus().send(message.createErrorReply(
        QDBusError::NotSupported, QStringLiteral("eqplayer has no actions")));
}

// ------------------------------------------------------------ launching side

bool HandOverFile(const QString &path) {
    if (!SessionBusRunning())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(MprisBusName), ReceiverPath,
                                       ApplicationInterface, QStringLiteral("Open"));
    // Made absolute here because the receiving process may have another working directory.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    call << QStringList{QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)}
         << QVariantMap();
    const QDBusMessage reply = bus.call(call, QDBus::Block, HandOverTimeoutMs);
    // An error reply, such as a refusal of a non-local URI, or a timeout counts as not handed
    // over.
    return reply.type() == QDBusMessage::ReplyMessage;
}
