#pragma once

#include <QList>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A server on loopback that never answers: a listening socket that is never accepted from. With
// its queue filled, the kernel drops further connection requests as a host that is switched off
// or behind a firewall does; otherwise the connection is taken and then nothing is ever said.
class TSilentServer
{
public:
    explicit TSilentServer(bool QueueFull)
    {
        FListener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (FListener < 0 || ::bind(FListener, reinterpret_cast<sockaddr *>(&address), length) != 0
            || ::listen(FListener, 0) != 0
            || ::getsockname(FListener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        Port = ntohs(address.sin_port);
        if (!QueueFull)
            return;
        for (int i = 0; i < 4; ++i) {
            const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof(address));
            FClients.append(client);
        }
        QTest::qWait(200);
    }
    ~TSilentServer()
    {
        for (int client : std::as_const(FClients))
            ::close(client);
        if (FListener >= 0)
            ::close(FListener);
    }

    int Port = 0;

private:
    int FListener = -1;
    QList<int> FClients;
};
