// The real "Open File" chooser, driven through its widgets: its name field
// is empty each time it opens, and no name-completion popup is left on
// screen once it has closed.
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <functional>
#include <initializer_list>

#include "PlayerFixture.h"
#include "PlayerSeams.h"
#include "TestAudioFiles.h"

namespace {

class OpenDialog : public PlayerWindowTest {
protected:
    // Runs the chooser for real; once it is up, act(dialog, nameField) plays
    // the user's part.
    QString RunChooser(const std::function<void(QFileDialog &, QLineEdit &)> &act) {
        QString chosen;
        ChooseFileToOpen = [&](QFileDialog &dialog) {
            QTimer::singleShot(0, &dialog, [&dialog, &act] {
                ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
                auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                ASSERT_NE(name, nullptr);
                act(dialog, *name);
                if (dialog.isVisible())
                    dialog.reject(); // a failed step must not leave the test waiting
            });
            chosen = RunFileDialog(dialog);
            return chosen;
        };
        Window->OpenDialog1->setDirectory(Dir.path());
        Window->Button3->click();
        return chosen;
    }

    // True once the chooser's own model of the folder holds every one of names.
    bool Lists(QFileDialog &dialog, std::initializer_list<const char *> names) const {
        auto *model = dialog.findChild<QFileSystemModel *>();
        if (model == nullptr)
            return false;
        const QModelIndex folder = model->index(Dir.path());
        QStringList listed;
        for (int row = 0; row < model->rowCount(folder); ++row)
            listed << model->index(row, 0, folder).data().toString();
        for (const char *name : names)
            if (!listed.contains(QString::fromUtf8(name)))
                return false;
        return true;
    }

    static bool PopupOnScreen() {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QAbstractItemView *>(widget) != nullptr && widget->isVisible())
                return true;
        }
        return false;
    }
};

TEST_F(OpenDialog, TheNameFieldStartsEmptyEachTime) {
    ASSERT_TRUE(WriteToneWav(TempPath("first tone.wav"), 1.0));
    const QString chosen = RunChooser([](QFileDialog &, QLineEdit &name) {
        QTest::keyClicks(&name, QStringLiteral("first tone.wav"));
        QTest::keyClick(&name, Qt::Key_Return);
    });
    EXPECT_EQ(chosen, TempPath("first tone.wav"));
    ASSERT_NE(Window->Playback().Channel(), 0u);

    QString nameAtStart = QStringLiteral("(not run)");
    QStringList selectedAtStart;
    RunChooser([&](QFileDialog &dialog, QLineEdit &name) {
        nameAtStart = name.text();
        selectedAtStart = dialog.selectedFiles();
    });
    EXPECT_EQ(nameAtStart, QString());
    EXPECT_FALSE(selectedAtStart.contains(TempPath("first tone.wav")));
    EXPECT_TRUE(Messages.empty());
}

TEST_F(OpenDialog, NoCompletionPopupOutlivesTheDialog) {
    for (const char *name : {"tone one.wav", "tone two.wav", "tonic.wav"})
        ASSERT_TRUE(WriteToneWav(TempPath(name), 0.5));

    const struct {
        const char *name;
        std::function<void(QFileDialog &, QLineEdit &)> close;
    } endings[] = {
        {"cancelled", [](QFileDialog &dialog, QLineEdit &) { dialog.reject(); }},
        {"file chosen", [](QFileDialog &dialog, QLineEdit &name) {
             name.setText(QStringLiteral("tonic.wav"));
             QMetaObject::invokeMethod(&dialog, "accept");
         }},
    };
    for (const auto &ending : endings) {
        SCOPED_TRACE(ending.name);
        bool popupShown = false;
        RunChooser([&](QFileDialog &dialog, QLineEdit &name) {
            // The folder is read in the background, and names typed before it
            // has been read complete to nothing: the typing waits for it.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return Lists(dialog, {"tone one.wav", "tone two.wav", "tonic.wav"});
                },
                10000))
                << "the chooser never listed the folder";
            QTest::keyClicks(&name, QStringLiteral("to"));
            popupShown = QTest::qWaitFor([] { return PopupOnScreen(); }, 5000);
            ending.close(dialog, name);
        });
        EXPECT_TRUE(popupShown) << "the test never saw the popup it is about";
        EXPECT_FALSE(PopupOnScreen()) << "at once";
        Wait(300); // the folder's late news must not bring it back either
        EXPECT_FALSE(PopupOnScreen()) << "later";
    }
}

} // namespace
