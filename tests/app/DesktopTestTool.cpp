// desktop_test_tool: what the desktop-session script needs done in code.
//   desktop_test_tool open-uri-burst COUNT URI...
//     Sends COUNT OpenUri calls to the player on the session bus
//     (org.mpris.MediaPlayer2.eqplayer), the URIs taken in turn, all at once
//     without waiting for any answer, then waits for every answer. Prints one
//     line: how many calls the player accepted, how many it refused (Failed or
//     InvalidArgs), and how many got anything else (no answer within 60 s, or
//     an error of the bus). Exit status 0 when the player answered every call.
//   desktop_test_tool tiny-module PATH
//     Writes a tiny ProTracker module whose pass lasts under a second (the
//     engine tests' fixture), so that a looping player goes back often.
//   desktop_test_tool contains RECORDING.raw EXPECTED.raw
//     Whether the 16-bit stereo frames of EXPECTED occur in RECORDING, every
//     one bit for bit and in order, with nothing between them but silent
//     frames where the sound server ran dry; prints where, or how many frames
//     were found in order at best.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "DecoderFixtures.h"

namespace {

int OpenUriBurst(QCoreApplication &app, int count, const QStringList &uris) {
    if (count <= 0 || uris.isEmpty()) {
        std::fputs("usage: desktop_test_tool open-uri-burst COUNT URI...\n", stderr);
        return 2;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fputs("desktop_test_tool: no session bus\n", stderr);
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

std::vector<int16_t> ReadSamples(const char *path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                          (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    return samples;
}

// Whether expected's frames follow in recording from frame at on, every one
// of them in order, with nothing between them but silent frames (a sound
// server that ran dry for a moment plays silence and then goes on where it
// was). Counts the silent frames let in; sets matched to how many frames of
// expected were found in order.
bool FollowsFrom(const std::vector<int16_t> &recording, size_t at,
                 const std::vector<int16_t> &expected, size_t &matched, size_t &silent) {
    size_t e = 0;
    silent = 0;
    for (size_t r = at; e < expected.size() && r + 1 < recording.size(); r += 2) {
        if (recording[r] == expected[e] && recording[r + 1] == expected[e + 1])
            e += 2;
        else if (recording[r] == 0 && recording[r + 1] == 0 && e > 0)
            ++silent;
        else
            break;
    }
    matched = e / 2;
    return e == expected.size();
}

int Contains(const char *recordingPath, const char *expectedPath) {
    const std::vector<int16_t> recording = ReadSamples(recordingPath);
    const std::vector<int16_t> expected = ReadSamples(expectedPath);
    if (expected.size() < 2) {
        std::fprintf(stderr, "%s holds no frames\n", expectedPath);
        return 2;
    }
    size_t best = 0;
    for (size_t at = 0; at + 1 < recording.size(); at += 2) {
        size_t matched = 0, silent = 0;
        if (FollowsFrom(recording, at, expected, matched, silent)) {
            std::printf("found from frame %zu of the recording, %zu silent frames let in\n", at / 2,
                        silent);
            return 0;
        }
        best = std::max(best, matched);
    }
    std::printf("not found: at best %zu of %zu frames in order (%zu frames recorded)\n", best,
                expected.size() / 2, recording.size() / 2);
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString command = args.value(1);
    if (command == QLatin1String("open-uri-burst"))
        return OpenUriBurst(app, args.value(2).toInt(), args.mid(3));
    if (command == QLatin1String("tiny-module") && argc == 3) {
        dectest::writeBytes(argv[2], dectest::tinyModule());
        return 0;
    }
    if (command == QLatin1String("contains") && argc == 4)
        return Contains(argv[2], argv[3]);
    std::fputs("usage: desktop_test_tool open-uri-burst COUNT URI... | tiny-module PATH |"
               " contains RECORDING.raw EXPECTED.raw\n",
               stderr);
    return 2;
}
