/*
 * Each call to Log counts an error and hands the message to OnLog, whether or not Enabled is set.
 * When Enabled, it builds the logged text from prefixes and a multi-line mark and appends it to
 * Messages. An error with ContinueOnError off then raises.
 */
#include "zLogger.h"

#include "zQVRException.h"

namespace {
const QString ObjectSeparator = QStringLiteral(" : ");
const QString LineBreak = QStringLiteral("\r\n");

QString DisplayNameOf(TQVRNamedObject *Obj)
{
    return Obj ? Obj->GetDisplayName() : QString();
}
} // namespace

QVR_CLASS_IMPL(TQVRLogger, TQVRObject)

TQVRLogger::TQVRLogger() = default;

TQVRLogger::~TQVRLogger() = default;

void TQVRLogger::Log(TProblemSeverity Level, TQVRNamedObject *Obj, const QString &Message)
{
    const bool isError = Level == psError;
    if (isError)
        ++ErrorCount;
    // OnLog runs before the Enabled check, so a disabled logger still reports through it.
    if (OnLog)
        OnLog(this, Level, Obj, Message);
    if (!Enabled)
        return;

    QString text = Message;
    const QString objectName = DisplayNameOf(Obj);
    if (isError) {
        if (LogOptions & loPrefixErrors) {
            // The error text reads severity name, " : ", object name (when there is one), " : ",
            // then the message.
            QString prefix = QString::fromLatin1(ProblemSeverityNames[static_cast<int>(Level)]) + ObjectSeparator;
            if (!objectName.isEmpty())
                prefix += objectName + ObjectSeparator;
            text = prefix + Message;
        }
    } else if ((LogOptions & loPrefixObjects) && !objectName.isEmpty()) {
        text = objectName + ObjectSeparator + Message;
    }
    if ((LogOptions & loMarkMultiLine) && text.contains(LineBreak))
        text += LineBreak + QStringLiteral("?");
    Messages.append(text);

    // Raised only after the error was counted and logged, with the bare message and none of its
    // prefixes.
    if (isError && !ContinueOnError)
        throw EQVRException(Message);
}
