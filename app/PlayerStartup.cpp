#include "PlayerStartup.h"

#include <QApplication>

#include <memory>

#include "MainWindow.h"
#include "QuitOnSignal.h"

int RunPlayer(QApplication &app)
{
    // The filter bank was readied by the equalizer's own static
    // initialisation, before main and so before the window exists.
    std::unique_ptr<TForm1> window(new TForm1);
    if (window->StartupEnded())
        return 0; // the window's destruction frees the engine

    QuitOnSignal quitOnSignal;
    window->show();
    app.exec();
    return 0;
}
