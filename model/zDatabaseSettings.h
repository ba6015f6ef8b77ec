/*
 * Declares the in-memory form of one database definition file, with the key tables that generate
 * its members. Each X-macro list gives a section, a key and a listed default. Inside
 * TQVRDatabaseSettings the lists expand into one QString, bool or qint32 member per key, a
 * QStringList named <key>List per code-list key, and one QString per DDL template.
 * QVR_SQL_COMMANDS also numbers the templates in the TQVRSQLCommand enum, so the enum, the
 * template members and SQLCommandKeys all follow one order. The class cannot be copied and holds
 * three parameter lists through const unique_ptr members. Free helpers declared after it take
 * plain strings and lists rather than a settings object.
 */
#pragma once

#include "zERDTypes.h"
#include "zStringUtils.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>

// A forward declaration is enough here because the header names this type only as the target of a
// unique_ptr member.
class TQVRSettingsList;
// Only passed by const reference to the private ReadKeys, so the complete type is not needed in
// this header.
class TQVRIniFile;
// Declared ahead so that the TDatabaseSettingsEvent alias, which comes before the class, can name
// a pointer to it.
class TQVRDatabaseSettings;

// The keys of a definition file, by section, with the defaults that a missing key takes.
// Each key is a member of TQVRDatabaseSettings of the same name.
#define QVR_DEF_TEXT_KEYS(X)                                                                   \
    X("general", dbmsname, "default target")                                                 \
    X("general", targettype, "SQL")                                                          \
    X("general", drivername, "")                                                             \
    X("general", reservedwordsfile, "reservedwords.txt")                                     \
    X("general", keywordsfile, "keywords.txt")                                               \
    X("general", comparisonrulesfile, "comparisonrules.txt")                                 \
    X("general", invalidobjectnamechars, "")                                                 \
    X("general", dbdateformat, "")                                                           \
    X("general", dbtimeformat, "")                                                           \
    X("scriptelements", BLOCKCOMMENTBEGIN, "//")                                             \
    X("scriptelements", BLOCKCOMMENTEND, "//")                                               \
    X("scriptelements", LINECOMMENT, "//")                                                   \
    X("scriptelements", QUOTE, "\"")                                                         \
    X("scriptelements", DELIMITERDDLBEGIN, "")                                               \
    X("scriptelements", DELIMITERDDLEND, "")                                                 \
    X("scriptelements", DELIMITERDMLBEGIN, "")                                               \
    X("scriptelements", DELIMITERDMLEND, "")                                                 \
    X("scriptelements", TERMINATOR, ";")                                                     \
    X("scriptelements", BLOCKTERMINATOR, ";")                                                \
    X("scriptelements", commit, "")                                                          \
    X("reverseengineering", redbparams, "")                                                  \
    X("reverseengineering", refilefilter, "")                                                \
    X("reverseengineering", reInfoText, "")                                                  \
    X("reverseengineering", defaultschema, "")                                               \
    X("forwardengineering", fedbparams, "")                                                  \
    X("forwardengineering", fefilefilter, "")                                                \
    X("forwardengineering", feinfotext, "")                                                  \
    X("modifydatabase", moddbparams, "")                                                     \
    X("modifydatabase", modfilefilter, "")                                                   \
    X("modifydatabase", modinfotext, "")                                                     \
    X("supported", pkclustering, "")                                                         \
    X("indexes", idxordercodes, ";ASC;DESC")                                                 \
    X("indexes", idxcolumnordercodes, "")                                                    \
    X("indexes", idxtypecodes, ";UNIQUE")                                                    \
    X("indexes", idxcasecodes, "")                                                           \
    X("indexes", idxcompressioncodes, "")                                                    \
    X("indexes", idxclustering, "")                                                          \
    X("schemas", schemalabel, "Schema")                                                      \
    X("schemas", schemaslabel, "Schemas")                                                    \
    X("sequences", seqlabel, "Sequence")                                                     \
    X("sequences", seqslabel, "Sequences")                                                   \
    X("sequences", seqcyclecodes, "")                                                        \
    X("sequences", seqordercodes, "")                                                        \
    X("sequences", seqcachecodes, "")                                                        \
    X("sequences", seqintegertypes, "")                                                      \
    X("rules", ruletypes, "")                                                                \
    X("triggers", autonumbertriggertemplate, "")                                             \
    X("autonumber", autoinclabel, "Identity")                                                \
    X("autonumber", autonumberdefaulttemplate, "")

// The class expands these keys into members written as bool Key = false, so the third column does
// not reach the member there; uniquealwaysnotnull, listed as true, still starts false in a new
// object until something assigns it.
#define QVR_DEF_BOOL_KEYS(X)                                                                   \
    X("general", precisionincludescale, false)                                               \
    X("scriptelements", AddTerminatorAfterBlockComment, false)                               \
    X("scriptelements", BACKSLASHESCAPES, false)                                             \
    X("reverseengineering", getdatabasenamessupported, false)                                \
    X("reverseengineering", renativeimporteravailable, false)                                \
    X("keybehaviour", pkautoindexed, false)                                                  \
    X("keybehaviour", fkautoindexed, false)                                                  \
    X("keybehaviour", pkalwaysnotnull, false)                                                \
    X("keybehaviour", uniquealwaysnotnull, true)                                             \
    X("keybehaviour", pkimplicitunique, true)                                                \
    X("keybehaviour", autonumberalwaysindexed, false)                                        \
    X("keybehaviour", autonumberalwayspk, false)                                             \
    X("keybehaviour", autonumberalwaysnotnull, false)                                        \
    X("keybehaviour", pkontop, false)                                                        \
    X("keybehaviour", fkonlytopk, false)                                                     \
    X("supported", enableindexes, true)                                                      \
    X("supported", enablerefint, true)                                                       \
    X("supported", enabledomains, true)                                                      \
    X("supported", enabletriggers, false)                                                    \
    X("supported", enablesequences, false)                                                   \
    X("supported", enableviews, false)                                                       \
    X("supported", enableprocedures, false)                                                  \
    X("supported", enablerules, false)                                                       \
    X("supported", enabletableoptions, true)                                                 \
    X("supported", enableattributeoptions, false)                                            \
    X("supported", enableindexoptions, false)                                                \
    X("supported", enableindexexpressions, false)                                            \
    X("supported", enablerelationships, true)                                                \
    X("supported", enablepkconstraintnames, true)                                            \
    X("supported", enablepkconstraintoptions, true)                                          \
    X("supported", enablefkconstraintnames, true)                                            \
    X("supported", enablefkconstraintoptions, false)                                         \
    X("supported", enableuniqueconstraintnames, true)                                        \
    X("supported", enableuniqueconstraintoptions, false)                                     \
    X("supported", enablechecktableconstraintnames, true)                                    \
    X("supported", enablechecktableconstraintoptions, false)                                 \
    X("supported", enablecheckcolumnconstraintnames, true)                                   \
    X("supported", enablecheckcolumnconstraintoptions, false)                                \
    X("supported", enablenotnullconstraintnames, true)                                       \
    X("supported", enablenotnullconstraintoptions, false)                                    \
    X("supported", enabledefaultconstraintnames, true)                                       \
    X("supported", enabledefaultconstraintoptions, false)                                    \
    X("supported", enabletableconstraints, true)                                             \
    X("supported", enableschemas, false)                                                     \
    X("supported", enablecolumncollate, false)                                               \
    X("supported", enablebeginendtablescripts, true)                                         \
    X("supported", enablebeginendscripts, true)                                              \
    X("supported", enableupdatedatabase, false)                                              \
    X("supported", enableupdatemodel, false)                                                 \
    X("supported", enabletablecomments, false)                                               \
    X("supported", enablecolumncomments, false)                                              \
    X("supported", enablesequencecomments, false)                                            \
    X("supported", enableprocedurecomments, false)                                           \
    X("supported", enablerulecomments, false)                                                \
    X("supported", enableviewcomments, false)                                                \
    X("sequences", EnableSeqIncrement, true)                                                 \
    X("sequences", EnableSeqMin, true)                                                       \
    X("sequences", EnableSeqMax, true)                                                       \
    X("sequences", EnableSeqCache, true)                                                     \
    X("sequences", EnableSeqIntegerType, true)

// As with the bool keys, the class initialises each of these members to 0, not to the 30 listed
// here; the listed value has to be applied separately for a member to hold it.
#define QVR_DEF_INTEGER_KEYS(X)                                                                \
    X("namelengths", maxtablenamelength, 30)                                                 \
    X("namelengths", maxcolumnnamelength, 30)                                                \
    X("namelengths", maxindexnamelength, 30)                                                 \
    X("namelengths", maxdomainnamelength, 30)                                                \
    X("namelengths", maxtriggernamelength, 30)                                               \
    X("namelengths", maxsequencenamelength, 30)                                              \
    X("namelengths", maxprocedurenamelength, 30)                                             \
    X("namelengths", maxviewnamelength, 30)                                                  \
    X("namelengths", maxconstraintnamelength, 30)                                            \
    X("autonumber", simulateautonumber, 0)

// The keys that are also split on ";" into a code list, the member <key>List.
#define QVR_DEF_CODE_LISTS(X)                                                                  \
    X(idxordercodes)                                                                         \
    X(idxcolumnordercodes)                                                                   \
    X(idxtypecodes)                                                                          \
    X(idxcasecodes)                                                                          \
    X(idxcompressioncodes)                                                                   \
    X(idxclustering)                                                                         \
    X(pkclustering)                                                                          \
    X(seqcyclecodes)                                                                         \
    X(seqordercodes)                                                                         \
    X(seqcachecodes)                                                                         \
    X(seqintegertypes)                                                                       \
    X(ruletypes)

// The DDL templates of section [sqlcommands], in the order in which their users refer to them.
#define QVR_SQL_COMMANDS(X)                                                                    \
    X(SQLCreateTable) X(SQLCreateColumn) X(SQLCreateIndex) X(SQLCreateCheckConstraint)         \
    X(SQLCreateUniqueConstraint) X(SQLCreatePKConstraint) X(SQLCreateFKConstraint)             \
    X(SQLCreateDefaultConstraint) X(SQLCreateNotNullConstraint) X(SQLIndexColumn)              \
    X(SQLCreateDomain) X(SQLCreateType) X(SQLCreateTrigger) X(SQLCreateSequence)               \
    X(SQLCreateProcedure) X(SQLCreateView) X(SQLCreateRule) X(SQLCreateTempTable)              \
    X(SQLCreateTempTableColumn) X(SQLBeforeInsertData) X(SQLAfterInsertData) X(SQLCopyData)    \
    X(SQLDropTable) X(SQLDropColumn) X(SQLDropConstraint) X(SQLDropPKConstraint)               \
    X(SQLDropFKConstraint) X(SQLDropUniqueConstraint) X(SQLDropCheckConstraint)                \
    X(SQLDropNotNullConstraint) X(SQLDropDefaultConstraint) X(SQLDropIndex) X(SQLDropDomain)   \
    X(SQLDropType) X(SQLDropTrigger) X(SQLDropSequence) X(SQLDropProcedure) X(SQLDropRule)     \
    X(SQLDropView) X(SQLDropTableComment) X(SQLDropColumnComment) X(SQLAddColumn)              \
    X(SQLAddCheckConstraint) X(SQLAddUniqueConstraint) X(SQLAddPKConstraint)                   \
    X(SQLAddFKConstraint) X(SQLAddDefaultConstraint) X(SQLAddNotNullConstraint)                \
    X(SQLAddColumnComment) X(SQLAddTableComment) X(SQLAddViewComment)                          \
    X(SQLAddProcedureComment) X(SQLAddSequenceComment) X(SQLAddRuleComment)                    \
    X(SQLModifyColumnDataType) X(SQLModifyPosition) X(SQLModifyColumn)                         \
    X(SQLModifyColumnSetDefault) X(SQLModifyColumnDropDefault) X(SQLModifyColumnSetNotNull)    \
    X(SQLModifyColumnDropNotNull) X(SQLModifyDomainDataType) X(SQLModifyDomainSetDefault)      \
    X(SQLModifyDomainDropDefault) X(SQLModifyDomainDropCheck) X(SQLModifyDomainAddCheck)       \
    X(SQLRenameTable) X(SQLRenameColumn) X(SQLRenameDomain) X(SQLModifyColumnComment)          \
    X(SQLModifyTableComment) X(SQLModifyViewComment) X(SQLModifyProcedureComment)              \
    X(SQLModifySequenceComment) X(SQLModifyRuleComment) X(SQLEnableTrigger)                    \
    X(SQLDisableTrigger) X(SQLAddSchema) X(SQLEnableFKConstraint) X(SQLDisableFKConstraint)    \
    X(SQLEnableFKConstraints) X(SQLDisableFKConstraints) X(SQLEnablePKConstraint)              \
    X(SQLDisablePKConstraint) X(SQLEnablePKConstraints) X(SQLDisablePKConstraints)             \
    X(SQLEnableUniqueConstraint) X(SQLDisableUniqueConstraint) X(SQLEnableUniqueConstraints)   \
    X(SQLDisableUniqueConstraints) X(SQLEnableCheckConstraint) X(SQLDisableCheckConstraint)    \
    X(SQLEnableCheckConstraints) X(SQLDisableCheckConstraints) X(SQLStartTransAction)          \
    X(SQLEndTransAction)

// Index of each template in the template order, named sc + the key.
enum TQVRSQLCommand : int {
// Turns each template key into the enumerator sc<Key>, numbered from 0 in list order:
// scSQLCreateTable is 0, scSQLCreateIndex is 2 and scSQLIndexColumn is 9, and scSQLCommandCount
// after the last one equals the number of templates.
#define QVR_X(Key) sc##Key,
    // Adding a key anywhere but at the end shifts every later enumerator, so any index that is
    // stored as a number, as well as the contents of SQLCommandKeys, has to follow the same list.
    QVR_SQL_COMMANDS(QVR_X)
#undef QVR_X
    scSQLCommandCount
};

using TDatabaseSettingsEvent = std::function<void(TQVRDatabaseSettings *Settings)>;

// One definition file (definitions/<DBMSID>.def) in memory: the system's names, script
// elements, features, name lengths, code lists, connection parameters, DDL templates and
// reserved words, with the quoting of names and values for that system.
class TQVRDatabaseSettings
{
public:
    TQVRDatabaseSettings();
    // Declared rather than defaulted in the header: the unique_ptr members need TQVRSettingsList
    // to be a complete type wherever their deleter runs, and only a forward declaration is visible
    // here.
    ~TQVRDatabaseSettings();
    // Copying is deleted outright; the unique_ptr members would already block a member-wise copy,
    // and this makes the rule explicit.
    TQVRDatabaseSettings(const TQVRDatabaseSettings &) = delete;
    TQVRDatabaseSettings &operator=(const TQVRDatabaseSettings &) = delete;

    // Names the file; set by the owner before Load.
    QString DBMSID;

// Each text key becomes a QString member with the same name, spelling and case as in the list
// (BLOCKCOMMENTBEGIN, reInfoText). It is default-constructed empty, so the listed default is not
// part of this expansion.
#define QVR_X(Section, Key, Default) QString Key;
    QVR_DEF_TEXT_KEYS(QVR_X)
#undef QVR_X
#define QVR_X(Section, Key, Default) bool Key = false;
    QVR_DEF_BOOL_KEYS(QVR_X)
#undef QVR_X
#define QVR_X(Section, Key, Default) qint32 Key = 0;
    QVR_DEF_INTEGER_KEYS(QVR_X)
#undef QVR_X
#define QVR_X(Key) QStringList Key##List;
    QVR_DEF_CODE_LISTS(QVR_X)
#undef QVR_X
#define QVR_X(Key) QString Key;
    QVR_SQL_COMMANDS(QVR_X)
#undef QVR_X

    // Converted keys.
    TCaseMode internaltextformat = cmMixedCase;
    // ParseApplyPrefixTo, declared below, returns this same type, TObjectKinds.
    TObjectKinds applyprefixto;
    // ParseRefIntLetters, declared below, returns TRefIntActions, the type of this member and of
    // refintonupdate.
    TRefIntActions refintondelete;
    TRefIntActions refintonupdate;

    // Compared without regard to ASCII letter case (IndexOfText).
    QStringList ReservedWords;
    // Has the QStringList type that ContainsDefaultWord takes as the list to search.
    QStringList DefaultWords;
    QStringList Keywords;

    // The connection parameters that a connection frame shows to read, create and modify a
    // database: one pair per line of the definition, the name before "=" (the whole line
    // when it holds none) and the default value after it.
    const std::unique_ptr<TQVRSettingsList> REDBParams;
    // The const applies to the pointer, not to the list: the list's contents can change, but the
    // object it points to stays the same for the life of the settings object, so a reference to it
    // that is taken once stays valid.
    const std::unique_ptr<TQVRSettingsList> FEDBParams;
    // The third list, with the same fixed-pointer rule as REDBParams and FEDBParams.
    const std::unique_ptr<TQVRSettingsList> ModDBParams;

    // Starts empty; calling an empty std::function throws std::bad_function_call, so any caller
    // must test it before invoking it.
    TDatabaseSettingsEvent OnLoad;

    // Raises "Database definition file "<id>.def" not found. ..." when the file is missing.
    void Load();
    void LoadReservedWords();
    void LoadKeywords();

    // DDL names and DML names each get a quote and unquote pair, matching the separate DDL and DML
    // delimiter begin/end keys among the script elements.
    QString QuoteDDLName(const QString &Name) const;
    QString QuoteDMLName(const QString &Name) const;
    QString UnquoteDDLName(const QString &Name) const;
    QString UnquoteDMLName(const QString &Name) const;
    QString QuoteString(const QString &Text, bool Force) const;
    // The text as it stands between two Quote characters in a literal of the system: the quote
    // doubled and, where the system reads a backslash inside a string as an escape
    // (BACKSLASHESCAPES), the backslash doubled too. Between backquotes (names) a backslash is
    // no escape.
    QString EscapeLiteral(const QString &Text, QChar Quote) const;
    // Takes the data type group as well as the text, so the way a default value is written can
    // differ by group and not only by its content.
    QString QuoteDefaultValue(const QString &Value, TDataTypeGroup Group) const;

    // The templates by position and by key ("SQLCreateTable"); an unknown key gives -1.
    QString &SQLCommand(TQVRSQLCommand Index);
    // The const overload hands out a read-only reference, so a const settings object can read a
    // template without copying it; the other overload returns a reference to the member itself.
    // Index must lie below scSQLCommandCount, which names no template.
    const QString &SQLCommand(TQVRSQLCommand Index) const;
    // Static, so it can be used with no settings object; test the result for -1 before converting
    // it to TQVRSQLCommand, because -1 is no enumerator.
    static int SQLCommandIndex(const QString &Key);
    // Sized by scSQLCommandCount, so it has one slot per template and grows with the list; if its
    // definition gives fewer initializers than that, the remaining pointers are null.
    static const char *const SQLCommandKeys[scSQLCommandCount];

private:
    // Private, so keys are read from an ini file object only from inside the class; the file is
    // passed in already constructed and is only read through the const reference.
    void ReadKeys(const TQVRIniFile &Ini);
    void ClearLists();
};

// The folder of the definition files: "definitions/" in the program folder.
QString DefinitionsFolder();

// True for a name of a file in the definitions folder: no path, drive or way up out of it.
bool IsBareFileName(const QString &Name);
QString StripQuoteChars(const QString &Text);
// Takes the begin and end delimiters as arguments instead of reading them from a settings object,
// so it works with any pair, including empty strings.
QString QuoteQualifiedName(const QString &Name, const QString &Begin, const QString &End);
// Free of any settings object: the word list is passed in, for example a settings object's
// DefaultWords.
bool ContainsDefaultWord(const QString &Text, const QStringList &DefaultWords);
TObjectKinds ParseApplyPrefixTo(const QString &Text);
// A single parsing helper serves both refintondelete and refintonupdate, which share this return
// type.
TRefIntActions ParseRefIntLetters(const QString &Text);
// Expands one text value into a string list.
QStringList ExpandParamGroups(const QString &Text);
