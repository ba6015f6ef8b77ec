#pragma once

// Reads the token list of one CREATE TABLE statement (as made by TokenizeSQL) into the objects of a
// data dictionary: the table, its columns with their types and options, its keys, constraints,
// foreign keys and indexes. One tolerant grammar takes the idioms of several database systems;
// what it cannot use it skips or logs, and nothing is raised to the caller for bad SQL.

#include "zNamedObject.h"

#include <QStringList>

#include <functional>
#include <memory>

class TQVRAttribute;
class TQVRDataDictionary;
class TQVRDomain;
class TQVREntity;
class TQVRSettingsList;

class TQVRSQLParser : public TQVRObject
{
public:
    using TLogEvent =
        std::function<void(TQVRSQLParser *Sender, TProblemSeverity Level, const QString &Text, TQVRNamedObject *Obj)>;

    TQVRSQLParser();
    ~TQVRSQLParser() override;
    TQVRSQLParser(const TQVRSQLParser &) = delete;
    TQVRSQLParser &operator=(const TQVRSQLParser &) = delete;

    // Option keys; the value "0" turns the step off.
    static const QString RevEngUniqueConstraints;
    static const QString RevEngCheckConstraints;
    static const QString RevEngRelationships;
    static const QString RevEngIndexes;

    QStringList Messages;
    const std::unique_ptr<TQVRSettingsList> Options;
    // Literals a text refers to by "%S<n>%".
    QStringList StringTable;
    // Foreign keys whose parent table was not in the model yet: the child's qualified name, with
    // the element's tokens at the same position of PendingForeignKeyTokens.
    QStringList PendingForeignKeys;
    QList<QStringList> PendingForeignKeyTokens;
    TQVRDataDictionary *Model = nullptr;
    TLogEvent OnLog;
    TNamedObjectEvent OnObjectAdded;

    TQVREntity *ParseCreateTable(const QStringList &Tokens);
    void ParseColumnDefinition(int Start, TQVRAttribute *Attribute, QStringList &Tokens, TQVRDomain *Domain);
    void ParseIndex(TQVREntity *Entity, const QStringList &Tokens);
    void LogMessage(TProblemSeverity Level, const QString &Text, TQVRNamedObject *Obj);

    static QString StripIdentifierQuotes(const QString &Text);
    QString UnescapeString(const QString &Text) const;

private:
    void ParseTableElement(TQVREntity *Entity, QStringList &Element);
    bool ParseColumn(TQVREntity *Entity, QStringList &Element);
    void ParseDefault(int DefaultIndex, TQVRAttribute *Attribute, const QStringList &Tokens, TQVRDomain *Domain);
    void ParsePrimaryKey(TQVREntity *Entity, TQVRAttribute *Attribute, const QStringList &Tokens);
    void ParseUniqueConstraint(TQVREntity *Entity, TQVRAttribute *Attribute, const QStringList &Tokens);
    void ParseCheckConstraint(TQVREntity *Entity, TQVRAttribute *Attribute, const QStringList &Tokens,
                              TQVRDomain *Domain);
    void ParseForeignKey(TQVREntity *Entity, TQVRAttribute *Attribute, bool Deferring, const QStringList &Tokens);
    void DoObjectAdded(TQVRNamedObject *Obj);
    bool OptionOn(const QString &Key) const;
    bool ForMySQL() const;
    QString CleanName(const QString &Token) const;
    TQVREntity *FindTable(const QString &Name) const;
};
