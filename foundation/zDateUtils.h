#pragma once

// The program's date text "YYYY-MM-DD HH:NN:SS", in local time.

#include <QDateTime>
#include <QString>

QString DateTimeToISOText(const QDateTime &Value);
// Raises EQVRException when the parts name no valid date and time.
QDateTime ISOTextToDateTime(const QString &Text);
