#pragma once

#include "zDatabaseObject.h"

// A sequence or generator with its numbering parameters; columns can draw simulated
// autonumber values from it.
class TQVRSequence : public TQVRDatabaseObject
{
public:
    QVR_CLASS(TQVRSequence)

    explicit TQVRSequence(TQVRObject *Owner);

    qint32 Increment = 1;
    qint32 Seed = 0;
    QString MaxValue;
    QString MinValue;
    QString Cycle;
    QString Cache;
    QString CacheCode;
    QString Order;
    QString IntegerType;

    // The first code of each of the target's code lists, for a new sequence.
    void TakeDefaultCodes();

    bool CanDelete() const override;
    QString GetPropertyValue(const QString &PropName) const override;
    void SetPropertyValue(const QString &PropName, const QString &Value) override;
    TPropertyAccess GetPropertyAccess(const QString &PropName) const override;
    void CheckPropertyValue(const QString &PropName, const QString &Value) override;
    void AssignObject(const TQVRPersistent *Source, bool CopyList) override;
    bool Validate(const TProblemEvent &OnProblem) override;
    void WriteXMLContent(QString &Text) const override;
    bool LoadFromXML(const QString &Text) override;
};
