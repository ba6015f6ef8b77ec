#pragma once

#include "zNamedObject.h"

#include <QString>

class TQVRDatabaseObject;

// Turns a name template such as "IX_%table%_%counter%" into the name of a model object, with
// the names of the object and of the objects around it put in place of the placeholders, in one
// pass: a value is never read again as template text. "%%" gives one "%". The placeholders here
// are those of names; the DDL template filler has its own, different ones.
class TQVRNameTemplate : public TQVRObject
{
public:
    QVR_CLASS(TQVRNameTemplate)

    TQVRNameTemplate(const TQVRDatabaseObject *Object, const QString &Template);

    const TQVRDatabaseObject *Object = nullptr;
    QString Template;

    QString Expand() const;
};

QString ExpandNameTemplate(const TQVRDatabaseObject *Object, const QString &Template);

// The template whose name is Name exactly: its "%" doubled, as "%%" stands for one "%". A name
// read from a catalogue or a script is kept so (TQVRDatabaseObject::SetLiteralName).
QString LiteralNameTemplate(const QString &Name);

// The name of an object that is being named from its template at this moment: while its own
// template is expanded, a placeholder that names the object itself gives its stored name, so a
// template that names itself cannot recurse.
bool IsExpandingNameTemplate(const TQVRNamedObject *Object);
