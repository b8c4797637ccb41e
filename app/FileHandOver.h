// One player per desktop session. A player on the session bus owns the name
// org.mpris.MediaPlayer2.eqplayer and takes files from other launches there
// through the standard org.freedesktop.Application interface (object
// /io/github/eqplayer/eqplayer): `eqplayer FILE` started while it runs hands
// FILE over (made absolute in the launching process, as a file:// URI) and
// ends; the running player opens it as "Open File" would.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class TForm1;

// The running player's side: on the bus before the name is claimed, so that
// a file handed over while the player still starts is kept until its window
// is shown.
class FileReceiver : public QObject {
    Q_OBJECT

public:
    // Puts the receiver on the session bus when there is one.
    FileReceiver();
    ~FileReceiver() override;

    bool OnBus() const { return Registered; }
    // Takes the player's bus name unless another player has it; false when
    // it could not (another player runs, or there is no bus).
    bool ClaimPlayerName();

    // From now on files go to the shown window (the latest one handed over
    // while it started is opened now).
    void DeliverTo(TForm1 *window);

    // A file:// URI handed over: opened by the window (as "Open File" would,
    // with its error box), once there is one. False when it names no local
    // file.
    bool Receive(const QString &uri);
    // Another launch without a file: the window comes to the front.
    void Raise();

private:
    bool Registered = false;
    TForm1 *Window = nullptr;
    QString Pending;
};

// org.freedesktop.Application on the receiver.
class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit ApplicationAdaptor(FileReceiver *receiver);

public slots:
    void Activate(const QVariantMap &platform_data);
    // Opens the first of the URIs (one file at a time).
    void Open(const QStringList &uris, const QVariantMap &platform_data,
              const QDBusMessage &message);
    void ActivateAction(const QString &action_name, const QVariantList &parameter,
                        const QVariantMap &platform_data, const QDBusMessage &message);

private:
    FileReceiver *Receiver;
};

// The launching side: hands path to the player that owns the bus name.
// True when that player took it; false when there is no such player or it
// did not answer in time (the caller then runs a player of its own).
bool HandOverFile(const QString &path);
