// open_uri_burst COUNT URI...: sends COUNT OpenUri calls to the player on the
// session bus (org.mpris.MediaPlayer2.eqplayer), the URIs taken in turn, all
// at once without waiting for any answer, then waits for every answer. Prints
// one line: how many calls the player accepted, how many it refused (Failed
// or InvalidArgs), and how many got anything else (no answer within 60 s, or
// an error of the bus). Exit status 0 when the player answered every call.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int count = args.size() >= 3 ? args[1].toInt() : 0;
    if (count <= 0) {
        std::fputs("usage: open_uri_burst COUNT URI...\n", stderr);
        return 2;
    }
    const QStringList uris = args.mid(2);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fputs("open_uri_burst: no session bus\n", stderr);
        return 1;
    }

    int accepted = 0, refused = 0, other = 0;
    for (int i = 0; i < count; ++i) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.mpris.MediaPlayer2.eqplayer"),
            QStringLiteral("/org/mpris/MediaPlayer2"),
            QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("OpenUri"));
        call << uris[i % uris.size()];
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 60000), &app);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                         [&](QDBusPendingCallWatcher *w) {
                             if (!w->isError())
                                 ++accepted;
                             else if (w->error().type() == QDBusError::Failed ||
                                      w->error().type() == QDBusError::InvalidArgs)
                                 ++refused;
                             else
                                 ++other;
                             w->deleteLater();
                             if (accepted + refused + other == count)
                                 app.quit();
                         });
    }
    app.exec();
    std::printf("%d calls: %d accepted, %d refused, %d without an answer from the player\n", count,
                accepted, refused, other);
    return other == 0 ? 0 : 1;
}
