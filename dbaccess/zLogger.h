#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

#include "zNamedObject.h"

// The message log of the database layer. Connections and restructure objects are loggers
// themselves, so catalogue reading and restructuring report through the object doing the work.
class TQVRLogger : public TQVRObject
{
public:
    QVR_CLASS(TQVRLogger)

    using TLogEvent = std::function<void(TQVRLogger *Sender, TProblemSeverity Level,
                                         TQVRNamedObject *Obj, const QString &Message)>;

    // LogOptions bits
    static constexpr std::int32_t loPrefixErrors = 1;
    static constexpr std::int32_t loPrefixObjects = 2;
    static constexpr std::int32_t loMarkMultiLine = 4;

    TQVRLogger();
    ~TQVRLogger() override;

    QStringList Messages;
    std::int32_t ErrorCount = 0;
    bool ContinueOnError = true;
    bool Enabled = true;
    TLogEvent OnLog;
    std::int32_t LogOptions = loPrefixErrors | loMarkMultiLine;

    virtual void Log(TProblemSeverity Level, TQVRNamedObject *Obj, const QString &Message);
};
