#include "PlayerStartup.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include <memory>

#include "FileHandOver.h"
#include "MainWindow.h"
#include "MprisService.h"
#include "QuitOnSignal.h"

int RunPlayer(QApplication &app, const QString &file, bool newInstance, EqualizerMode eqMode,
              const QString &preset) {
    // On the bus before the name is taken: a file handed over while this
    // player starts is kept for its window. A preset is for this launch's own
    // controls, so with one the file is never handed over.
    FileReceiver receiver;
    if (!newInstance && !receiver.ClaimPlayerName() && preset.isEmpty() && !file.isEmpty() &&
        HandOverFile(file))
        return 0;

    // The filter bank was readied by the equalizer's own static
    // initialisation, before main and so before the window exists.
    Player player;
    std::unique_ptr<TForm1> window(new TForm1(player));
    if (window->StartupEnded())
        return 0; // the window's destruction frees the engine

    window->SetEqualizerMode(eqMode);
    QuitOnSignal quitOnSignal;
    new MprisService(player, window.get()); // goes with the window
    window->show();
    if (!file.isEmpty() || !preset.isEmpty()) {
        TForm1 *shown = window.get();
        QTimer::singleShot(0, shown, [shown, file, preset] {
            if (!preset.isEmpty())
                shown->LoadPresetFile(QFileInfo(preset).absoluteFilePath());
            shown->OpenFile(file);
        });
    }
    receiver.DeliverTo(window.get());
    app.exec();
    return 0;
}
