#include "zDateUtils.h"

#include "zQVRException.h"

namespace {

QString Padded(int Value, int Width)
{
    return QStringLiteral("%1").arg(Value, Width, 10, QLatin1Char('0'));
}

// A whole decimal number after optional leading blanks and one sign; Default for anything else.
int PartToInt(const QString &Text, int Default)
{
    qsizetype i = 0;
    while (i < Text.size() && Text[i] == u' ')
        ++i;
    const QStringView rest = QStringView(Text).mid(i);
    if (rest.isEmpty())
        return Default;
    for (qsizetype k = 0; k < rest.size(); ++k) {
        const QChar c = rest[k];
        const bool sign = k == 0 && (c == u'+' || c == u'-') && rest.size() > 1;
        if (!sign && (c < u'0' || c > u'9'))
            return Default;
    }
    bool ok = false;
    const int value = rest.toInt(&ok);
    return ok ? value : Default;
}

// The characters at the 1-based positions From and From + Length - 1; a two-character part that
// begins with "0" keeps only its second character.
QString Part(const QString &Text, int From, int Length)
{
    QString part = Text.mid(From - 1, Length);
    if (Length == 2 && part.size() == 2 && part[0] == u'0')
        part.remove(0, 1);
    return part;
}

} // namespace

QString DateTimeToISOText(const QDateTime &Value)
{
    const QDate date = Value.date();
    const QTime time = Value.time();
    return Padded(date.year(), 4) + u'-' + Padded(date.month(), 2) + u'-' + Padded(date.day(), 2) + u' '
           + Padded(time.hour(), 2) + u':' + Padded(time.minute(), 2) + u':' + Padded(time.second(), 2);
}

QDateTime ISOTextToDateTime(const QString &Text)
{
    const QString text = Text.trimmed().isEmpty() ? QStringLiteral("2000-01-01 00:00:01") : Text;
    const int year = PartToInt(Part(text, 1, 4), 0);
    const int month = PartToInt(Part(text, 6, 2), 1);
    const int day = PartToInt(Part(text, 9, 2), 1);
    const int hour = PartToInt(Part(text, 12, 2), 0);
    const int minute = PartToInt(Part(text, 15, 2), 0);
    const int second = PartToInt(Part(text, 18, 2), 0);
    // Years run from 1 to 9999 as in the date text; the calendar knows no year 0.
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second))
        throw EQVRException(QStringLiteral("'%1' is not a valid date and time").arg(Text));
    QDateTime result(QDate(year, month, day), QTime(hour, minute, second));
    // A wall-clock time that the switch to summer time skips is moved past the gap, as the
    // clock itself would show it.
    if (!result.isValid())
        result = QDateTime(QDate(year, month, day), QTime(hour, minute, second).addSecs(-3600)).addSecs(3600);
    return result;
}
