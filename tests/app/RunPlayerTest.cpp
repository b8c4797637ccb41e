// The whole program in the test process: it shows the window, runs until the
// window is closed or SIGTERM/SIGINT arrives, frees the engine and returns 0.
#include <QApplication>
#include <QTimer>

#include <csignal>
#include <functional>

#include "PlayerFixture.h"
#include "PlayerStartup.h"

namespace {

class RunPlayerTest : public PlayerFixture {
};

TEST_F(RunPlayerTest, EndsWithStatusZeroWhenTheWindowClosesOrASignalArrives) {
    const struct {
        const char *name;
        std::function<void()> end;
    } cases[] = {
        {"window closed", [] { Form1->close(); }},
        {"SIGTERM", [] { std::raise(SIGTERM); }},
        {"SIGINT", [] { std::raise(SIGINT); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bool shown = false;
        QTimer::singleShot(200, [&] {
            shown = Form1 != nullptr && Form1->isVisible();
            c.end();
        });
        EXPECT_EQ(RunPlayer(*qApp), 0);
        EXPECT_TRUE(shown);
        EXPECT_EQ(Form1, nullptr);
        EXPECT_TRUE(Messages.empty());
        // The window's destruction freed the device: it opens again.
        EXPECT_NE(BASS_Init(0, 44100, 0, nullptr, nullptr), 0);
        BASS_Free();
    }
}

} // namespace
