#include "ui/InstanceChannel.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace recovery::ui {

namespace {
const QByteArray ActivateRequest = "activate\n";
}

TInstanceChannel::TInstanceChannel(QString SocketPath, QObject* Parent)
    : QObject(Parent), SocketPath(std::move(SocketPath)) {}

bool TInstanceChannel::Listen() {
    QLocalServer::removeServer(SocketPath);
    Server = new QLocalServer(this);
    Server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!Server->listen(SocketPath)) {
        return false;
    }
    connect(Server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = Server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Only the one fixed request is understood; anything else is dropped.
                if (socket->readAll().startsWith(ActivateRequest.trimmed())) {
                    emit ActivationRequested();
                }
                socket->disconnectFromServer();
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return true;
}

bool TInstanceChannel::AskToActivate(int TimeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(SocketPath);
    if (!socket.waitForConnected(TimeoutMs)) {
        return false;
    }
    socket.write(ActivateRequest);
    const bool written = socket.waitForBytesWritten(TimeoutMs);
    socket.disconnectFromServer();
    return written;
}

} // namespace recovery::ui
