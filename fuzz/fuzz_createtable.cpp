// The CREATE TABLE parser on arbitrary input: statements cut anywhere, nested brackets, every
// identifier quote, placeholders of saved literals, on a plain, a MySQL-like and an SQLite-like
// target.
//
// Input: one byte of options, then the text. Options: bit 0 read the text as 8-bit text instead of
// UTF-8, bit 1 the MySQL-like target, bit 6 the SQLite-like one (where bit 1 is not set), bit 2
// the reading steps turned off, bit 3 the text read as a system's own script: split by the
// target's dialect and every statement given to ParseSQL, which sets literals aside itself, with
// the foreign keys left for later resolved at the end. Otherwise the text is split at ";" into
// statements read in turn into one model (CREATE TABLE, or else an index statement); the whole
// text is also read as a column definition into an attribute and a domain, and has PostgreSQL's
// casts taken off as a default (bit 4: of a text column, bit 5: of a column of its own type) and
// as a check.

#include "zAttribute.h"
#include "zDataDictionary.h"
#include "zDomain.h"
#include "zEntity.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zMiscUtils.h"
#include "zParseScript.h"
#include "zPostgreSQLDriver.h"
#include "zSQLParser.h"
#include "zSQLTextUtils.h"
#include "zSettingsList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

QTemporaryDir *Folder = nullptr;

void WriteDefinition(const QString &Name, const QString &Text)
{
    QFile F(Folder->path() + QStringLiteral("/definitions/") + Name);
    if (F.open(QIODevice::WriteOnly))
        F.write(Text.toUtf8());
}

void Check(bool Condition)
{
    if (!Condition)
        std::abort();
}

QStringList Tokens(QString Text)
{
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QStringList list;
    TokenizeSQL(Text, list);
    return list;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Folder = new QTemporaryDir();
    QDir(Folder->path()).mkpath(QStringLiteral("definitions"));
    const QString types = QStringLiteral("INTEGER;INTEGER;;;Exact Numeric;0;0;0;1;0;;0;INT;4;0;0\n"
                                         "VARCHAR;VARCHAR(%L);;;String;50;0;1;0;0;;255;;12;0;0\n"
                                         "DOUBLE PRECISION;DOUBLE PRECISION;;;Approximate Numeric;0;0;0;0;0;;0;;8;0;0\n");
    WriteDefinition(QStringLiteral("fuzz.def"), QStringLiteral("[general]\ndbmsname=Fuzz\n"));
    WriteDefinition(QStringLiteral("fuzz.typ"), types);
    WriteDefinition(QStringLiteral("fuzzmysql.def"),
                    QStringLiteral("[general]\ndbmsname=Fuzz MySQL\ndrivername=mysql\n[indexes]\nidxclustering=CLUSTERED,NONCLUSTERED\n"));
    WriteDefinition(QStringLiteral("fuzzmysql.typ"), types);
    WriteDefinition(QStringLiteral("fuzzsqlite.def"), QStringLiteral("[general]\ndbmsname=Fuzz SQLite\ndrivername=sqlite\n"));
    WriteDefinition(QStringLiteral("fuzzsqlite.typ"), types);
    SetAppFolder(Folder->path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    if (Size < 1)
        return 0;
    const uint8_t options = Data[0];
    const char *bytes = reinterpret_cast<const char *>(Data + 1);
    const qsizetype length = qsizetype(Size - 1);
    const QString text = (options & 1) ? QString::fromLatin1(bytes, length) : QString::fromUtf8(bytes, length);

    TQVRDataDictionary model((options & 2)    ? QStringLiteral("fuzzmysql")
                             : (options & 64) ? QStringLiteral("fuzzsqlite")
                                              : QStringLiteral("fuzz"));
    TQVRSQLParser parser;
    parser.Model = &model;
    // A saved literal that names itself must not be expanded for ever.
    parser.StringTable << QStringLiteral("'x#13#10y'") << QStringLiteral("%S1%");
    if (options & 4)
        for (const QString &key : {TQVRSQLParser::RevEngUniqueConstraints, TQVRSQLParser::RevEngCheckConstraints,
                                   TQVRSQLParser::RevEngRelationships, TQVRSQLParser::RevEngIndexes})
            parser.Options->SetValue(key, QStringLiteral("0"));

    if (options & 8) {
        const TSQLDialect dialect = SQLDialectOfDriver(model.DatabaseSettings->drivername);
        for (const TSQLStatementRange &range : SplitSQLStatements(text, dialect))
            parser.ParseSQL(text.mid(range.Start, range.End - range.Start));
        Check(parser.PendingForeignKeys.size() == parser.PendingForeignKeyTokens.size() &&
              parser.PendingForeignKeys.size() == parser.PendingForeignKeyColumns.size());
        parser.ResolvePendingForeignKeys();
        Check(parser.PendingForeignKeys.isEmpty() && parser.PendingForeignKeyTokens.isEmpty());
        // Every column has a type text, known to the list or as read.
        for (TQVRNamedObject *O : model)
            if (auto *E = dynamic_cast<TQVREntity *>(O))
                for (TQVRNamedObject *A : *E->Attributes) {
                    const TQVRDataType *type = static_cast<TQVRAttribute *>(A)->DataType.get();
                    Check(type->DataType.isEmpty() || !type->GetPhysicalDataType().isEmpty());
                }
        model.SaveModelToXML();
        return 0;
    }
    for (const QString &statement : text.split(QLatin1Char(';'))) {
        const QStringList tokens = Tokens(statement);
        if (IndexOfToken(QStringLiteral("TABLE"), 0, tokens) >= 0) {
            const int before = parser.Messages.size();
            if (TQVREntity *entity = parser.ParseCreateTable(tokens)) {
                Check(parser.Messages.size() > before);
                Check(model.IndexOf(entity) >= 0);
            }
        } else {
            parser.ParseIndex(nullptr, tokens);
        }
    }
    Check(parser.PendingForeignKeys.size() == parser.PendingForeignKeyTokens.size());

    auto *entity = static_cast<TQVREntity *>(model.AddObject(&TQVREntity::ClassInfo, true));
    auto *attribute = static_cast<TQVRAttribute *>(entity->AddChild(&TQVRAttribute::ClassInfo, true));
    auto *domain = static_cast<TQVRDomain *>(model.AddObject(&TQVRDomain::ClassInfo, true));
    QStringList tokens = Tokens(text);
    parser.ParseColumnDefinition(NextNonBlankToken(0, tokens), attribute, tokens, domain);
    model.SaveModelToXML();

    // Only whole casts go: nothing is added.
    TPostgreSQLConnection::TCastContext casts;
    casts.ColumnType = (options & 16) ? QStringLiteral("text") : QString();
    casts.OwnTypeCast = options & 32;
    casts.VarcharColumns = {QStringLiteral("c"), QStringLiteral("C D")};
    casts.TextColumns = {QStringLiteral("t")};
    Check(TPostgreSQLConnection::RemoveCasts(text, casts).size() <= text.size());
    return 0;
}
