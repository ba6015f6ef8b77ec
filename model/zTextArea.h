/*
 * Declares the text area, with its single Text field, and the title stamp, with six texts and a
 * property list. Each class copies, writes and reads its own fields on top of the database object
 * base class.
 */
#pragma once

#include "zDatabaseObject.h"

#include <QStringList>

// A free text of a diagram.
class TQVRTextArea : public TQVRDatabaseObject
{
public:
    QVR_CLASS(TQVRTextArea)

    explicit TQVRTextArea(TQVRObject *Owner);

    // Exposed as the "Text" property and stored in the TEXT element.
    QString Text;

    QString GetPropertyValue(const QString &PropName) const override;
    void SetPropertyValue(const QString &PropName, const QString &Value) override;
    void AssignObject(const TQVRPersistent *Source, bool CopyList) override;
    void WriteXMLContent(QString &Text) const override;
    bool LoadFromXML(const QString &Text) override;
};

// The title stamp of a diagram.
class TQVRStamp : public TQVRDatabaseObject
{
public:
    QVR_CLASS(TQVRStamp)

    explicit TQVRStamp(TQVRObject *Owner);

    QString ProjectName;
    QString Created;
    QString Modified;
    QString Author;
    QString Copyright;
    QString DBMSName;
    // Written as one ";"-joined PROPERTIES element and split again on load.
    QStringList Properties;

    void AssignObject(const TQVRPersistent *Source, bool CopyList) override;
    void WriteXMLContent(QString &Text) const override;
    bool LoadFromXML(const QString &Text) override;
};
