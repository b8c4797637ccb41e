// `eqplayer [OPTION] [FILE]`: the parsing, the real program's answers
// without a display, and a file named on the command line opened at
// start-up exactly as "Open File" opens it.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <string>
#include <vector>

#include "CommandLine.h"
#include "PlayerFixture.h"
#include "PlayerStartup.h"
#include "PresetFile.h"
#include "TestAudioFiles.h"

namespace {

using Action = CommandLine::Action;

// Each row gives the arguments after the program name and what ParseCommandLine should make of
// them. Fields left out keep their defaults: no new instance, Combined mode, no preset. The rows
// fix, for example, that an argument after "--" is a file even when it looks like an option, that
// --help wins over a file before it while an unknown option before --help still makes a misuse,
// and that a second file is a misuse naming that second file.
TEST(CommandLineParse, OptionsAndFileTable) {
    const struct {
        std::vector<const char *> args;
        Action todo;
        const char *file;
        const char *messagePart; // for Misuse
        bool newInstance = false;
        EqualizerMode eqMode = EqualizerMode::Combined;
        const char *preset = "";
    } cases[] = {
        {{}, Action::Run, "", nullptr},
        {{"--new-instance"}, Action::Run, "", nullptr, true},
        {{"--new-instance", "song.mp3"}, Action::Run, "song.mp3", nullptr, true},
        {{"song.mp3", "--new-instance"}, Action::Run, "song.mp3", nullptr, true},
        {{"--", "--new-instance"}, Action::Run, "--new-instance", nullptr},
        {{"--new-instance=1"}, Action::Misuse, "", "'--new-instance=1'"},
        {{"song.mp3"}, Action::Run, "song.mp3", nullptr},
        {{"--preset", "warm.eqpreset", "song.mp3"}, Action::Run, "song.mp3", nullptr, false,
         EqualizerMode::Combined, "warm.eqpreset"},
        {{"song.mp3", "--preset", "-odd.eqpreset"}, Action::Run, "song.mp3", nullptr, false,
         EqualizerMode::Combined, "-odd.eqpreset"},
        {{"--preset"}, Action::Misuse, "", "--preset needs a preset file"},
        {{"Grüße – 音楽.wav"}, Action::Run, "Grüße – 音楽.wav", nullptr},
        {{"-"}, Action::Run, "-", nullptr},
        {{"--", "-odd name.wav"}, Action::Run, "-odd name.wav", nullptr},
        {{"--help"}, Action::Help, "", nullptr},
        {{"-h"}, Action::Help, "", nullptr},
        {{"song.mp3", "--help"}, Action::Help, "", nullptr},
        {{"--version"}, Action::Version, "", nullptr},
        {{"-V"}, Action::Version, "", nullptr},
        {{"--bogus"}, Action::Misuse, "", "'--bogus'"},
        {{"-x", "--help"}, Action::Misuse, "", "'-x'"},
        {{"--help=1"}, Action::Misuse, "", "'--help=1'"},
        {{"a.wav", "b.wav"}, Action::Misuse, "", "'b.wav'"},
        {{"--", "--help"}, Action::Run, "--help", nullptr},
        {{"--eq-mode", "accurate", "a.wav"},
         Action::Run,
         "a.wav",
         nullptr,
         false,
         EqualizerMode::Accurate},
        {{"--eq-mode=accurate"}, Action::Run, "", nullptr, false, EqualizerMode::Accurate},
        {{"--eq-mode", "specified"}, Action::Run, "", nullptr},
        {{"--eq-mode", "exact"},
         Action::Misuse,
         "",
         "--eq-mode needs accurate or specified, not 'exact'"},
        {{"--eq-mode"}, Action::Misuse, "", "--eq-mode needs accurate or specified"},
    };
    for (const auto &c : cases) {
        // argv[0] is the program name, as a real main receives it, so each row's arguments start
        // at argv[1].
        std::vector<const char *> argv{"eqplayer"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string shown;
        for (const char *a : c.args)
            shown += std::string(" ") + a;
        // A failing row is reported with its whole command line, e.g. "eqplayer --eq-mode exact".
        SCOPED_TRACE("eqplayer" + shown);
        const CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(line.Todo, c.todo);
        EXPECT_EQ(line.File, c.file);
        EXPECT_EQ(line.NewInstance, c.newInstance);
        EXPECT_EQ(line.Preset, c.preset);
        // Only the Run rows state a mode, so EqMode is compared only for them.
        if (c.todo == Action::Run) {
            EXPECT_EQ(line.EqMode, c.eqMode);
        }
        // Only part of the message is matched, so the wording around the quoted argument may
        // change; the message must still be a single line.
        if (c.messagePart != nullptr) {
            EXPECT_NE(line.Message.find(c.messagePart), std::string::npos) << line.Message;
            EXPECT_EQ(line.Message.find('\n'), std::string::npos) << "one line";
        }
    }
}

// The real program, with no display at all.
struct ProgramRun {
    // -1 when the program was killed after the timeout or did not exit normally.
    int status;
    QByteArray out, err;
};

// Starts the real program with DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM removed from its
// environment. That shows help, version and misuse are answered without any display. A run still
// going after 30 s is killed and reported as status -1 with empty output.
ProgramRun RunProgram(const QStringList &args) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(EQPLAYER_BINARY), args);
    if (!program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished();
        return {-1, {}, {}};
    }
    // A crash gives -1 instead of an exit code, so it can never match an expected status of 0 or
    // 2.
    return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
            program.readAllStandardOutput(), program.readAllStandardError()};
}

// Help and version must exit 0 with exactly the library's text on stdout and nothing on stderr.
// Misuse must exit 2 with nothing on stdout and exactly one newline-terminated line on stderr. The
// checks after the loop tie HelpText and VersionText to their expected first words, so the exact
// comparisons cannot pass on empty texts.
TEST(CommandLineProgram, HelpVersionAndMisuseNeedNoDisplay) {
    const struct {
        QStringList args;
        int status;
        QByteArray out;  // exact, or the start for help
        bool errOneLine; // stderr is exactly one line (else empty)
    } cases[] = {
        {{"--help"}, 0, HelpText(), false},
        {{"-h"}, 0, HelpText(), false},
        {{"--version"}, 0, VersionText(), false},
        {{"--bogus"}, 2, "", true},
        {{"one.wav", "two.wav"}, 2, "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ProgramRun run = RunProgram(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        if (c.errOneLine) {
            EXPECT_EQ(run.err.count('\n'), 1) << run.err.constData();
            EXPECT_TRUE(run.err.endsWith('\n'));
        } else {
            EXPECT_EQ(run.err, QByteArray()) << run.err.constData();
        }
    }
    EXPECT_TRUE(QByteArray(VersionText()).startsWith("eqplayer "));
    EXPECT_TRUE(QByteArray(HelpText()).startsWith("Usage: eqplayer [OPTION]... [FILE]\n"));
}

// RunPlayer with a file: the window is shown, then opens the file through
// the same steps as "Open File", with the same error boxes over it.
class CommandLineFile : public PlayerFixture {
protected:
    struct Outcome {
        bool shown = false;
        HCHANNEL channel = 0;
        QString path;
        int dialogRuns = 0;
    };

    // The single-shot timer fires 300 ms into the event loop that RunPlayer runs. It records
    // whether the window is visible and what channel and path it holds, then closes the window so
    // RunPlayer returns. seen is captured by reference, which holds because RunPlayer blocks until
    // then.
    Outcome RunWith(const QString &file) {
        Outcome seen;
        QTimer::singleShot(300, [&] {
            seen.shown = Form1 != nullptr && Form1->isVisible();
            if (Form1 != nullptr) {
                seen.channel = Form1->Playback().Channel();
                seen.path = Form1->Playback().Track().Path;
                Form1->close();
            }
        });
        EXPECT_EQ(RunPlayer(*qApp, file), 0);
        // Read after the run: any nonzero count means a file chooser was shown instead of the
        // named file being opened directly.
        seen.dialogRuns = DialogRuns;
        return seen;
    }
};

TEST_F(CommandLineFile, APlayableFileOpensAtStartUpWithARelativeName) {
    const QString name = QStringLiteral("Grüße an Zoë – 音楽.wav");
    ASSERT_TRUE(WriteToneWav(TempPath(name), 2.0));
    // The working directory becomes the temporary directory so that the bare name is relative. The
    // player must then keep the absolute path, non-ASCII characters intact.
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(Dir.path()));
    const Outcome seen = RunWith(name);
    // Restored at once, so later tests run in the original directory.
    QDir::setCurrent(cwd);

    EXPECT_TRUE(seen.shown);
    EXPECT_NE(seen.channel, 0u);
    EXPECT_EQ(seen.path, QFileInfo(TempPath(name)).absoluteFilePath());
    EXPECT_EQ(seen.dialogRuns, 0);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(CommandLineFile, AFileThatCannotPlayShowsTheOpenFileBoxOverTheWindow) {
    ASSERT_TRUE(WriteTextFile(TempPath("notes.mp3"), "plain text\n"));
    ASSERT_TRUE(WriteToneWav(TempPath("mono.wav"), 1.0, 440.0, 8000, 1));
    // The first two cases check only the start of the text, because the engine's error code
    // follows it. The file named mono.wav gets the player's own box with error code 0.
    const struct {
        QString file;
        QString text;
    } cases[] = {
        {TempPath("notes.mp3"), QStringLiteral("Can't play the file\r\n(error code: ")},
        {TempPath("missing.wav"), QStringLiteral("Can't play the file\r\n(error code: ")},
        {TempPath("mono.wav"), QStringLiteral("16-bit stereo sources only\r\n(error code: 0)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        Messages.clear();
        const Outcome seen = RunWith(c.file);
        // No channel stays open. The single box is a critical "Error" box with an owner, shown
        // while the main window is visible, that is, over the window.
        EXPECT_EQ(seen.channel, 0u);
        ASSERT_EQ(Messages.size(), 1u);
        EXPECT_TRUE(Messages[0].text.startsWith(c.text)) << Messages[0].text.toStdString();
        EXPECT_EQ(Messages[0].caption, "Error");
        EXPECT_EQ(Messages[0].icon, QMessageBox::Critical);
        EXPECT_NE(Messages[0].owner, nullptr);
        EXPECT_TRUE(Messages[0].mainWindowVisible);
    }
}

// eqplayer --preset PRESET FILE: the window loads the preset as "Load
// preset..." would, then opens the file; a refused preset gets its box and
// the file still plays, with the start settings.
TEST_F(CommandLineFile, APresetIsLoadedBeforeTheFileOpens) {
    // Points the configuration location into the temporary directory for this test; it is unset at
    // the end.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Dir.filePath("config")));
    const QString song = TempPath("song.wav");
    ASSERT_TRUE(WriteToneWav(song, 2.0));
    // warm differs from the start settings in four places (reverb on, band 3 at 6, reverb delay
    // 240 ms, pitch 48000 Hz), so comparing seen with it shows that each one was loaded.
    StageSettings warm = StartSettings();
    warm.on[StageReverb] = true;
    warm.bandGains[2] = 6;
    warm.reverbMs = 240;
    warm.pitchHz = 48000;
    const QString good = TempPath("warm.eqpreset");
    std::string error;
    ASSERT_TRUE(WritePresetFile(QFile::encodeName(good).toStdString(), warm, error)) << error;
    const QString damaged = TempPath("damaged.eqpreset");
    // A JSON text cut off after its first member, so the preset cannot be parsed.
    ASSERT_TRUE(WriteTextFile(damaged, "{\"eqplayer-preset\": 1,"));

    const struct {
        QString preset;
        StageSettings expected;
        size_t boxes;
    } cases[] = {{good, warm, 0}, {damaged, StartSettings(), 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.preset.toStdString());
        Messages.clear();
        StageSettings seen;
        QString playing;
        // Once the window is up, it is watched until the file plays.
        QTimer::singleShot(0, [&] {
            ASSERT_NE(Form1, nullptr);
            QObject::connect(&Form1->Playback(), &Player::TrackChanged, Form1, [&] {
                seen = Form1->CurrentSettings();
                playing = Form1->Playback().Track().Path;
                Form1->close();
            });
        });
        EXPECT_EQ(RunPlayer(*qApp, song, false, EqualizerMode::Combined, c.preset), 0);
        // playing holds song only if TrackChanged was emitted, so this shows the file still opens
        // after a refused preset.
        EXPECT_EQ(playing, song);
        EXPECT_EQ(seen, c.expected);
        ASSERT_EQ(Messages.size(), c.boxes);
        if (c.boxes > 0) {
            // The box names the preset's path on the line after "Can't load the preset".
            EXPECT_TRUE(Messages[0].text.startsWith("Can't load the preset\r\n" + damaged));
        }
    }
    qunsetenv("XDG_CONFIG_HOME");
}

} // namespace
