// The two ways start-up ends the program: a wrong engine version and a device
// that cannot be opened. Both show their box, never show the window, and
// end with status 0.
#include <QApplication>

#include "PlayerFixture.h"
#include "PlayerSeams.h"
#include "PlayerStartup.h"

namespace {

// State shared by the fake engine functions and the assertions. SetUp resets the init counters,
// and each case sets FakeVersion before installing ReportFakeVersion.
uint32_t FakeVersion = 0;
int InitCalls = 0;
int LastInitDevice = 0;

uint32_t ReportFakeVersion() { return FakeVersion; }

// Fails as the engine fails for a device that does not exist.
int FailingInit(int device, uint32_t freq, uint32_t flags, void *win, const void *clsid) {
    ++InitCalls;
    LastInitDevice = device;
    // It asks for device -99 whatever device was requested, so the engine itself fails and sets
    // its own error code.
    return BASS_Init(-99, freq, flags, win, clsid);
}

int CountingInit(int device, uint32_t freq, uint32_t flags, void *win, const void *clsid) {
    ++InitCalls;
    LastInitDevice = device;
    // It opens device 0 instead of the requested device; LastInitDevice keeps the requested one so
    // the test can check it.
    return BASS_Init(0, freq, flags, win, clsid);
}

class StartupFailure : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        InitCalls = 0;
        LastInitDevice = 0;
        // Every test starts with a counting, succeeding init; tests that need a failure replace it
        // afterwards.
        EngineInit = CountingInit;
    }
};

TEST_F(StartupFailure, VersionCheckLooksOnlyAtTheHighWord) {
    // The accepted versions share the high word 0x0204 with any low word. A neighbouring high
    // word, the same digits in the low word (0x00000204) and all ones are rejected.
    const struct {
        uint32_t version;
        bool accepted;
    } cases[] = {{0x02040000u, true}, {0x0204ffffu, true}, {0x02040011u, true},
                 {0x02030000u, false}, {0x02050000u, false}, {0x00000204u, false},
                 {0xffffffffu, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.version);
        FakeVersion = c.version;
        EngineGetVersion = ReportFakeVersion;
        // These are reset for each case, because every CreateWindow runs start-up again and adds
        // its own box.
        Messages.clear();
        InitCalls = 0;
        CreateWindow();
        EXPECT_EQ(Window->StartupEnded(), !c.accepted);
        // A rejected version ends start-up before any device is opened.
        EXPECT_EQ(InitCalls, c.accepted ? 1 : 0);
        if (c.accepted) {
            EXPECT_EQ(LastInitDevice, 1) << "the player opens device 1";
            EXPECT_TRUE(Messages.empty());
        } else {
            ASSERT_EQ(Messages.size(), 1u);
            EXPECT_EQ(Messages[0].text, "An incorrect version of BASS.DLL was loaded");
            // The version box has no owner and no caption, unlike the device box, which is owned
            // by the window and captioned Error.
            EXPECT_EQ(Messages[0].owner, nullptr);
            EXPECT_EQ(Messages[0].caption, QString());
            EXPECT_EQ(Messages[0].icon, QMessageBox::Critical);
            EXPECT_FALSE(Messages[0].mainWindowVisible);
        }
        Window.reset();
    }
}

TEST_F(StartupFailure, ADeviceThatCannotBeOpenedShowsTheErrorBoxWithTheEnginesCode) {
    // The code the engine reports for such a device.
    ASSERT_EQ(BASS_Init(-99, 44100, 0, nullptr, nullptr), 0);
    // This is read right after the failing call, so the expected text carries the same code that
    // FailingInit leaves behind.
    const int code = BASS_ErrorGetCode();
    ASSERT_NE(code, 0);

    EngineInit = FailingInit;
    CreateWindow();
    EXPECT_TRUE(Window->StartupEnded());
    EXPECT_EQ(InitCalls, 1);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].text, QStringLiteral("Can't initialize device\r\n(error code: %1)").arg(code));
    EXPECT_EQ(Messages[0].caption, "Error");
    EXPECT_EQ(Messages[0].icon, QMessageBox::Critical);
    EXPECT_EQ(Messages[0].owner, Window.get());
    EXPECT_FALSE(Messages[0].mainWindowVisible);
}

TEST_F(StartupFailure, TheProgramEndsWithStatusZeroWithoutShowingTheWindow) {
    const struct {
        const char *name;
        uint32_t version;
        InitFunction init;
        const char *text;
    } cases[] = {
        {"wrong version", 0x02030000u, CountingInit, "An incorrect version of BASS.DLL was loaded"},
        {"no device", 0x02040000u, FailingInit, "Can't initialize device\r\n(error code: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeVersion = c.version;
        EngineGetVersion = ReportFakeVersion;
        EngineInit = c.init;
        Messages.clear();
        const int status = RunPlayer(*qApp); // returns at once: no event loop runs
        EXPECT_EQ(status, 0);
        ASSERT_EQ(Messages.size(), 1u);
        EXPECT_TRUE(Messages[0].text.startsWith(c.text));
        EXPECT_FALSE(Messages[0].mainWindowVisible);
        // A null Form1 shows that start-up deleted the window rather than hiding it.
        EXPECT_EQ(Form1, nullptr) << "the window was destroyed";
        // The window's destruction freed the engine: a device opens again.
        EXPECT_NE(BASS_Init(0, 44100, 0, nullptr, nullptr), 0);
        // This releases the device so the next case or test can open one again.
        BASS_Free();
    }
}

} // namespace
