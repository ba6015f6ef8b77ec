#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "zNamedObject.h"
#include "zParseScript.h"

class TDBConnection;

// One statement of a script.
class TQVRStatement : public TQVRObject
{
public:
    QVR_CLASS(TQVRStatement)

    QString SQL;
};

// An SQL script for one connection, split into statements that a caller runs one by one. The
// base class splits by the terminator of the connection's definition; drivers whose library
// brings a script parser of its own override Preprocess and SplitStatements.
class TDBScript : public TQVRObject
{
public:
    QVR_CLASS(TDBScript)

    explicit TDBScript(TDBConnection *Connection);
    ~TDBScript() override;

    QStringList Script;
    std::vector<std::unique_ptr<TQVRStatement>> Statements;
    TDBConnection *Connection = nullptr;
    // Texts a driver's Preprocess takes out of the script and puts back later.
    QStringList SetAside;
    // Statements that start with none of CREATE, ALTER and DROP are joined to the one before.
    bool JoinStatements = true;

    // Appends the statements of Script to Statements.
    virtual void SplitStatements();
    // Rewrites Script without its comments.
    virtual void Preprocess();
    void FreeStatements();
    // The dialect the script is split in: that of the connection's definition (its driver name);
    // None for a definition that names no driver.
    TSQLDialect Dialect() const;

    // The script as one text, every line ended by LF: a script set as text comes back as it
    // was, its CR LF line breaks (whose CR the lines keep) and the text of its literals unchanged.
    QString ScriptText() const;
    void SetScriptText(const QString &Text);

protected:
    // The terminator of the connection's definition, without its line breaks.
    QString Terminator() const;
    // Appends the texts to Statements; with Join, one that starts with none of CREATE, ALTER and
    // DROP is joined to the one before.
    void AddStatements(const QStringList &Texts, bool Join);
};
