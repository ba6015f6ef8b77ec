// The errors a restructure logs while this lives; its log hook goes when this ends.
#pragma once

#include "zDBRestructure.h"

#include <QStringList>

struct TRestructureErrors
{
    TDBRestructure &R;
    QStringList Errors;

    explicit TRestructureErrors(TDBRestructure &Restructure) : R(Restructure)
    {
        R.OnLog = [this](TQVRLogger *, TProblemSeverity Level, TQVRNamedObject *, const QString &Message) {
            if (Level == psError)
                Errors.append(Message);
        };
    }
    ~TRestructureErrors() { R.OnLog = nullptr; }
    TRestructureErrors(const TRestructureErrors &) = delete;
    TRestructureErrors &operator=(const TRestructureErrors &) = delete;
};
