#include "PlayerStartup.h"

#include <QApplication>
#include <QTimer>

#include <memory>

#include "MainWindow.h"
#include "MprisService.h"
#include "QuitOnSignal.h"

int RunPlayer(QApplication &app, const QString &file) {
    // The filter bank was readied by the equalizer's own static
    // initialisation, before main and so before the window exists.
    Player player;
    std::unique_ptr<TForm1> window(new TForm1(player));
    if (window->StartupEnded())
        return 0; // the window's destruction frees the engine

    QuitOnSignal quitOnSignal;
    new MprisService(player, window.get()); // goes with the window
    window->show();
    if (!file.isEmpty()) {
        TForm1 *shown = window.get();
        QTimer::singleShot(0, shown, [shown, file] { shown->OpenFile(file); });
    }
    app.exec();
    return 0;
}
