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
