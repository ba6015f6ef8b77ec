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
    // The name templates of a primary key, a unique constraint and an index written without a name.
    static const QString PKNameTemplate;
    static const QString UniqueNameTemplate;
    static const QString IndexNameTemplate;

    QStringList Messages;
    const std::unique_ptr<TQVRSettingsList> Options;
    // Literals a text refers to by "%S<n>%".
    QStringList StringTable;
    // Foreign keys whose parent table was not in the model yet: the child's qualified name, with
    // the element's tokens at the same position of PendingForeignKeyTokens.
    QStringList PendingForeignKeys;
    QList<QStringList> PendingForeignKeyTokens;
    // The column a pending foreign key was written on, or empty for a table's FOREIGN KEY.
    QStringList PendingForeignKeyColumns;
    TQVRDataDictionary *Model = nullptr;
    // Whether a column's type may name a domain of the model. A caller that knows the model has
    // no domain turns it off, and a column then costs no search of the model.
    bool ModelHasDomains = true;
    TLogEvent OnLog;
    TNamedObjectEvent OnObjectAdded;

    TQVREntity *ParseCreateTable(const QStringList &Tokens);
    // One statement of a system's own text (a dump, a catalogue's CREATE text): CREATE TABLE,
    // CREATE INDEX, or ALTER TABLE adding keys, constraints and foreign keys or setting a
    // column's default. Its literals and quoted names are set aside in StringTable first, so
    // that blanks, commas and terminators inside them take nothing apart, and its comments are
    // left out; the dialect is that of the model's target. False for any other statement.
    bool ParseSQL(const QString &SQL);
    // The foreign keys set aside because their parent table came later, read now that all tables
    // are parsed; those whose parent is still missing are logged with their names.
    void ResolvePendingForeignKeys();
    void ParseColumnDefinition(int Start, TQVRAttribute *Attribute, QStringList &Tokens, TQVRDomain *Domain);
    void ParseIndex(TQVREntity *Entity, const QStringList &Tokens);
    void LogMessage(TProblemSeverity Level, const QString &Text, TQVRNamedObject *Obj);

    // A name without its quotes: each part of a qualified name unquoted, a doubled quote inside
    // one as a single quote ("Line ""No""" gives Line "No"); a text with a quote left open stays.
    static QString StripIdentifierQuotes(const QString &Text);
    // The parts of a qualified name, unquoted as StripIdentifierQuotes does.
    static QStringList NameParts(const QString &Text);
    QString UnescapeString(const QString &Text) const;

private:
    void ParseTableElement(TQVREntity *Entity, QStringList &Element);
    bool ParseColumn(TQVREntity *Entity, QStringList &Element);
    // The type name that begins at Start, where its last word is and where its length's "("
    // stands (-1 when none).
    QString TypeNameOf(const QStringList &Tokens, int Start, int &TypeEnd, int &LengthOpen) const;
    void ParseDefault(int DefaultIndex, TQVRAttribute *Attribute, const QStringList &Tokens, TQVRDomain *Domain);
    void ParsePrimaryKey(TQVREntity *Entity, TQVRAttribute *Attribute, const QStringList &Tokens);
    void ParseUniqueConstraint(TQVREntity *Entity, TQVRAttribute *Attribute, const QStringList &Tokens);
    void ParseCheckConstraint(TQVREntity *Entity, TQVRAttribute *Attribute, const QStringList &Tokens,
                              TQVRDomain *Domain);
    void ParseForeignKey(TQVREntity *Entity, TQVRAttribute *Attribute, bool Deferring, const QStringList &Tokens);
    bool ParseAlterTable(const QStringList &Tokens, int TableWord);
    void DoObjectAdded(TQVRNamedObject *Obj);
    bool OptionOn(const QString &Key) const;
    bool ForMySQL() const;
    bool ForSQLite() const;
    // The clause of a generated column (GENERATED ALWAYS AS (...) or AS (...), with VIRTUAL,
    // STORED or PERSISTENT after it), from From on and outside brackets, into the column's
    // options as written; its tokens are then blanked, so that no word of the expression is
    // read as a clause of the column. The index of its first token, or -1 when there is none.
    int ReadGeneratedClause(TQVRAttribute *Attribute, QStringList &Element, int From) const;
    QString CleanName(const QString &Token) const;
    TQVREntity *FindTable(const QString &Name) const;
};

// A column's default as SQLite reads it in a table's text: as written where it stands within
// parentheses or is a plain value (a number with its sign, a literal, NULL, CURRENT_TIME, a
// name), any other expression within the parentheses SQLite needs around it.
QString SQLiteDefaultText(const QString &Text);
