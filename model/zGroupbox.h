/*
 * Declares a database object that carries one caption string, which it copies on assignment and
 * round-trips through its XML.
 */
#pragma once

#include "zDatabaseObject.h"

// A captioned frame of a diagram.
class TQVRGroupbox : public TQVRDatabaseObject
{
public:
    QVR_CLASS(TQVRGroupbox)

    explicit TQVRGroupbox(TQVRObject *Owner);

    QString Caption;

    void AssignObject(const TQVRPersistent *Source, bool CopyList) override;
    void WriteXMLContent(QString &Text) const override;
    bool LoadFromXML(const QString &Text) override;
};
