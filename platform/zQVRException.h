#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// Every failure of the program travels as an exception carrying the message text the user sees.
class EQVRException : public std::exception
{
public:
    explicit EQVRException(QString Message) : FMessage(std::move(Message)), FUtf8(FMessage.toUtf8()) {}

    const QString &Message() const noexcept { return FMessage; }
    const char *what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// Work that the user stopped, such as a connection attempt cancelled while it was waited for. It
// is no failure: it is told as information, and the handlers that turn failures (EQVRException)
// into messages of their own, or try another way, let it pass.
class EQVRCancelled : public std::exception
{
public:
    explicit EQVRCancelled(QString Message) : FMessage(std::move(Message)), FUtf8(FMessage.toUtf8()) {}

    const QString &Message() const noexcept { return FMessage; }
    const char *what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// The message of any exception: the text of ours, the library's text of any other.
inline QString ExceptionText(const std::exception &E)
{
    if (const auto *qvr = dynamic_cast<const EQVRException *>(&E))
        return qvr->Message();
    return QString::fromUtf8(E.what());
}
