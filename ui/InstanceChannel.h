// How a second copy of the desktop program asks the running one to come to the front: a local socket
// in the user's private runtime folder, open to this user only.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace recovery::ui {

class TInstanceChannel : public QObject {
    Q_OBJECT

public:
    explicit TInstanceChannel(QString SocketPath, QObject* Parent = nullptr);

    // First copy: listen for requests (a stale socket file of an ended copy is replaced; the caller
    // holds the instance lock, so no live copy owns it).
    bool Listen();
    // Second copy: ask the first one to come to the front; false when nobody answered.
    bool AskToActivate(int TimeoutMs = 2000);

signals:
    void ActivationRequested();

private:
    QString SocketPath;
    QLocalServer* Server = nullptr;
};

} // namespace recovery::ui
