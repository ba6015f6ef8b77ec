#include "zDateUtils.h"

QString DateTimeToISOText(const QDateTime &) { return {}; }
QDateTime ISOTextToDateTime(const QString &) { return {}; }
