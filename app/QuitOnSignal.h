// Turns SIGTERM and SIGINT into an orderly close of every window, so that the
// program ends as if the user had closed it.
#pragma once

#include <QObject>

class QSocketNotifier;

class QuitOnSignal : public QObject {
    Q_OBJECT

public:
    QuitOnSignal();
    ~QuitOnSignal() override;

private:
    void Arrived();

    QSocketNotifier *Notifier = nullptr;
};
