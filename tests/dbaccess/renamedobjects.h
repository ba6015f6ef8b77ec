#pragma once

// Renaming in the model what a catalogue gave, for the tests of the drivers whose readers keep an
// object's own text, which names the object (and a trigger's table) as it was named when made.

#include <QString>
#include <QStringList>

#include "zDBRestructure.h"
#include "zDataDictionary.h"
#include "zEntity.h"

// The statements that make an object of the model Read again once it is renamed in Renamed, a
// copy of Read through the model's text (as a user keeps a model): a table is rebuilt under its
// new name, anything else is made anew. Object is the qualified name of a table, a view or a
// procedure, or that of a table, "/" and the name of one of its triggers. What went wrong, when
// something did, in place of the statements.
inline QString RenamedObjectScript(TDBRestructure &Restructure, TQVRDataDictionary &Read, TQVRDataDictionary &Renamed,
                                   const QString &Object, const QString &NewName)
{
    Renamed.LoadModelFromXML(Read.SaveModelToXML());
    const QStringList path = Object.split(u'/');
    TQVRNamedObject *object = Renamed.FindByQualifiedName(path.first());
    if (auto *table = dynamic_cast<TQVREntity *>(object); table && path.size() > 1)
        object = table->Triggers->FindByName(path.last());
    if (!object)
        return QStringLiteral("no object ") + Object;
    object->SetName(NewName);
    Restructure.OldModel = &Read;
    Restructure.NewModel = &Renamed;
    Restructure.ScriptMode = true;
    bool done = true;
    if (auto *table = dynamic_cast<TQVREntity *>(object))
        done = Restructure.RebuildTable(table, Read.FindEntity(path.first()));
    else
        Restructure.AddObject(static_cast<TQVRDatabaseObject *>(object));
    Restructure.OldModel = nullptr;
    Restructure.NewModel = nullptr;
    return done ? Restructure.Script.join(u'\n') : QStringLiteral("the rebuild failed");
}
