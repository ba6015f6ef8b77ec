// The InterBase and Firebird driver: its statement rules, and its catalogue reading on the test
// Firebird server, where a fixture database of every object kind is made by isql from
// tests/fixtures/interbase/ once for the program and read into a model.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <memory>
#include <thread>

#include "FreshDatabase.h"
#include "ModelComparer.h"
#include "RestructureErrors.h"
#include "TestEngines.h"
#include "zParseScript.h"
#include "zAttribute.h"
#include "zConstraint.h"
#include "zDBQuery.h"
#include "zDBRestructure.h"
#include "zDataDictionary.h"
#include "zDatatype.h"
#include "zDomain.h"
#include "zEntity.h"
#include "zIndex.h"
#include "zInterBaseDriver.h"
#include "zProcedure.h"
#include "zQVRException.h"
#include "zRecordingConnection.h"
#include "zRelationship.h"
#include "zSequence.h"
#include "zTrigger.h"
#include "zView.h"

namespace {

// The name isql takes for the database of a server: host/port:path.
QString IsqlName(const TTestServer &Server)
{
    QString host = Server.Host;
    if (!host.isEmpty() && !Server.Port.isEmpty())
        host += u'/' + Server.Port;
    return host.isEmpty() ? Server.Database : host + u':' + Server.Database;
}

// Runs a script file with isql on the database, stopping at the first failure; the failure's
// text, empty on success.
QString RunIsql(const TTestServer &Server, const QString &ScriptFile, const QString &CharacterSet = QStringLiteral("UTF8"))
{
    QProcess isql;
    isql.setProcessChannelMode(QProcess::MergedChannels);
    isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-ch"), CharacterSet, QStringLiteral("-user"), Server.User,
                                           QStringLiteral("-password"), Server.Password, QStringLiteral("-i"), ScriptFile,
                                           IsqlName(Server)});
    if (!isql.waitForFinished(60000))
        return QStringLiteral("isql-fb did not run: ") + isql.errorString();
    const QString output = QString::fromLocal8Bit(isql.readAll());
    if (isql.exitStatus() != QProcess::NormalExit || isql.exitCode() != 0 || output.contains(QLatin1String("Statement failed")))
        return output.isEmpty() ? QStringLiteral("isql-fb failed") : output;
    return QString();
}

// The script isql extracts from the database (isql-fb -x), then the value each identity
// column's generator stands at, which the script leaves out: the system's own account of the
// database, for comparing before and after a change.
QString Dump(const TTestServer &Server, TDBConnection &Connection)
{
    QProcess isql;
    isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-x"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-user"),
                                           Server.User, QStringLiteral("-password"), Server.Password, IsqlName(Server)});
    if (!isql.waitForFinished(60000) || isql.exitCode() != 0)
        return QStringLiteral("isql-fb -x failed: ") + QString::fromLocal8Bit(isql.readAllStandardError());
    QString dump = QString::fromUtf8(isql.readAllStandardOutput());
    std::unique_ptr<TDBQuery> query = Connection.CreateQuery();
    query->GetSQL().append(QStringLiteral(
        "EXECUTE BLOCK RETURNS (NAME VARCHAR(200), GENERATOR_VALUE BIGINT) AS DECLARE G VARCHAR(63); BEGIN "
        "FOR SELECT TRIM(RDB$RELATION_NAME) || '.' || TRIM(RDB$FIELD_NAME), TRIM(RDB$GENERATOR_NAME) FROM RDB$RELATION_FIELDS "
        "WHERE RDB$GENERATOR_NAME IS NOT NULL ORDER BY 1 INTO :NAME, :G DO BEGIN "
        "EXECUTE STATEMENT 'SELECT GEN_ID(\"' || G || '\", 0) FROM RDB$DATABASE' INTO :GENERATOR_VALUE; SUSPEND; END END"));
    query->Open();
    for (; !query->Eof(); query->Next())
        dump += QStringLiteral("identity %1 at %2\n").arg(query->GetFieldAsString(0), query->GetFieldAsString(1));
    return dump;
}

// A script for isql, in a file of its own, run on the database; the failure's text.
QString RunIsqlText(const TTestServer &Server, const QString &Script)
{
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("script.sql")));
    if (!file.open(QIODevice::WriteOnly) || file.write(Script.toUtf8()) < 0)
        return QStringLiteral("cannot write the script");
    file.close();
    return RunIsql(Server, file.fileName());
}

// isql at its defaults (no -bail: it goes on after a failed statement), started on the script and
// left to run beside the test.
std::unique_ptr<QProcess> StartIsql(const TTestServer &Server, QTemporaryDir &Folder, const QString &Name, const QString &Script)
{
    QFile file(Folder.filePath(Name));
    if (!file.open(QIODevice::WriteOnly) || file.write(Script.toUtf8()) < 0)
        return nullptr;
    file.close();
    auto isql = std::make_unique<QProcess>();
    isql->setProcessChannelMode(QProcess::MergedChannels);
    isql->start(QStringLiteral("isql-fb"), {QStringLiteral("-user"), Server.User, QStringLiteral("-password"), Server.Password,
                                            QStringLiteral("-i"), file.fileName(), IsqlName(Server)});
    return isql;
}

// A script run by isql at its defaults; what it said.
QString RunIsqlAtDefaults(const TTestServer &Server, const QString &Script)
{
    QTemporaryDir folder;
    const std::unique_ptr<QProcess> isql = StartIsql(Server, folder, QStringLiteral("rebuild.sql"), Script);
    if (!isql || !isql->waitForFinished(60000))
        return QStringLiteral("isql-fb did not run");
    return QString::fromLocal8Bit(isql->readAll());
}

// A text in the bytes of Windows code page 1252, for the letters the tests use.
QByteArray Win1252(const QString &Text)
{
    QByteArray bytes;
    for (const QChar c : Text) {
        if (c == u'€')
            bytes += char(0x80);
        else if (c == u'—')
            bytes += char(0x97);
        else if (c.unicode() < 0x80 || (c.unicode() >= 0xA0 && c.unicode() <= 0xFF))
            bytes += char(c.unicode());
        else
            bytes += '?';
    }
    return bytes;
}

template <class T>
T *Named(const TQVRDataDictionary &D, const QString &Name)
{
    for (TQVRNamedObject *O : D)
        if (O->InheritsFrom(&T::ClassInfo) && O->GetName() == Name)
            return static_cast<T *>(O);
    return nullptr;
}

TQVRAttribute *Column(const TQVREntity *E, const QString &Name)
{
    for (TQVRNamedObject *O : *E->Attributes)
        if (O->GetName() == Name)
            return static_cast<TQVRAttribute *>(O);
    return nullptr;
}

// "<type>(<length>,<precision>)" with the domain, default, not null, collation and computed
// expression where there are.
QString ColumnLine(const TQVRDataDictionary &D, const TQVRAttribute *A)
{
    QString line = A->GetName() + u' ' + A->DataType->DataType + u'(' + A->DataType->Length + u','
                   + QString::number(A->DataType->Precision) + u')';
    if (A->DomainID >= 0)
        for (TQVRNamedObject *O : D)
            if (O->ID == A->DomainID)
                line += QStringLiteral(" domain ") + O->GetName();
    if (!A->GetDefaultValue().isEmpty())
        line += QStringLiteral(" default ") + A->GetDefaultValue();
    if (A->IsNotNull())
        line += QStringLiteral(" not null");
    if (!A->Collate.isEmpty())
        line += QStringLiteral(" collate ") + A->Collate;
    if (!A->DataType->Expression.isEmpty())
        line += QStringLiteral(" as ") + A->DataType->Expression;
    if (!A->DataType->SubType.isEmpty())
        line += QStringLiteral(" sub_type ") + A->DataType->SubType;
    return line;
}

template <class T>
QList<T *> ObjectsOf(const TQVRDataDictionary &D)
{
    QList<T *> objects;
    for (TQVRNamedObject *O : D)
        if (O->InheritsFrom(&T::ClassInfo))
            objects.append(static_cast<T *>(O));
    return objects;
}

// The model made in the database of the connection through its restructure object, in the order
// the objects need each other: domains and generators, the tables, their foreign keys once every
// table is there, indexes, views, procedures (whose bodies name tables and views), triggers
// (which may call procedures) and the comments. The errors logged on the way.
QStringList MakeModel(TDBConnection &Connection, TQVRDataDictionary &Model)
{
    TDBRestructure &restructure = *Connection.Restructure;
    TRestructureErrors logged(restructure);
    restructure.NewModel = &Model;
    restructure.StripTerminator = true;
    for (TQVRDomain *domain : ObjectsOf<TQVRDomain>(Model))
        restructure.AddObject(domain);
    for (TQVRSequence *sequence : ObjectsOf<TQVRSequence>(Model))
        restructure.AddObject(sequence);
    const QList<TQVRRelationship *> relationships = ObjectsOf<TQVRRelationship>(Model);
    for (TQVRRelationship *relationship : relationships)
        relationship->FKConstraint->Selected = false;
    const QList<TQVREntity *> tables = ObjectsOf<TQVREntity>(Model);
    // A table's unique and check constraints go into its CREATE TABLE when chosen.
    for (TQVREntity *table : tables)
        for (int i = 0; i < table->Constraints->Count(); ++i)
            table->GetConstraint(i)->Selected = true;
    for (TQVREntity *table : tables)
        restructure.AddObject(table);
    for (TQVRRelationship *relationship : relationships) {
        relationship->FKConstraint->Selected = true;
        restructure.AddObject(relationship->FKConstraint.get());
    }
    for (TQVREntity *table : tables)
        for (int i = 0; i < table->Indexes->Count(); ++i)
            restructure.AddObject(table->GetIndex(i));
    for (TQVRView *view : ObjectsOf<TQVRView>(Model))
        restructure.AddObject(view);
    for (TQVRProcedure *procedure : ObjectsOf<TQVRProcedure>(Model))
        restructure.AddObject(procedure);
    for (TQVREntity *table : tables) {
        for (int i = 0; i < table->Triggers->Count(); ++i)
            restructure.AddObject(table->GetTrigger(i));
        restructure.CommentObject(table);
        for (int i = 0; i < table->Attributes->Count(); ++i)
            restructure.CommentObject(table->GetAttribute(i));
    }
    for (TQVRSequence *sequence : ObjectsOf<TQVRSequence>(Model))
        restructure.CommentObject(sequence);
    restructure.NewModel = nullptr;
    return logged.Errors;
}

QString IndexLine(const TQVRIndex *I)
{
    return I->NameTemplate + u' ' + I->IndexType + u' ' + I->SortOption + QStringLiteral(" (")
           + I->GetColumnList(QString(), QString()) + u')';
}

} // namespace

class TestInterBase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void DDLStatements_data();
    void DDLStatements();
    void TypeNames_data();
    void TypeNames();
    void HiddenSourcesAreSkipped();
    void InterBaseTextsThroughTheRecording();

    void FixtureTables();
    void FixtureKeysAndIndexes();
    void FixtureRelationships();
    void FixtureDomainsAndSequences();
    void FixtureCode();
    void InterBaseTextsFirebirdRejects();
    void StatementsDoNotGrowWithTables();
    void OpenCursorDoesNotBlockDrop();
    void ExtractedScriptRecreatesTheCatalogue();
    void RoundTripThroughOurDDL();
    void RoundTripKeepsTheExtract();
    void FailedStatementsAreReported();
    void OtherCharacterSet();
    void RebuildKeeps_data();
    void RebuildKeeps();
    void RebuildRefuses_data();
    void RebuildRefuses();
    void RebuildLosesItsConnection_data();
    void RebuildLosesItsConnection();
    void TwoRebuildsOfOneTable();

private:
    // The fixture database; skips (or fails under CI) when there is no server.
    bool FixtureReady();
    std::unique_ptr<TDBConnection> ReadInto(TFreshDatabase &Database, TQVRDataDictionary &Dictionary);
    // Model made in Target through Connection without an error, and Target read again without
    // one, gives Expected.
    void MakeAndReadBack(TFreshDatabase &Target, TDBConnection &Connection, TQVRDataDictionary &Model,
                         const TQVRDataDictionary &Expected);
    void RebuildWhileOthersWrite(TFreshDatabase &Database, TDBConnection &Connection, TQVRDataDictionary &Old,
                                 TQVRDataDictionary &New, TQVREntity *Table);

    // The database of rebuild-refusals.sql, made for the first test that refuses a rebuild,
    // with its model as read and isql's extract; what kept it from being made.
    bool RefusalsReady();
    std::unique_ptr<TFreshDatabase> FRefusals;
    QString FRefusalsModel;
    QString FRefusalsDump;
    QString FRefusalsMissing;

    std::unique_ptr<TFreshDatabase> FFixture;
    std::unique_ptr<TQVRDataDictionary> FModel;
    qint64 FFixtureStatements = 0;
    int FFixtureTables = 0;
    QString FMissing;
};

void TestInterBase::initTestCase()
{
    UseShippedDefinition(QStringLiteral("firebird25"));
    FFixture = std::make_unique<TFreshDatabase>(QStringLiteral("interbase"));
    if (!FFixture->IsReady()) {
        FMissing = FFixture->Missing();
        return;
    }
    FMissing = RunIsql(FFixture->Server(), TestFixturesFolder(QStringLiteral("interbase"))
                                               + QStringLiteral("catalogue-schema.sql"));
    if (!FMissing.isEmpty())
        return;
    FModel = std::make_unique<TQVRDataDictionary>(FFixture->DBID());
    auto connection = ReadInto(*FFixture, *FModel);
    FFixtureStatements = static_cast<TInterBaseConnection &>(*connection).StatementsSent;
    FFixtureTables = int(connection->SelectedObjects.size());
    if (connection->ErrorCount != 0)
        FMissing = QStringLiteral("the fixture was read with errors:\n") + connection->Messages.join(u'\n');
}

bool TestInterBase::FixtureReady()
{
    if (FModel && FMissing.isEmpty())
        return true;
    if (FFixture && FFixture->ServerMissing() && qEnvironmentVariableIsEmpty("CI")) {
        QTest::qSkip(qPrintable(FMissing), __FILE__, __LINE__);
        return false;
    }
    QTest::qFail(qPrintable(FMissing), __FILE__, __LINE__);
    return false;
}

std::unique_ptr<TDBConnection> TestInterBase::ReadInto(TFreshDatabase &Database, TQVRDataDictionary &Dictionary)
{
    std::unique_ptr<TDBConnection> connection = Database.Connect();
    QStringList tables;
    connection->GetTableNames(tables, true);
    connection->SelectedObjects = tables;
    connection->RevEngDatabase(&Dictionary);
    return connection;
}

void TestInterBase::MakeAndReadBack(TFreshDatabase &Target, TDBConnection &Connection, TQVRDataDictionary &Model,
                                    const TQVRDataDictionary &Expected)
{
    const QStringList errors = MakeModel(Connection, Model);
    for (const QString &error : errors)
        qWarning("%s", qPrintable(error));
    QVERIFY(errors.isEmpty());
    TQVRDataDictionary second(Target.DBID());
    auto reader = ReadInto(Target, second);
    QVERIFY2(reader->ErrorCount == 0, qPrintable(reader->Messages.join(u'\n')));
    COMPARE_MODELS(Expected, second, TModelCompareOptions{});
}

void TestInterBase::DDLStatements_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("ddl");
    QTest::newRow("select") << "SELECT * FROM T" << false;
    QTest::newRow("insert") << "insert into t values (1)" << false;
    QTest::newRow("create") << "CREATE TABLE T (A INTEGER)" << true;
    QTest::newRow("lower case after comment") << "/* x; */ -- y\n  drop table t" << true;
    QTest::newRow("recreate") << "RECREATE VIEW V AS SELECT 1 FROM RDB$DATABASE" << true;
    QTest::newRow("comment on") << "COMMENT ON TABLE T IS 'x'" << true;
    QTest::newRow("set generator") << "SET GENERATOR G TO 5" << true;
    QTest::newRow("set transaction") << "SET TRANSACTION READ COMMITTED" << false;
    QTest::newRow("word in a literal") << "SELECT 'x; DROP TABLE T' FROM RDB$DATABASE" << false;
    QTest::newRow("word in a quoted name") << "SELECT \"a;drop\" FROM T" << false;
    QTest::newRow("second statement") << "UPDATE T SET A = 1; ALTER TABLE T ADD B INTEGER" << true;
    QTest::newRow("prefix of a word") << "CREATED_AT" << false;
    QTest::newRow("empty") << "" << false;
}

void TestInterBase::DDLStatements()
{
    QFETCH(QString, sql);
    QFETCH(bool, ddl);
    QCOMPARE(IsInterBaseDDL(sql), ddl);
}

void TestInterBase::TypeNames_data()
{
    QTest::addColumn<int>("fieldType");
    QTest::addColumn<int>("subType");
    QTest::addColumn<QString>("name");
    QTest::newRow("smallint") << 7 << 0 << "SMALLINT";
    QTest::newRow("numeric in smallint") << 7 << 1 << "NUMERIC";
    QTest::newRow("integer") << 8 << 0 << "INTEGER";
    QTest::newRow("decimal in integer") << 8 << 2 << "DECIMAL";
    QTest::newRow("bigint") << 16 << 0 << "BIGINT";
    QTest::newRow("numeric in bigint") << 16 << 1 << "NUMERIC";
    QTest::newRow("interbase boolean") << 17 << 0 << "BOOLEAN";
    QTest::newRow("firebird boolean") << 23 << 0 << "BOOLEAN";
    QTest::newRow("double") << 27 << 0 << "DOUBLE PRECISION";
    QTest::newRow("timestamp") << 35 << 0 << "TIMESTAMP";
    QTest::newRow("blob") << 261 << 1 << "BLOB";
    QTest::newRow("char") << 14 << 0 << "CHAR";
    QTest::newRow("varchar") << 37 << 0 << "VARCHAR";
}

void TestInterBase::TypeNames()
{
    QFETCH(int, fieldType);
    QFETCH(int, subType);
    QFETCH(QString, name);
    QCOMPARE(InterBaseTypeName(fieldType, subType), name);
}

// A procedure or trigger whose source the database does not keep is named in the log and left
// out; the others are read.
void TestInterBase::HiddenSourcesAreSkipped()
{
    auto owned = std::make_unique<TRecordingConnection>();
    TRecordingConnection &recording = *owned;
    recording.Open();
    recording.Answer(QStringLiteral("SELECT * FROM RDB$PROCEDURES"),
                     TRecordedResult::WithRows({QStringLiteral("RDB$PROCEDURE_NAME"), QStringLiteral("RDB$PROCEDURE_SOURCE"),
                                                QStringLiteral("RDB$PACKAGE_NAME")},
                                               {{QStringLiteral("HIDDEN"), QVariant(), QVariant()},
                                                {QStringLiteral("SHOWN  "), QStringLiteral("BEGIN EXIT; END"), QVariant()}}));
    auto connection = TNativeDriverConnection::CreateOver<TInterBaseConnection>(std::move(owned));
    connection->SetDBID(QStringLiteral("firebird25"));
    TQVRDataDictionary D(QStringLiteral("firebird25"));
    connection->RevEngProcedures(&D);
    QVERIFY(!Named<TQVRProcedure>(D, QStringLiteral("HIDDEN")));
    const TQVRProcedure *shown = Named<TQVRProcedure>(D, QStringLiteral("SHOWN"));
    QVERIFY(shown);
    QCOMPARE(shown->Code, QStringLiteral("CREATE PROCEDURE %procname%\r\nAS\r\nBEGIN EXIT; END"));
    QCOMPARE(connection->ErrorCount, 1);
    QVERIFY(connection->Messages.join(u'\n').contains(QStringLiteral("\"HIDDEN\". Its source is not kept")));
}

// The domains of an InterBase database are read with the collation named in the statement; a
// Firebird database gets the text Firebird accepts.
void TestInterBase::InterBaseTextsThroughTheRecording()
{
    for (const QString &dbid : {QStringLiteral("interbase2009"), QStringLiteral("firebird25")}) {
        auto owned = std::make_unique<TRecordingConnection>();
        TRecordingConnection &recording = *owned;
        recording.Open();
        auto connection = TNativeDriverConnection::CreateOver<TInterBaseConnection>(std::move(owned));
        connection->SetDBID(dbid);
        TQVRDataDictionary D(dbid);
        connection->RevEngDomains(&D);
        QCOMPARE(recording.Statements.size(), 1);
        QCOMPARE(recording.Statements.first().SQL.contains(QLatin1String("RDB$COLLATION_NAME as Collation_Name")),
                 dbid.startsWith(QLatin1String("interbase")));
        QCOMPARE(connection->ErrorCount, 0);
    }
}

void TestInterBase::FixtureTables()
{
    if (!FixtureReady())
        return;
    const TQVRDataDictionary &D = *FModel;
    const TQVREntity *invoice = Named<TQVREntity>(D, QStringLiteral("INVOICE"));
    QVERIFY(invoice);
    QStringList columns;
    for (TQVRNamedObject *O : *invoice->Attributes)
        columns << ColumnLine(D, static_cast<TQVRAttribute *>(O));
    QCOMPARE(columns.size(), 20);
    for (const char *expected : {"ID BIGINT(0,0) not null", "NUMBER_TEXT VARCHAR(10,0) domain D_CODE not null collate UNICODE_CI",
                                 "TOTAL NUMERIC(12,2) domain D_MONEY", "NOTE BLOB(0,0) domain D_NOTE sub_type TEXT", "TAX_RATE NUMERIC(4,2) default 0.19",
                                 "BIG_SCALE DECIMAL(18,4)", "QUANTITY INTEGER(0,0) default 1 not null",
                                 "GROSS COMPUTED BY(0,0) as (QUANTITY * PRICE)", "FIXED CHAR(8,0)", "LATIN VARCHAR(20,0)",
                                 "SCAN BLOB(0,0) sub_type BINARY", "APPROVED BOOLEAN(0,0) default FALSE not null",
                                 "ISSUED DATE(0,0) default CURRENT_DATE"})
        QVERIFY2(columns.contains(QString::fromUtf8(expected)), qPrintable(expected + (QStringLiteral("\n in \n") + columns.join(u'\n'))));
    QCOMPARE(invoice->Comment, QStringLiteral("Invoices; with \"quotes\" and it's apostrophe"));
    QCOMPARE(Column(invoice, QStringLiteral("TOTAL"))->Comment, QStringLiteral("The whole amount"));

    // Names that differ in letter case only are two tables; quotes and letters beyond ASCII stay.
    const TQVREntity *mixed = Named<TQVREntity>(D, QStringLiteral("MixedCase"));
    const TQVREntity *lower = Named<TQVREntity>(D, QStringLiteral("mixedcase"));
    QVERIFY(mixed && lower && mixed != lower);
    QVERIFY(Column(mixed, QStringLiteral("He said \"hi\"")));
    QVERIFY(Column(mixed, QStringLiteral("with blank")));
    const TQVRAttribute *street = Column(mixed, QStringLiteral("Straße"));
    QVERIFY(street);
    QCOMPARE(street->GetDefaultValue(), QStringLiteral("'Grüße'"));
    QCOMPARE(street->DataType->Length, QStringLiteral("30"));
    QCOMPARE(street->Comment, QStringLiteral("Die Straße"));
    QCOMPARE(mixed->Comment, QStringLiteral("Größe und Maß"));
    QCOMPARE(Column(lower, QStringLiteral("NOTE"))->DataType->Length, QStringLiteral("10"));
}

void TestInterBase::FixtureKeysAndIndexes()
{
    if (!FixtureReady())
        return;
    const TQVRDataDictionary &D = *FModel;
    TQVREntity *invoice = Named<TQVREntity>(D, QStringLiteral("INVOICE"));
    TQVREntity *line = Named<TQVREntity>(D, QStringLiteral("INVOICE_LINE"));
    TQVREntity *mixed = Named<TQVREntity>(D, QStringLiteral("MixedCase"));
    QVERIFY(invoice && line && mixed);
    QCOMPARE(invoice->PKConstraint->NameTemplate, QStringLiteral("PK_INVOICE"));
    QCOMPARE(line->PKConstraint->AttributeIDs.Count(), 2);
    // A key the server named gets its name again from the database it is made in.
    QCOMPARE(mixed->PKConstraint->NameTemplate, QString());
    QCOMPARE(mixed->PKConstraint->AttributeIDs.Count(), 1);

    QStringList constraints;
    for (TQVREntity *E : {invoice, line})
        // The entity's own list: the whole list would work out the columns of its checks into the
        // model that the other tests share.
        for (TQVRNamedObject *O : *E->Constraints) {
            const auto *C = static_cast<TQVRConstraint *>(O);
            if (C->Type == ctUnique || C->Type == ctCheck)
                constraints << E->GetName() + u' ' + C->NameTemplate + u' ' + C->Value;
        }
    QVERIFY2(constraints.contains(QStringLiteral("INVOICE UQ_INVOICE_NUMBER ")), qPrintable(constraints.join(u'\n')));
    QVERIFY2(constraints.contains(QStringLiteral("INVOICE CK_INVOICE_QUANTITY QUANTITY > 0")), qPrintable(constraints.join(u'\n')));
    QVERIFY2(constraints.contains(QStringLiteral("INVOICE_LINE  LINE_NO > 0")), qPrintable(constraints.join(u'\n')));

    QStringList indexes;
    for (const TQVREntity *E : {invoice, line, mixed})
        for (TQVRNamedObject *O : *E->Indexes)
            indexes << IndexLine(static_cast<TQVRIndex *>(O));
    indexes.sort();
    QCOMPARE(indexes, (QStringList{"INVOICE_LINE_TOTAL  DESC (AMOUNT * 2)", "INVOICE_LOWER_CODE UNIQUE ASC (LOWER(NUMBER_TEXT))",
                                   "INVOICE_STAMP_DESC  DESC (STAMP, ID)", "Mixed name index  ASC (camelName, with blank)"}));
}

void TestInterBase::FixtureRelationships()
{
    if (!FixtureReady())
        return;
    QStringList lines;
    for (TQVRNamedObject *O : *FModel)
        if (O->InheritsFrom(&TQVRRelationship::ClassInfo)) {
            const auto *R = static_cast<TQVRRelationship *>(O);
            lines << R->FKConstraint->NameTemplate + u' ' + R->GetParentEntity()->GetName() + u'('
                         + R->GetParentColumnNames(false) + QStringLiteral(")->") + R->GetChildEntity()->GetName() + u'('
                         + R->GetChildColumnNames() + QString::asprintf(") u%d d%d", R->UpdateRule, R->DeleteRule);
        }
    lines.sort();
    const auto rules = [](int Update, int Delete) { return QString::asprintf(" u%d d%d", Update, Delete); };
    QCOMPARE(lines, (QStringList{QStringLiteral(" MixedCase(Id)->INVOICE_LINE(LAST_ID)") + rules(riaNone, riaNone),
                                 QStringLiteral("FK_LINE_INVOICE INVOICE(ID)->INVOICE_LINE(INVOICE_ID)") + rules(riaCascade, riaCascade),
                                 QStringLiteral("FK_LINE_MIXED MixedCase(Id)->INVOICE_LINE(MIXED_ID)") + rules(riaNone, riaSetNull),
                                 QStringLiteral("FK_LINE_OTHER mixedcase(ID)->INVOICE_LINE(OTHER_ID)") + rules(riaSetDefault, riaSetDefault),
                                 QStringLiteral("FK_LINE_SPARE mixedcase(ID)->INVOICE_LINE(SPARE_ID)") + rules(riaSetNull, riaNone)}));
}

void TestInterBase::FixtureDomainsAndSequences()
{
    if (!FixtureReady())
        return;
    const TQVRDataDictionary &D = *FModel;
    const TQVRDomain *money = Named<TQVRDomain>(D, QStringLiteral("D_MONEY"));
    QVERIFY(money);
    QCOMPARE(money->DataType->DataType, QStringLiteral("NUMERIC"));
    QCOMPARE(money->DataType->Length, QStringLiteral("12"));
    QCOMPARE(money->DataType->Precision, 2);
    QCOMPARE(money->GetDefaultValue(), QStringLiteral("0"));
    QCOMPARE(money->GetCheck(), QStringLiteral("VALUE >= 0"));
    QCOMPARE(money->Comment, QStringLiteral("Amounts of money, never below zero"));
    const TQVRDomain *code = Named<TQVRDomain>(D, QStringLiteral("D_CODE"));
    QVERIFY(code);
    QCOMPARE(code->DataType->Length, QStringLiteral("10"));
    QCOMPARE(code->Collate, QStringLiteral("UNICODE_CI"));
    QVERIFY(Named<TQVRDomain>(D, QStringLiteral("d_Lower")));
    QCOMPARE(Named<TQVRDomain>(D, QStringLiteral("D_NOTE"))->DataType->SubType, QStringLiteral("TEXT"));

    const TQVRSequence *numbers = Named<TQVRSequence>(D, QStringLiteral("INVOICE_NUMBERS"));
    QVERIFY(numbers);
    QVERIFY(Named<TQVRSequence>(D, QStringLiteral("Mixed Generator")));
}

void TestInterBase::FixtureCode()
{
    if (!FixtureReady())
        return;
    const TQVRDataDictionary &D = *FModel;
    const TQVREntity *invoice = Named<TQVREntity>(D, QStringLiteral("INVOICE"));
    const TQVREntity *mixed = Named<TQVREntity>(D, QStringLiteral("MixedCase"));
    QVERIFY(invoice && mixed);
    QCOMPARE(invoice->Triggers->Count(), 9);
    QStringList events;
    for (TQVRNamedObject *O : *invoice->Triggers) {
        const auto *T = static_cast<TQVRTrigger *>(O);
        events << T->GetName() + u' ' + T->Code.section(QStringLiteral("\r\n"), 1, 1);
    }
    // The state and the position are kept where they are not the defaults.
    for (const char *expected : {"INVOICE_BI BEFORE INSERT", "INVOICE_AD AFTER DELETE POSITION 5",
                                 "INVOICE_BIU BEFORE INSERT OR UPDATE POSITION 6",
                                 "INVOICE_AIUD AFTER INSERT OR UPDATE OR DELETE POSITION 7",
                                 "INVOICE_BUD INACTIVE BEFORE UPDATE OR DELETE POSITION 8"})
        QVERIFY2(events.contains(QString::fromUtf8(expected)), qPrintable(events.join(u'\n')));
    QCOMPARE(mixed->Triggers->Count(), 1);
    const auto *mixedTrigger = static_cast<TQVRTrigger *>(mixed->Triggers->Items(0));
    QCOMPARE(mixedTrigger->GetName(), QStringLiteral("Mixed Trigger \"x\""));
    // Its names are left to the filler, so that the trigger follows its table to a new name.
    QCOMPARE(mixedTrigger->CodeForm, TCodeForm::TextWithName);
    QVERIFY2(mixedTrigger->Code.startsWith(QStringLiteral("CREATE TRIGGER %triggername% FOR %quotedsimpletablename%\r\n"
                                                          "AFTER INSERT OR DELETE\r\n")),
             qPrintable(mixedTrigger->Code));

    // The trigger's state comes from the server, one statement per trigger asked about.
    std::unique_ptr<TDBConnection> connection = FFixture->Connect();
    for (TQVRNamedObject *O : *invoice->Triggers) {
        auto *T = static_cast<TQVRTrigger *>(O);
        QCOMPARE(connection->IsTriggerDisabled(T), T->GetName() == QLatin1String("INVOICE_BUD"));
    }

    // Parameters are as long as declared, in a database of four bytes a character too.
    const TQVRProcedure *totals = Named<TQVRProcedure>(D, QStringLiteral("INVOICE_TOTALS"));
    QVERIFY(totals);
    QVERIFY2(totals->Code.startsWith(QStringLiteral("CREATE PROCEDURE %procname%\r\n"
                                                    "(FROM_DATE DATE , LABEL_TEXT VARCHAR(40), RATE NUMERIC(5,2), CODE D_CODE )\r\n"
                                                    "RETURNS (INVOICE_ID BIGINT , TOTAL NUMERIC(15,2), NAME CHAR(10))\r\n\r\nAS\r\n")),
             qPrintable(totals->Code));
    QCOMPARE(totals->Comment, QStringLiteral("Totals from a day on"));
    const TQVRProcedure *none = Named<TQVRProcedure>(D, QStringLiteral("NO_PARAMETERS"));
    QVERIFY(none);
    // Firebird keeps 0 inputs and outputs, not none: the parameter text is read, and is empty.
    QVERIFY2(none->Code.startsWith(QStringLiteral("CREATE PROCEDURE %procname%\r\n\r\nAS\r\n")), qPrintable(none->Code));
    QVERIFY(Named<TQVRProcedure>(D, QStringLiteral("Mixed Procedure")));
    QVERIFY(Named<TQVRProcedure>(D, QStringLiteral("MARK_PAID")));

    // A view's query starts on a line of its own after AS.
    const TQVRView *open = Named<TQVRView>(D, QStringLiteral("OPEN_INVOICES"));
    const TQVRView *mixedView = Named<TQVRView>(D, QStringLiteral("Mixed View"));
    QVERIFY(open && mixedView);
    QVERIFY2(open->Code.startsWith(QStringLiteral("CREATE VIEW %viewname% (\"ID\", \"Number\", \"OWED\")\r\nAS\r\n")),
             qPrintable(open->Code));
    QVERIFY2(mixedView->Code.startsWith(QStringLiteral("CREATE VIEW %viewname% (\"Id\", \"camelName\")\r\nAS\r\nSELECT")),
             qPrintable(mixedView->Code));
    QCOMPARE(open->Comment, QStringLiteral("Invoices not paid yet"));
}

// The domain text written for InterBase names columns that Firebird finds in several tables of
// its join: the server refuses it, which is why Firebird gets a text of its own.
void TestInterBase::InterBaseTextsFirebirdRejects()
{
    if (!FixtureReady())
        return;
    std::unique_ptr<TDBConnection> connection = FFixture->Connect();
    connection->SetDBID(QStringLiteral("interbase2009"));
    const QString interBaseText = connection->GetRevEngSQL(TInterBaseConnection::rqDomainList);
    connection->SetDBID(FFixture->DBID());
    const QString firebirdText = connection->GetRevEngSQL(TInterBaseConnection::rqDomainList);
    QVERIFY(interBaseText != firebirdText);
    const auto runs = [&connection](const QString &SQL) {
        std::unique_ptr<TDBQuery> query = connection->CreateQuery();
        query->GetSQL().append(SQL);
        try {
            query->Open();
            return true;
        } catch (const std::exception &) {
            return false;
        }
    };
    QVERIFY(!runs(interBaseText));
    QVERIFY(runs(firebirdText));
}

// Reading a database sends as many statements whatever the number of its tables.
void TestInterBase::StatementsDoNotGrowWithTables()
{
    if (!FixtureReady())
        return;
    TFreshDatabase bigger(QStringLiteral("interbase"));
    QVERIFY2(bigger.IsReady(), qPrintable(bigger.Missing()));
    QTemporaryDir folder;
    QFile script(folder.filePath(QStringLiteral("more.sql")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    QFile fixture(TestFixturesFolder(QStringLiteral("interbase")) + QStringLiteral("catalogue-schema.sql"));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    script.write(fixture.readAll());
    for (int i = 0; i < 3; ++i)
        script.write(QStringLiteral("CREATE TABLE EXTRA_%1 (ID INTEGER NOT NULL PRIMARY KEY, PARENT BIGINT REFERENCES INVOICE (ID), "
                                    "NOTE VARCHAR(10));\nCREATE INDEX EXTRA_%1_NOTE ON EXTRA_%1 (NOTE);\n")
                         .arg(i)
                         .toUtf8());
    script.close();
    const QString failure = RunIsql(bigger.Server(), script.fileName());
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    TQVRDataDictionary D(bigger.DBID());
    auto connection = ReadInto(bigger, D);
    QCOMPARE(connection->ErrorCount, 0);
    QCOMPARE(int(connection->SelectedObjects.size()), FFixtureTables + 3);
    QCOMPARE(static_cast<TInterBaseConnection &>(*connection).StatementsSent, FFixtureStatements);
    QVERIFY(Named<TQVREntity>(D, QStringLiteral("EXTRA_2")));
}

// A cursor still open on a table would keep its DROP waiting for ever: the driver ends it first.
void TestInterBase::OpenCursorDoesNotBlockDrop()
{
    TFreshDatabase database(QStringLiteral("interbase"));
    if (database.ServerMissing() && qEnvironmentVariableIsEmpty("CI"))
        QSKIP(qPrintable(database.Missing()));
    QVERIFY2(database.IsReady(), qPrintable(database.Missing()));
    std::unique_ptr<TDBConnection> connection = database.Connect();
    const auto run = [&connection](const QString &SQL) {
        std::unique_ptr<TDBQuery> query = connection->CreateQuery();
        query->GetSQL().append(SQL);
        query->Execute();
    };
    run(QStringLiteral("CREATE TABLE DOOMED (ID INTEGER)"));
    run(QStringLiteral("INSERT INTO DOOMED SELECT RDB$FIELD_POSITION FROM RDB$RELATION_FIELDS"));
    std::unique_ptr<TDBQuery> reader = connection->CreateQuery();
    reader->GetSQL().append(QStringLiteral("SELECT ID FROM DOOMED"));
    reader->Open();
    QVERIFY(!reader->Eof());
    run(QStringLiteral("DROP TABLE DOOMED"));
    QStringList tables;
    connection->GetTableNames(tables, true);
    QVERIFY(!tables.contains(QStringLiteral("DOOMED")));
}

// The script isql extracts from the fixture splits at its terminators, SET TERM included, into
// statements that make the same catalogue in a fresh database.
void TestInterBase::ExtractedScriptRecreatesTheCatalogue()
{
    if (!FixtureReady())
        return;
    QProcess isql;
    isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-x"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-user"),
                                           FFixture->Server().User, QStringLiteral("-password"), FFixture->Server().Password,
                                           IsqlName(FFixture->Server())});
    QVERIFY(isql.waitForFinished(60000));
    QCOMPARE(isql.exitCode(), 0);
    const QString script = QString::fromUtf8(isql.readAllStandardOutput());
    QVERIFY(script.contains(QLatin1String("SET TERM ^ ;")));

    TQVRSQLScriptParser parser;
    parser.ParseMode = 2;
    parser.Compact = false;
    parser.Parse(script);

    TFreshDatabase copy(QStringLiteral("interbase"));
    QVERIFY2(copy.IsReady(), qPrintable(copy.Missing()));
    std::unique_ptr<TDBConnection> connection = copy.Connect();
    int run = 0;
    for (const QString &text : std::as_const(parser.Statements)) {
        const QString statement = text.trimmed();
        // The session settings, the commits and the grants of the script are isql's, not the
        // catalogue's.
        if (statement.isEmpty() || statement.startsWith(QLatin1String("SET "), Qt::CaseInsensitive)
            || statement.startsWith(QLatin1String("COMMIT"), Qt::CaseInsensitive)
            || statement.startsWith(QLatin1String("GRANT "), Qt::CaseInsensitive))
            continue;
        std::unique_ptr<TDBQuery> query = connection->CreateQuery();
        query->GetSQL().append(statement);
        try {
            query->Execute();
        } catch (const std::exception &E) {
            QFAIL(qPrintable(statement + QStringLiteral("\n") + QString::fromUtf8(E.what())));
        }
        ++run;
    }
    QVERIFY(run > 40);
    TQVRDataDictionary second(copy.DBID());
    auto reader = ReadInto(copy, second);
    QVERIFY2(reader->ErrorCount == 0, qPrintable(reader->Messages.join(u'\n')));
    // isql writes a computed column whose collation the server worked out from its expression
    // with a declared type, which takes no collation: the column it makes has the set's own.
    TQVRAttribute *label = Column(Named<TQVREntity>(second, QStringLiteral("INVOICE")), QStringLiteral("LABEL"));
    QCOMPARE(label->DataType->DTOptions, QStringLiteral("VARCHAR(31) CHARACTER SET UTF8"));
    label->DataType->SetDTOptions(QString());
    COMPARE_MODELS(*FModel, second, TModelCompareOptions{});
}

// The fixture's model, made in a fresh database by the restructure object, reads back the same.
void TestInterBase::RoundTripThroughOurDDL()
{
    if (!FixtureReady())
        return;
    // The making marks the objects it made and the foreign keys it chose: it works on a reading
    // of its own, so the model the other tests look at stays as read.
    TQVRDataDictionary model(FFixture->DBID());
    QCOMPARE(ReadInto(*FFixture, model)->ErrorCount, 0);
    TFreshDatabase copy(QStringLiteral("interbase"));
    QVERIFY2(copy.IsReady(), qPrintable(copy.Missing()));
    std::unique_ptr<TDBConnection> connection = copy.Connect();
    MakeAndReadBack(copy, *connection, model, *FModel);
}

// A database holding what the reading and the DDL carry over, read and made again in another
// database by the restructure object, is extracted by isql as it was, but for the file's name.
void TestInterBase::RoundTripKeepsTheExtract()
{
    FRESH_DATABASE(original, "interbase");
    const QString made = RunIsql(original.Server(), TestFixturesFolder(QStringLiteral("interbase")) + QStringLiteral("carried-schema.sql"));
    QVERIFY2(made.isEmpty(), qPrintable(made));
    TQVRDataDictionary model(original.DBID());
    auto reader = ReadInto(original, model);
    QVERIFY2(reader->ErrorCount == 0, qPrintable(reader->Messages.join(u'\n')));
    FRESH_DATABASE(copy, "interbase");
    std::unique_ptr<TDBConnection> connection = copy.Connect();
    const QStringList errors = MakeModel(*connection, model);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
    const auto extract = [](const TTestServer &Server, TDBConnection &Connection) {
        QStringList lines = Dump(Server, Connection).split(u'\n');
        lines.removeIf([](const QString &Line) { return Line.startsWith(QLatin1String("/* CREATE DATABASE ")); });
        return lines;
    };
    QCOMPARE(extract(copy.Server(), *connection), extract(original.Server(), *reader));
}

// A statement the server refuses is logged as an error and its object is not taken as made,
// also where Firebird refuses only when the change is committed, as a unique index over rows
// that repeat a value.
void TestInterBase::FailedStatementsAreReported()
{
    TFreshDatabase database(QStringLiteral("interbase"));
    if (database.ServerMissing() && qEnvironmentVariableIsEmpty("CI"))
        QSKIP(qPrintable(database.Missing()));
    QVERIFY2(database.IsReady(), qPrintable(database.Missing()));
    std::unique_ptr<TDBConnection> connection = database.Connect();
    connection->ExecSQL(QStringLiteral("CREATE TABLE TWICE (A INTEGER)"));
    connection->ExecSQL(QStringLiteral("INSERT INTO TWICE VALUES (1)"));
    connection->ExecSQL(QStringLiteral("INSERT INTO TWICE VALUES (1)"));
    TQVRDataDictionary model(database.DBID());
    QCOMPARE(ReadInto(database, model)->ErrorCount, 0);
    TQVREntity *table = Named<TQVREntity>(model, QStringLiteral("TWICE"));
    QVERIFY(table);
    auto *index = static_cast<TQVRIndex *>(table->AddChild(&TQVRIndex::ClassInfo, true));
    index->SetNameTemplate(QStringLiteral("TWICE_A"));
    index->IndexType = QStringLiteral("UNIQUE");
    index->AddColumn(Column(table, QStringLiteral("A")));

    TDBRestructure &restructure = *connection->Restructure;
    TRestructureErrors logged(restructure);
    restructure.StripTerminator = true;
    restructure.AddObject(index);
    QCOMPARE(logged.Errors.size(), 1);
    QVERIFY2(logged.Errors.first().contains(QLatin1String("TWICE_A")), qPrintable(logged.Errors.first()));
    QVERIFY(index->GenerationState != 2);
    // The table exists already: making it again fails too.
    restructure.AddObject(table);
    QCOMPARE(logged.Errors.size(), 2);
    QVERIFY(table->GenerationState != 2);
    std::unique_ptr<TDBQuery> query = connection->CreateQuery();
    query->GetSQL().append(QStringLiteral("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'TWICE_A'"));
    query->Open();
    QCOMPARE(query->GetFieldAsString(0), QStringLiteral("0"));
}

// A database in WIN1252, its objects made by isql speaking WIN1252, is read with the letters it
// holds (the connection speaks UTF-8 and the server converts), and made again in another such
// database reads back the same.
void TestInterBase::OtherCharacterSet()
{
    TFreshDatabase database(QStringLiteral("interbase"));
    if (database.ServerMissing() && qEnvironmentVariableIsEmpty("CI"))
        QSKIP(qPrintable(database.Missing()));
    QVERIFY2(database.IsReady(), qPrintable(database.Missing()));
    const QString ddl = QStringLiteral(
        "ALTER DATABASE SET DEFAULT CHARACTER SET WIN1252;\nCOMMIT;\n"
        "CREATE DOMAIN \"Währung\" AS VARCHAR(3) CHECK (VALUE <> '€€€');\n"
        "CREATE TABLE \"Größe\" (\"Zähler\" INTEGER NOT NULL PRIMARY KEY, \"Maß\" VARCHAR(20) DEFAULT 'Grüße €', "
        "\"Geld\" \"Währung\", CONSTRAINT \"Prüfung\" CHECK (\"Maß\" <> 'Äpfel — süß'));\n"
        "COMMENT ON TABLE \"Größe\" IS 'Überschrift — café €';\n"
        "COMMENT ON COLUMN \"Größe\".\"Maß\" IS 'Länge in Ellen';\n"
        "CREATE VIEW \"Übersicht\" AS SELECT \"Maß\" FROM \"Größe\" WHERE \"Maß\" <> 'Öl';\n"
        "SET TERM ^ ;\n"
        "CREATE PROCEDURE \"Zählen\" (\"Anfang\" INTEGER) RETURNS (\"Ergebnis\" VARCHAR(10)) AS\n"
        "BEGIN\n  \"Ergebnis\" = 'süß €';\n  SUSPEND;\nEND^\n"
        "CREATE TRIGGER \"Größe_bi\" FOR \"Größe\" BEFORE INSERT AS\nBEGIN\n  NEW.\"Maß\" = 'Käse';\nEND^\n"
        "SET TERM ; ^\n");
    QTemporaryDir folder;
    QFile script(folder.filePath(QStringLiteral("win1252.sql")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(Win1252(ddl));
    script.close();
    const QString failure = RunIsql(database.Server(), script.fileName(), QStringLiteral("WIN1252"));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    TQVRDataDictionary model(database.DBID());
    auto reader = ReadInto(database, model);
    QVERIFY2(reader->ErrorCount == 0, qPrintable(reader->Messages.join(u'\n')));
    const TQVREntity *table = Named<TQVREntity>(model, QStringLiteral("Größe"));
    QVERIFY(table);
    QCOMPARE(table->Comment, QStringLiteral("Überschrift — café €"));
    const TQVRAttribute *measure = Column(table, QStringLiteral("Maß"));
    QVERIFY(measure && Column(table, QStringLiteral("Zähler")));
    QCOMPARE(measure->GetDefaultValue(), QStringLiteral("'Grüße €'"));
    QCOMPARE(measure->Comment, QStringLiteral("Länge in Ellen"));
    QCOMPARE(measure->DataType->Length, QStringLiteral("20"));
    QCOMPARE(measure->DataType->CharacterSet, QStringLiteral("WIN1252"));
    QCOMPARE(static_cast<TQVRConstraint *>(table->Constraints->FindByName(QStringLiteral("Prüfung")))->Value,
             QStringLiteral("\"Maß\" <> 'Äpfel — süß'"));
    QCOMPARE(Named<TQVRDomain>(model, QStringLiteral("Währung"))->GetCheck(), QStringLiteral("VALUE <> '€€€'"));
    QVERIFY(Named<TQVRView>(model, QStringLiteral("Übersicht"))->Code.contains(QStringLiteral("'Öl'")));
    const TQVRProcedure *count = Named<TQVRProcedure>(model, QStringLiteral("Zählen"));
    QVERIFY(count);
    QVERIFY2(count->Code.contains(QLatin1String("(\"Anfang\" INTEGER )\r\nRETURNS (\"Ergebnis\" VARCHAR(10))")), qPrintable(count->Code));
    QVERIFY2(count->Code.contains(QStringLiteral("\"Ergebnis\" = 'süß €'")), qPrintable(count->Code));
    QCOMPARE(table->Triggers->Count(), 1);
    QVERIFY(static_cast<TQVRTrigger *>(table->Triggers->Items(0))->Code.contains(QStringLiteral("'Käse'")));

    TFreshDatabase copy(QStringLiteral("interbase"));
    QVERIFY2(copy.IsReady(), qPrintable(copy.Missing()));
    std::unique_ptr<TDBConnection> connection = copy.Connect();
    connection->ExecSQL(QStringLiteral("ALTER DATABASE SET DEFAULT CHARACTER SET WIN1252"));
    TQVRDataDictionary made(copy.DBID());
    QCOMPARE(ReadInto(database, made)->ErrorCount, 0);
    MakeAndReadBack(copy, *connection, made, model);
}

namespace {

// The change a rebuild test makes to the table of the new model: a new name (the table's own
// followed by _NEW, unless the change is "SAME NAME"), NOTE widened to 40, and "ID <type>",
// "DROP <column>", "UNIQUE <column>", "UNNAMED UNIQUE <column>" (one the server names) or
// "CHECK <condition>".
void ChangeTable(TQVREntity *Table, const QString &Change)
{
    if (Change != QLatin1String("SAME NAME"))
        Table->SetName(Table->GetName() + QStringLiteral("_NEW"));
    Column(Table, QStringLiteral("NOTE"))->DataType->SetLength(QStringLiteral("40"));
    if (Change.startsWith(QLatin1String("ID ")))
        Column(Table, QStringLiteral("ID"))->DataType->SetDataType(Change.mid(3));
    if (Change.startsWith(QLatin1String("DROP ")))
        Table->Attributes->DeleteObject(Column(Table, Change.mid(5)));
    // A constraint without a name ("UNNAMED UNIQUE <column>") is one the server names.
    const bool unnamed = Change.startsWith(QLatin1String("UNNAMED "));
    const QString constraintChange = unnamed ? Change.mid(8) : Change;
    if (constraintChange.startsWith(QLatin1String("UNIQUE ")) || constraintChange.startsWith(QLatin1String("CHECK "))) {
        const bool unique = constraintChange.startsWith(QLatin1String("UNIQUE "));
        TQVRConstraint *constraint = Table->AddConstraint(unique ? ctUnique : ctCheck, clTableConstraint);
        constraint->SetNameTemplate(unnamed ? QString() : unique ? QStringLiteral("UQ_NEW_NOTE") : QStringLiteral("CK_NEW_QTY"));
        if (unique)
            constraint->AttributeIDs.AddAttribute(Column(Table, constraintChange.mid(7)));
        else
            constraint->Value = constraintChange.mid(6);
    }
}

// What Dump gave before table STOCK was rebuilt as Name with NOTE widened to 40, as it reads
// afterwards.
QString RebuiltStockDump(QString Dumped, const QString &Name)
{
    static const QRegularExpression stockName(QStringLiteral("\\bSTOCK\\b"));
    return Dumped.replace(stockName, Name).replace(QStringLiteral("NOTE VARCHAR(20)"), QStringLiteral("NOTE VARCHAR(40)"));
}

// The rebuild of the table of Old as Table, with the errors and the other messages it logged.
// In script mode Script takes the script instead of the database the statements.
bool Rebuild(TDBConnection &Connection, TQVRDataDictionary &Old, TQVRDataDictionary &New, TQVREntity *Table,
             const QString &OldName, QStringList &Errors, QStringList &Messages, QString *Script = nullptr)
{
    TDBRestructure &restructure = *Connection.Restructure;
    restructure.OldModel = &Old;
    restructure.NewModel = &New;
    restructure.StripTerminator = !Script;
    restructure.ScriptMode = Script;
    restructure.Script.clear();
    const qsizetype logged = restructure.Messages.size();
    TRestructureErrors errors(restructure);
    const bool done = restructure.RebuildTable(Table, Named<TQVREntity>(Old, OldName));
    Messages = restructure.Messages.mid(logged);
    Errors = errors.Errors;
    if (Script)
        *Script = restructure.Script.join(u'\n');
    restructure.ScriptMode = false;
    restructure.OldModel = restructure.NewModel = nullptr;
    return done;
}

} // namespace

void TestInterBase::RebuildKeeps_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("throughText");
    // "live", "script" (the script of the rebuild, run by isql at its defaults), "writers" (the
    // live rebuild while isql writes to the table and makes an index on it), "held" (while
    // another connection's transaction has written to the table and stays open), "too long"
    // (live and as a script, a rebuild whose statements the server would refuse for their length)
    // or "too long live" (refused live, then its script from the same model run by isql).
    QTest::addColumn<QString>("way");
    // The new length of NOTE; one the rows do not fit makes the copy fail.
    QTest::addColumn<int>("noteLength");
    // The table STOCK, with rows, rebuilt as STOCK_NEW with its NOTE VARCHAR(20) widened to 40,
    // from the model as read and from that model after its text.
    const QString stock = QStringLiteral("CREATE TABLE STOCK (ID INTEGER NOT NULL, NOTE VARCHAR(20), QTY INTEGER, "
                                         "CONSTRAINT PK_STOCK PRIMARY KEY (ID));\n"
                                         "INSERT INTO STOCK VALUES (1, 'one', 5);\nINSERT INTO STOCK VALUES (2, 'two', 7);\nCOMMIT;\n");
    const QString term = QStringLiteral("SET TERM ^ ;\n");
    const QString back = QStringLiteral("SET TERM ; ^\n");
    struct TKept
    {
        const char *Name;
        QString Script;
    };
    const TKept kept[] = {
        {"identity column with its next value",
         QStringLiteral("CREATE TABLE STOCK (ID INTEGER GENERATED BY DEFAULT AS IDENTITY (START WITH 10) NOT NULL, NOTE VARCHAR(20), "
                        "CONSTRAINT PK_STOCK PRIMARY KEY (ID));\nINSERT INTO STOCK (NOTE) VALUES ('one');\n"
                        "INSERT INTO STOCK (NOTE) VALUES ('two');\nINSERT INTO STOCK (ID, NOTE) VALUES (50, 'given');\n")},
        {"computed columns with their types",
         QStringLiteral("CREATE TABLE STOCK (ID INTEGER NOT NULL PRIMARY KEY, NOTE VARCHAR(20), QTY NUMERIC(9,2), "
                        "LABEL VARCHAR(60) COMPUTED BY (NOTE || '!'), DOUBLED COMPUTED BY (QTY * 2));\n"
                        "INSERT INTO STOCK (ID, NOTE, QTY) VALUES (1, 'one', 1.5);\n")},
        {"grants on the table and to its trigger",
         QStringLiteral("CREATE TABLE AUDIT_LOG (N INTEGER);\nCREATE ROLE CLERK;\n") + stock + term
             + QStringLiteral("CREATE TRIGGER STOCK_LOG FOR STOCK AFTER INSERT AS BEGIN INSERT INTO AUDIT_LOG VALUES (NEW.ID); END^\n")
             + back
             + QStringLiteral("GRANT SELECT, INSERT ON STOCK TO USER BOB;\nGRANT UPDATE (NOTE) ON STOCK TO ROLE CLERK WITH GRANT OPTION;\n"
                              "GRANT REFERENCES (ID) ON STOCK TO PUBLIC;\nGRANT INSERT ON AUDIT_LOG TO TRIGGER STOCK_LOG;\n")},
        {"keys, checks and indexes both ways, named by the user or the server",
         QStringLiteral("CREATE TABLE PARENT (ID INTEGER NOT NULL, CONSTRAINT PK_PARENT PRIMARY KEY (ID));\n"
                        "INSERT INTO PARENT VALUES (1);\nCOMMIT;\n"
                        "CREATE TABLE STOCK (ID INTEGER NOT NULL PRIMARY KEY, CODE VARCHAR(10) NOT NULL UNIQUE, NOTE VARCHAR(20), "
                        "QTY INTEGER CHECK (QTY >= 0), PARENT_ID INTEGER REFERENCES PARENT (ID) ON DELETE CASCADE, SELF_ID INTEGER, "
                        "CONSTRAINT CK_STOCK_NOTE CHECK (NOTE <> ''), "
                        "CONSTRAINT FK_STOCK_SELF FOREIGN KEY (SELF_ID) REFERENCES STOCK (ID) ON UPDATE CASCADE ON DELETE NO ACTION);\n"
                        "INSERT INTO STOCK VALUES (1, 'a', 'one', 5, 1, NULL);\nINSERT INTO STOCK VALUES (2, 'b', 'two', 7, NULL, 1);\nCOMMIT;\n"
                        "CREATE DESCENDING INDEX IX_STOCK_QTY ON STOCK (QTY);\n"
                        "CREATE INDEX IX_STOCK_LOWER ON STOCK COMPUTED BY (LOWER(NOTE));\n"
                        "COMMENT ON INDEX IX_STOCK_QTY IS 'by quantity';\n"
                        "CREATE TABLE PART2 (STOCK_ID INTEGER REFERENCES STOCK (ID));\n"
                        "CREATE TABLE PART (ID INTEGER NOT NULL PRIMARY KEY, STOCK_ID INTEGER, CONSTRAINT FK_PART_STOCK FOREIGN KEY "
                        "(STOCK_ID) REFERENCES STOCK (ID) ON UPDATE NO ACTION ON DELETE SET NULL);\n"
                        "INSERT INTO PART VALUES (10, 2);\nCOMMIT;\n")},
        {"triggers in their state and order, comments, a domain and collations",
         QStringLiteral("CREATE DOMAIN D_NAME AS VARCHAR(30) CHARACTER SET WIN1252 COLLATE PXW_INTL;\n"
                        "CREATE TABLE STOCK (ID INTEGER NOT NULL, NOTE VARCHAR(20) COLLATE UNICODE_CI, NAME D_NAME DEFAULT 'x', "
                        "CONSTRAINT PK_STOCK PRIMARY KEY (ID));\nINSERT INTO STOCK (ID, NOTE) VALUES (1, 'one');\n")
             + term
             + QStringLiteral("CREATE TRIGGER STOCK_BI FOR STOCK INACTIVE BEFORE INSERT POSITION 5 AS BEGIN NEW.NAME = 'y'; END^\n"
                              "CREATE TRIGGER STOCK_BU FOR STOCK BEFORE UPDATE AS BEGIN NEW.NAME = 'z'; END^\n")
             + back
             + QStringLiteral("COMMENT ON TRIGGER STOCK_BU IS 'on update';\nCOMMENT ON TABLE STOCK IS 'the stock';\n"
                              "COMMENT ON COLUMN STOCK.NOTE IS 'a note';\n")},
    };
    for (const TKept &row : kept) {
        QTest::addRow("%s", row.Name) << row.Script << false << "live" << 40;
        QTest::addRow("%s, model through its text", row.Name) << row.Script << true << "live" << 40;
        QTest::addRow("%s, by isql", row.Name) << row.Script << false << "script" << 40;
    }
    QTest::addRow("a copy that fails, by isql, with a foreign key of another table")
        << QStringLiteral("CREATE TABLE STOCK (ID INTEGER NOT NULL PRIMARY KEY, NOTE VARCHAR(20), QTY INTEGER);\n"
                          "CREATE TABLE PART (ID INTEGER, STOCK_ID INTEGER, CONSTRAINT FK_PART_STOCK FOREIGN KEY (STOCK_ID) "
                          "REFERENCES STOCK (ID));\nINSERT INTO STOCK VALUES (1, 'much too long', 5);\nINSERT INTO PART VALUES (1, 1);\n")
        << false << "script" << 2;
    QTest::addRow("a table another transaction writes to") << kept[0].Script << false << "held" << 40;
    QTest::addRow("200000 rows while another client writes and makes an index")
        << QStringLiteral("CREATE TABLE STOCK (ID INTEGER NOT NULL PRIMARY KEY, NOTE VARCHAR(20), QTY INTEGER);\nCOMMIT;\n"
                          "SET TERM ^ ;\nEXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 200000) DO BEGIN "
                          "INSERT INTO STOCK VALUES (:I, 'row', :I); I = I + 1; END END^\nSET TERM ; ^\n")
        << false << "writers" << 40;
    // Tables of so many columns with long names, made on the server in isql's own transaction,
    // which begins anew for it, in two statements (the server keeps no more than 255 versions of
    // a table), that a statement of the rebuild is longer than Firebird 3 takes in the text that
    // runs it: for 600, in the UTF8 the program speaks; for 1000, in isql's NONE too.
    const auto wide = [&](int Columns) {
        return QStringLiteral("COMMIT;\n") + term
               + QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1; DECLARE S VARCHAR(30000) CHARACTER SET NONE = "
                                "'CREATE TABLE STOCK (ID INTEGER NOT NULL PRIMARY KEY, NOTE VARCHAR(20)'; BEGIN WHILE (I <= %1) DO "
                                "BEGIN S = S || IIF(I = 401, ' ADD', IIF(I > 401, ', ADD', ',')) || ' A_COLUMN_WITH_A_LONG_NAME_' || "
                                "LPAD(I, 5, '0') || ' INTEGER'; IF (I = 400) THEN BEGIN EXECUTE STATEMENT S || ')'; "
                                "S = 'ALTER TABLE STOCK'; END IF (I = %1 AND I > 400) THEN EXECUTE STATEMENT S; I = I + 1; END END^\n")
                     .arg(Columns)
               + back + QStringLiteral("COMMIT;\nINSERT INTO STOCK (ID, NOTE) VALUES (1, 'one');\nCOMMIT;\n");
    };
    QTest::addRow("statements longer than Firebird 3 takes, from the program and from isql") << wide(1000) << false << "too long" << 40;
    QTest::addRow("statements longer than Firebird 3 takes from the program, by isql") << wide(600) << false << "too long live" << 40;
}

namespace {

// The script of the other client: rounds of an insert, an update and a delete, each committed,
// then logged as "ACK <kind> <id>" only when it took effect.
QString WriterScript(int Rounds)
{
    QString script = QStringLiteral("SET TERM ^ ;\n");
    const auto write = [&script](const QString &Statement, const QString &Ack) {
        script += QStringLiteral("EXECUTE BLOCK AS BEGIN ") + Statement + QStringLiteral("; IF (ROW_COUNT = 1) THEN "
                  "RDB$SET_CONTEXT('USER_SESSION', 'ACK', '") + Ack + QStringLiteral("'); END^\nCOMMIT^\n"
                  "SELECT 'ACK ' || RDB$GET_CONTEXT('USER_SESSION', 'ACK') FROM RDB$DATABASE^\n"
                  "EXECUTE BLOCK AS BEGIN RDB$SET_CONTEXT('USER_SESSION', 'ACK', NULL); END^\nCOMMIT^\n");
    };
    for (int i = 1; i <= Rounds; ++i) {
        write(QStringLiteral("INSERT INTO STOCK VALUES (%1, 'new', 0)").arg(1000000 + i), QStringLiteral("insert %1").arg(1000000 + i));
        write(QStringLiteral("UPDATE STOCK SET QTY = -1 WHERE ID = %1").arg(i), QStringLiteral("update %1").arg(i));
        write(QStringLiteral("DELETE FROM STOCK WHERE ID = %1").arg(100000 + i), QStringLiteral("delete %1").arg(100000 + i));
    }
    return script;
}

} // namespace

// The table is rebuilt with one change the user makes: the script isql extracts differs only in
// that change and the table's new name, the rows are all there, and an identity column goes on
// from where it was.
void TestInterBase::RebuildKeeps()
{
    QFETCH(QString, script);
    QFETCH(bool, throughText);
    QFETCH(QString, way);
    QFETCH(int, noteLength);
    FRESH_DATABASE(database, "interbase");
    const QString made = RunIsqlText(database.Server(), script);
    QVERIFY2(made.isEmpty(), qPrintable(made));
    std::unique_ptr<TDBConnection> connection = database.Connect();
    TQVRDataDictionary wanted(database.DBID());
    QCOMPARE(ReadInto(database, wanted)->ErrorCount, 0);
    // The database as the rebuild starts from it: what was read, through its text.
    TQVRDataDictionary before(database.DBID());
    before.LoadModelFromXML(wanted.SaveModelToXML());
    const QString dumped = Dump(database.Server(), *connection);
    const int rows = connection->GetRecordCount(QStringLiteral("STOCK"));
    TQVRDataDictionary text(database.DBID());
    TQVRDataDictionary *model = &wanted;
    if (throughText) {
        text.LoadModelFromXML(wanted.SaveModelToXML());
        model = &text;
    }
    TQVREntity *table = Named<TQVREntity>(*model, QStringLiteral("STOCK"));
    QVERIFY(table);
    ChangeTable(table, QString());
    Column(table, QStringLiteral("NOTE"))->DataType->SetLength(QString::number(noteLength));
    QStringList errors;
    QStringList messages;
    if (way == QLatin1String("writers")) {
        RebuildWhileOthersWrite(database, *connection, before, *model, table);
        return;
    }
    if (way == QLatin1String("held")) {
        // The rebuild waits a bounded time for the other transaction, then stops and says why.
        std::unique_ptr<TDBConnection> other = database.Connect();
        other->StartTransaction();
        other->ExecSQL(QStringLiteral("UPDATE STOCK SET NOTE = 'held'"));
        connection->Restructure->RebuildLockWait = 1;
        QVERIFY(!Rebuild(*connection, before, *model, table, QStringLiteral("STOCK"), errors, messages));
        const QString last = errors.value(errors.size() - 1);
        QVERIFY2(last.contains(QLatin1String("another transaction writes to table \"STOCK\" and did not let go of it within 1 "
                                             "seconds")) && last.contains(QLatin1String("The table keeps its rows.")),
                 qPrintable(last));
        other->Rollback();
        QCOMPARE(Dump(database.Server(), *connection).split(u'\n'), dumped.split(u'\n'));
        QCOMPARE(connection->GetRecordCount(QStringLiteral("STOCK")), rows);
        return;
    }
    if (way.startsWith(QLatin1String("too long"))) {
        // Refused before anything runs, with the table as it was; the script too where isql could
        // not run it either, else written from the same model all the same.
        const bool live = way == QLatin1String("too long live");
        QString refusedScript;
        for (QString *script : {static_cast<QString *>(nullptr), &refusedScript}) {
            if (live && script)
                break;
            QVERIFY(!Rebuild(*connection, before, *model, table, QStringLiteral("STOCK"), errors, messages, script));
            const QString last = errors.value(errors.size() - 1);
            QVERIFY2(last.contains(QLatin1String("Firebird 3 takes at most")) && last.endsWith(QLatin1String("The table is unchanged.")),
                     qPrintable(last));
            QVERIFY2(messages.filter(QStringLiteral("SQL executed")).isEmpty(), qPrintable(messages.join(u'\n')));
            QVERIFY(refusedScript.isEmpty());
            QCOMPARE(Dump(database.Server(), *connection).split(u'\n'), dumped.split(u'\n'));
            QCOMPARE(connection->GetRecordCount(QStringLiteral("STOCK")), rows);
        }
        if (!live)
            return;
        way = QStringLiteral("script");
    }
    QString rebuildScript;
    const bool done = Rebuild(*connection, before, *model, table, QStringLiteral("STOCK"), errors, messages,
                              way == QLatin1String("script") ? &rebuildScript : nullptr);
    QVERIFY2(done && errors.isEmpty(), qPrintable(errors.join(u'\n')));
    const QString expected = RebuiltStockDump(dumped, QStringLiteral("STOCK_NEW"));
    if (way == QLatin1String("script")) {
        const QString output = RunIsqlAtDefaults(database.Server(), rebuildScript);
        // A copy that fails stops the script's rebuild with the table as it was.
        if (noteLength < 20) {
            QVERIFY2(output.contains(QLatin1String("string right truncation")), qPrintable(output));
            QCOMPARE(Dump(database.Server(), *connection).split(u'\n'), dumped.split(u'\n'));
            QCOMPARE(connection->GetRecordCount(QStringLiteral("STOCK")), rows);
            return;
        }
        QVERIFY2(!output.contains(QLatin1String("Statement failed")), qPrintable(output + rebuildScript));
    }
    QCOMPARE(Dump(database.Server(), *connection).split(u'\n'), expected.split(u'\n'));
    QCOMPARE(connection->GetRecordCount(QStringLiteral("STOCK_NEW")), rows);
}

// While the table of 200000 rows is rebuilt, isql writes to it and makes an index on it: every
// write isql was told had taken effect is in the table that stands afterwards, and the index
// is on it unless isql was refused.
void TestInterBase::RebuildWhileOthersWrite(TFreshDatabase &Database, TDBConnection &Connection, TQVRDataDictionary &Old,
                                            TQVRDataDictionary &New, TQVREntity *Table)
{
    QTemporaryDir folder;
    std::unique_ptr<QProcess> writer = StartIsql(Database.Server(), folder, QStringLiteral("writer.sql"), WriterScript(150));
    std::unique_ptr<QProcess> indexer = StartIsql(Database.Server(), folder, QStringLiteral("index.sql"),
                                                  QStringLiteral("SELECT COUNT(*) FROM STOCK WHERE NOTE <> 'x';\n"
                                                                 "CREATE INDEX IX_DURING ON STOCK (QTY);\n"));
    QVERIFY(writer && indexer && writer->waitForStarted() && indexer->waitForStarted());
    Connection.Restructure->RebuildLockWait = 3;
    QStringList errors;
    QStringList messages;
    const bool done = Rebuild(Connection, Old, New, Table, QStringLiteral("STOCK"), errors, messages);
    QVERIFY(writer->waitForFinished(120000) && indexer->waitForFinished(60000));
    const QString written = QString::fromLocal8Bit(writer->readAll());
    const QString indexed = QString::fromLocal8Bit(indexer->readAll());
    QStringList tables;
    Connection.GetTableNames(tables, true);
    const QString standing = done ? QStringLiteral("STOCK_NEW") : QStringLiteral("STOCK");
    QVERIFY2(tables.contains(standing) && !tables.contains(done ? QStringLiteral("STOCK") : QStringLiteral("STOCK_NEW")),
             qPrintable(tables.join(u' ') + u'\n' + errors.value(errors.size() - 1)));
    // A rebuild that did not run says why and leaves the table as it was.
    if (!done)
        QVERIFY2(errors.value(errors.size() - 1).contains(QLatin1String("The table keeps its rows")), qPrintable(errors.join(u'\n')));
    static const QRegularExpression ack(QStringLiteral("ACK (insert|update|delete) (\\d+)"));
    int acknowledged = 0;
    for (auto match = ack.globalMatch(written); match.hasNext();) {
        const QRegularExpressionMatch write = match.next();
        ++acknowledged;
        const QString kind = write.captured(1);
        std::unique_ptr<TDBQuery> query = Connection.CreateQuery();
        query->GetSQL().append(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE ID = %2%3")
                                   .arg(standing, write.captured(2),
                                        kind == QLatin1String("update") ? QStringLiteral(" AND QTY = -1") : QString()));
        query->Open();
        QVERIFY2(query->GetFieldAsString(0) == (kind == QLatin1String("delete") ? QLatin1String("0") : QLatin1String("1")),
                 qPrintable(write.captured(0) + QStringLiteral(" is not in ") + standing));
    }
    QVERIFY2(acknowledged > 0, qPrintable(written.left(2000)));
    std::unique_ptr<TDBQuery> index = Connection.CreateQuery();
    index->GetSQL().append(QStringLiteral("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IX_DURING'"));
    index->Open();
    if (index->Eof())
        QVERIFY2(indexed.contains(QLatin1String("Statement failed")), qPrintable(indexed));
    else
        QCOMPARE(index->GetFieldAsString(0), standing);
}

bool TestInterBase::RefusalsReady()
{
    if (!FRefusals) {
        FRefusals = std::make_unique<TFreshDatabase>(QStringLiteral("interbase"));
        if (!FRefusals->IsReady()) {
            FRefusalsMissing = FRefusals->Missing();
        } else {
            FRefusalsMissing = RunIsql(FRefusals->Server(),
                                       TestFixturesFolder(QStringLiteral("interbase")) + QStringLiteral("rebuild-refusals.sql"));
            TQVRDataDictionary model(FRefusals->DBID());
            if (FRefusalsMissing.isEmpty() && ReadInto(*FRefusals, model)->ErrorCount != 0)
                FRefusalsMissing = QStringLiteral("the refusals' database was read with errors");
            FRefusalsModel = model.SaveModelToXML();
            if (FRefusalsMissing.isEmpty()) {
                std::unique_ptr<TDBConnection> connection = FRefusals->Connect();
                connection->ExecSQL(QStringLiteral("CREATE INDEX IX_LATE ON LATE_INDEXED (QTY)"));
                for (const char *change : {"ALTER TABLE LATE_CHANGED ADD EXTRA INTEGER",
                                           "ALTER TABLE LATE_CHANGED ADD CONSTRAINT CK_LATE CHECK (QTY > 0)",
                                           "ALTER TABLE LATE_CHANGED ADD UNIQUE (NOTE)",
                                           "CREATE TRIGGER LATE_BI FOR LATE_CHANGED BEFORE INSERT AS BEGIN NEW.QTY = 1; END",
                                           "CREATE TABLE LATE_REFERRER (ID INTEGER, CONSTRAINT FK_LATE FOREIGN KEY (ID) "
                                           "REFERENCES LATE_REFERRED (ID))",
                                           "UPDATE RDB$TRIGGERS SET RDB$TRIGGER_SOURCE = NULL WHERE RDB$TRIGGER_NAME = 'HIDDEN_SOURCE_BI'"})
                    connection->ExecSQL(QString::fromLatin1(change));
                FRefusalsDump = Dump(FRefusals->Server(), *connection);
            }
        }
    }
    if (FRefusalsMissing.isEmpty())
        return true;
    if (FRefusals->ServerMissing() && qEnvironmentVariableIsEmpty("CI"))
        QTest::qSkip(qPrintable(FRefusalsMissing), __FILE__, __LINE__);
    else
        QTest::qFail(qPrintable(FRefusalsMissing), __FILE__, __LINE__);
    return false;
}

void TestInterBase::RebuildRefuses_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("refusal");
    QTest::newRow("a view, named with leading blanks")
        << "VIEWED" << "" << QStringList{QStringLiteral("in use by view \"  VIEWED VIEW\", so it cannot be dropped.")};
    QTest::newRow("checks, a computed column, a trigger and a procedure that use it")
        << "USED" << ""
        << QStringList{QStringLiteral("check constraint \"CK_USER_OF\" of table \"USER_OF\""),
                       QStringLiteral("a check constraint of table \"USER_OF\""), QStringLiteral("computed column \"C\" of table \"USER_OF\""),
                       QStringLiteral("trigger \"USER_OF_BI\" of table \"USER_OF\""), QStringLiteral("trigger \"ID\" of table \"USER_OF\""),
                       QStringLiteral("procedure \"USED_COUNT\"")};
    // Each of these is used by nothing else than the one that the refusal names, alone.
    QTest::newRow("a view's check option")
        << "VIEW_CHECKED" << "" << QStringList{QStringLiteral("in use by view \"POSITIVE_VIEW\", so it cannot be dropped.")};
    QTest::newRow("its own check and a check of another table, each naming it")
        << "SELF_CHECKED" << ""
        << QStringList{QStringLiteral("in use by check constraint \"CK_SELF_CHECKER\" of table \"SELF_CHECKER\", so it cannot be dropped.")};
    QTest::newRow("a domain's check")
        << "DOMAIN_CHECKED" << "" << QStringList{QStringLiteral("in use by domain \"D_CHECKED_ID\", so it cannot be dropped.")};
    QTest::newRow("a foreign key of another table on a key whose type changes")
        << "KEYED" << "ID BIGINT"
        << QStringList{QStringLiteral("foreign key \"FK_KEYED_PART\" of table \"KEYED_PART\" would have its column \"KEYED_ID\" "
                                      "(INTEGER) point at column \"ID\" (BIGINT)")};
    QTest::newRow("key values the new type changes, which a foreign key of another table points at")
        << "ROUNDED" << "ID INTEGER" << QStringList{QStringLiteral("its rows break foreign key \"FK_ROUNDED_PART\" of table \"ROUNDED_PART\"")};
    QTest::newRow("key values the new type changes, which the table's foreign key points with")
        << "HALVES_PART" << "ID INTEGER"
        << QStringList{QStringLiteral("its rows break foreign key \"FK_HALVES_PART\" of table \"HALVES_PART_NEW\"")};
    QTest::newRow("key values the new type changes on one side of the table's foreign key of two columns to itself")
        << "SELF_ROUNDED" << "ID INTEGER"
        << QStringList{QStringLiteral("its rows break foreign key \"FK_SELF_ROUNDED\" of table \"SELF_ROUNDED_NEW\"")};
    QTest::newRow("rows that break a unique constraint being made")
        << "REPEATED" << "UNIQUE NOTE" << QStringList{QStringLiteral("its rows break unique constraint \"REPEATED_NEW.UQ_NEW_NOTE\"")};
    QTest::newRow("rows that break a unique constraint being made without a name")
        << "REPEATED" << "UNNAMED UNIQUE NOTE" << QStringList{QStringLiteral("its rows break unique constraint of table \"REPEATED_NEW\",")};
    QTest::newRow("rows that break a check being made")
        << "REPEATED" << "CHECK QTY > 5" << QStringList{QStringLiteral("its rows break check constraint \"REPEATED_NEW.CK_NEW_QTY\"")};
    QTest::newRow("a grant given by another user")
        << "GRANTED" << "" << QStringList{QStringLiteral("grant of S on \"GRANTED\" to \"CAROL\" was given by \"BOB\"")};
    QTest::newRow("a global temporary table") << "TEMPORARY_ROWS" << "" << QStringList{QStringLiteral("it is a global temporary table")};
    QTest::newRow("an inactive index") << "SLEEPING" << "" << QStringList{QStringLiteral("its index \"IX_SLEEPING_NOTE\" is inactive")};
    QTest::newRow("a key on a descending index of another name")
        << "DESCENDING_KEY" << "" << QStringList{QStringLiteral("its PRIMARY KEY \"PK_DESCENDING_KEY\" uses the index \"IX_DESCENDING_KEY\"")};
    QTest::newRow("a NOT NULL constraint with a name")
        << "NAMED_NOT_NULL" << "" << QStringList{QStringLiteral("its NOT NULL constraint \"NN_NOTE\" of column \"NOTE\" has a name")};
    QTest::newRow("a trigger of the table that uses a dropped column")
        << "TRIGGERED" << "DROP QTY"
        << QStringList{QStringLiteral("its trigger \"TRIGGERED_BI\" uses column \"QTY\", which the new table does not have")};
    QTest::newRow("an index made after the model was read") << "LATE_INDEXED" << "" << QStringList{QStringLiteral("index \"IX_LATE\": only in the database")};
    QTest::newRow("a column, a check, a unique constraint and a trigger made after the model was read")
        << "LATE_CHANGED" << ""
        << QStringList{QStringLiteral("is no longer as the model it is rebuilt from has it"), QStringLiteral("column \"EXTRA\": only in the database"),
                       QStringLiteral("check \"CK_LATE\": only in the database"), QStringLiteral("unique (NOTE): only in the database"),
                       QStringLiteral("trigger \"LATE_BI\": only in the database")};
    // The reading of the table as it is now fails on a trigger it cannot make again.
    QTest::newRow("a trigger whose source is no longer kept")
        << "HIDDEN_SOURCE" << ""
        << QStringList{QStringLiteral("could not be read as the database holds it now"),
                       QStringLiteral("trigger \"HIDDEN_SOURCE.HIDDEN_SOURCE_BI\". Its source is not kept in the database.")};
    // The table is read alone, so a foreign key of another table is the driver's to find.
    QTest::newRow("a foreign key of another table made after the model was read")
        << "LATE_REFERRED" << ""
        << QStringList{QStringLiteral("the database holds its foreign key \"FK_LATE\" of table \"LATE_REFERRER\" pointing at it")};
    QTest::newRow("the same name") << "REPEATED" << "SAME NAME" << QStringList{QStringLiteral("Firebird cannot rename a table")};
}

// A table that holds what the rebuild would lose or break, in it or around it, is refused before
// the first statement, with a message that names what, and isql extracts the database as it was
// to the byte.
void TestInterBase::RebuildRefuses()
{
    QFETCH(QString, table);
    QFETCH(QString, change);
    QFETCH(QStringList, refusal);
    if (!RefusalsReady())
        return;
    std::unique_ptr<TDBConnection> connection = FRefusals->Connect();
    TQVRDataDictionary before(FRefusals->DBID());
    before.LoadModelFromXML(FRefusalsModel);
    TQVRDataDictionary wanted(FRefusals->DBID());
    wanted.LoadModelFromXML(FRefusalsModel);
    TQVREntity *rebuilt = Named<TQVREntity>(wanted, table);
    QVERIFY(rebuilt);
    ChangeTable(rebuilt, change);
    QStringList errors;
    QStringList messages;
    QVERIFY(!Rebuild(*connection, before, wanted, rebuilt, table, errors, messages));
    const QString last = errors.value(errors.size() - 1);
    QVERIFY2(last.startsWith(QStringLiteral("Rebuilding table \"%1\" stopped: ").arg(table))
                 && last.endsWith(QStringLiteral("The table is unchanged.")),
             qPrintable(last));
    for (const QString &part : std::as_const(refusal))
        QVERIFY2(last.contains(part), qPrintable(last));
    QVERIFY2(messages.filter(QStringLiteral("SQL executed")).isEmpty(), qPrintable(messages.join(u'\n')));
    QCOMPARE(Dump(FRefusals->Server(), *connection).split(u'\n'), FRefusalsDump.split(u'\n'));
}

namespace {

// The table STOCK of Rows rows, made by isql; what isql said when it failed.
QString MakeStock(const TTestServer &Server, int Rows)
{
    return RunIsqlText(Server, QStringLiteral("CREATE TABLE STOCK (ID INTEGER NOT NULL PRIMARY KEY, NOTE VARCHAR(20), QTY INTEGER);\n"
                                              "COMMIT;\nSET TERM ^ ;\nEXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= %1) "
                                              "DO BEGIN INSERT INTO STOCK VALUES (:I, 'row', :I); I = I + 1; END END^\n"
                                              "SET TERM ; ^\nCOMMIT;\n")
                                   .arg(Rows));
}

// The server's id of the connection's attachment.
QString AttachmentId(TDBConnection &Connection)
{
    std::unique_ptr<TDBQuery> query = Connection.CreateQuery();
    query->GetSQL().append(QStringLiteral("SELECT CURRENT_CONNECTION FROM RDB$DATABASE"));
    query->Open();
    return query->GetFieldAsString(0);
}

// isql's script that asks Probe (a count, which may name the attachment as %1) in a transaction
// of its own each time, until it finds something or 60 seconds have passed, then ends the
// attachment of that id from the server's side, and says "ENDED 1" when it did.
QString EndAttachmentScript(const QString &Attachment, const QString &Probe)
{
    QString probe = Probe.contains(QLatin1String("%1")) ? Probe.arg(Attachment) : Probe;
    return QStringLiteral("SET TERM ^ ;\nEXECUTE BLOCK RETURNS (ENDED INTEGER) AS DECLARE FOUND INTEGER = 0; "
                          "DECLARE UNTIL_TIME TIMESTAMP; BEGIN UNTIL_TIME = DATEADD(60 SECOND TO CAST('NOW' AS TIMESTAMP)); "
                          "WHILE (FOUND = 0 AND CAST('NOW' AS TIMESTAMP) < UNTIL_TIME) DO EXECUTE STATEMENT '%1' WITH "
                          "AUTONOMOUS TRANSACTION INTO :FOUND; ENDED = 0; IF (FOUND > 0) THEN BEGIN EXECUTE STATEMENT "
                          "'DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = %2' WITH AUTONOMOUS TRANSACTION; ENDED = 1; "
                          "END SUSPEND; END^\nSET TERM ; ^\n")
        .arg(probe.replace(u'\'', QStringLiteral("''")), Attachment);
}

} // namespace

void TestInterBase::RebuildLosesItsConnection_data()
{
    QTest::addColumn<int>("rows");
    // Whether another connection writes to the table and keeps its transaction open, so that
    // the rebuild waits for it with its copy made.
    QTest::addColumn<bool>("held");
    // What the server is asked until it finds the moment to end the rebuild's attachment.
    QTest::addColumn<QString>("probe");
    QTest::newRow("while it waits for the table, its copy made")
        << 2 << true << QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'STOCK_NEW'");
    // The block that fills the copy is the one statement that reserves the table.
    QTest::newRow("while its transaction runs")
        << 100000 << false
        << QStringLiteral("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID = %1 AND MON$STATE = 1 AND "
                          "MON$SQL_TEXT CONTAINING 'LOCK_TIMEOUT'");
}

// The server ends the rebuild's connection on the way: on a new connection the rebuild finds
// what the server holds and says so, and leaves no table behind that the user did not have. The
// connection is ended from the server's side by its own attachment's id alone.
void TestInterBase::RebuildLosesItsConnection()
{
    QFETCH(int, rows);
    QFETCH(bool, held);
    QFETCH(QString, probe);
    FRESH_DATABASE(database, "interbase");
    const QString made = MakeStock(database.Server(), rows);
    QVERIFY2(made.isEmpty(), qPrintable(made));
    std::unique_ptr<TDBConnection> connection = database.Connect();
    TQVRDataDictionary before(database.DBID());
    QCOMPARE(ReadInto(database, before)->ErrorCount, 0);
    TQVRDataDictionary wanted(database.DBID());
    wanted.LoadModelFromXML(before.SaveModelToXML());
    TQVREntity *table = Named<TQVREntity>(wanted, QStringLiteral("STOCK"));
    ChangeTable(table, QString());
    const QString dumped = Dump(database.Server(), *connection);
    std::unique_ptr<TDBConnection> other = database.Connect();
    if (held) {
        other->StartTransaction();
        other->ExecSQL(QStringLiteral("UPDATE STOCK SET NOTE = 'held' WHERE ID = 1"));
    }
    QTemporaryDir folder;
    const QString attachment = AttachmentId(*connection);
    std::unique_ptr<QProcess> ender =
        StartIsql(database.Server(), folder, QStringLiteral("end.sql"), EndAttachmentScript(attachment, probe));
    QVERIFY(ender && ender->waitForStarted());
    connection->Restructure->RebuildLockWait = 20;
    QStringList errors;
    QStringList messages;
    const bool done = Rebuild(*connection, before, wanted, table, QStringLiteral("STOCK"), errors, messages);
    QVERIFY(ender->waitForFinished(90000));
    const QString ended = QString::fromLocal8Bit(ender->readAll());
    if (held)
        other->Rollback();
    QVERIFY2(ended.contains(QRegularExpression(QStringLiteral("ENDED\\s+=*\\s+1\\b"))), qPrintable(ended));
    const QString last = errors.value(errors.size() - 1);
    if (done) {
        // The server had the rebuild committed as the connection went: the table is rebuilt.
        QVERIFY2(!held && messages.join(u'\n').contains(QLatin1String("lost as the rebuild was being committed")),
                 qPrintable(messages.join(u'\n')));
        QCOMPARE(Dump(database.Server(), *other).split(u'\n'), RebuiltStockDump(dumped, QStringLiteral("STOCK_NEW")).split(u'\n'));
        QCOMPARE(other->GetRecordCount(QStringLiteral("STOCK_NEW")), rows);
        return;
    }
    QCOMPARE(Dump(database.Server(), *other).split(u'\n'), dumped.split(u'\n'));
    QCOMPARE(other->GetRecordCount(QStringLiteral("STOCK")), rows);
    QVERIFY2(last.contains(QLatin1String("stopped: the connection to the server was lost on the way: "))
                 && last.endsWith(QLatin1String(" A new connection shows that the server took the rebuild back: the table keeps its rows.")),
             qPrintable(last));
}

// Two rebuilds of the same table at once, each on a connection of its own as two runs of the
// program have them, one as STOCK_NEW, the other as STOCK_WIDE, each with its copy made before
// another connection's transaction lets go of the table: one of them rebuilds it, and the other
// says that the table is gone and leaves nothing behind. While they wait, each copy says in its
// comment what it is.
void TestInterBase::TwoRebuildsOfOneTable()
{
    FRESH_DATABASE(database, "interbase");
    const QString made = MakeStock(database.Server(), 1000);
    QVERIFY2(made.isEmpty(), qPrintable(made));
    std::unique_ptr<TDBConnection> connection = database.Connect();
    TQVRDataDictionary before(database.DBID());
    QCOMPARE(ReadInto(database, before)->ErrorCount, 0);
    const QString dumped = Dump(database.Server(), *connection);
    std::unique_ptr<TDBConnection> holder = database.Connect();
    holder->StartTransaction();
    holder->ExecSQL(QStringLiteral("UPDATE STOCK SET NOTE = 'held' WHERE ID = 1"));

    struct TRun
    {
        TRun(const QString &TableName, const QString &DBID) : Name(TableName), Old(DBID), New(DBID) {}
        QString Name;
        TQVRDataDictionary Old;
        TQVRDataDictionary New;
        bool Done = false;
        QStringList Errors;
        QString Failure;
    };
    TRun runs[] = {{QStringLiteral("STOCK_NEW"), database.DBID()}, {QStringLiteral("STOCK_WIDE"), database.DBID()}};
    // The comments of the copies there are, by their names.
    const auto copyComments = [&connection] {
        std::unique_ptr<TDBQuery> query = connection->CreateQuery();
        query->GetSQL().append(QStringLiteral("SELECT RDB$DESCRIPTION FROM RDB$RELATIONS WHERE RDB$RELATION_NAME IN ('STOCK_NEW', "
                                              "'STOCK_WIDE') ORDER BY RDB$RELATION_NAME"));
        query->Open();
        QStringList comments;
        for (; !query->Eof(); query->Next())
            comments.append(query->GetFieldAsString(0));
        return comments;
    };
    // The second run begins once the first has made its copy (the server would refuse one of two
    // tables made at the same moment), and the table is let go once both copies are there.
    std::vector<std::jthread> threads;
    QStringList comments;
    for (TRun &run : runs) {
        run.Old.LoadModelFromXML(before.SaveModelToXML());
        run.New.LoadModelFromXML(before.SaveModelToXML());
        TQVREntity *table = Named<TQVREntity>(run.New, QStringLiteral("STOCK"));
        ChangeTable(table, QString());
        table->SetName(run.Name);
        // Each run has a connection of its own, made and used in its thread alone.
        threads.emplace_back([&database, &run, table] {
            try {
                std::unique_ptr<TDBConnection> own = database.Connect();
                own->Restructure->RebuildLockWait = 20;
                QStringList messages;
                run.Done = Rebuild(*own, run.Old, run.New, table, QStringLiteral("STOCK"), run.Errors, messages);
            } catch (const std::exception &E) {
                run.Failure = ExceptionText(E);
            }
        });
        QElapsedTimer waited;
        waited.start();
        for (comments = copyComments(); comments.size() < qsizetype(threads.size()) && waited.elapsed() < 30000;
             comments = copyComments())
            QThread::msleep(20);
    }
    holder->Rollback();
    for (std::jthread &thread : threads)
        thread.join();
    for (const TRun &run : runs)
        QVERIFY2(run.Failure.isEmpty(), qPrintable(run.Failure));
    QVERIFY2(runs[0].Done != runs[1].Done, qPrintable(runs[0].Errors.join(u'\n') + u'\n' + runs[1].Errors.join(u'\n')));
    const TRun &winner = runs[0].Done ? runs[0] : runs[1];
    const TRun &loser = runs[0].Done ? runs[1] : runs[0];
    QCOMPARE(Dump(database.Server(), *connection).split(u'\n'), RebuiltStockDump(dumped, winner.Name).split(u'\n'));
    QCOMPARE(connection->GetRecordCount(winner.Name), 1000);
    const QString last = loser.Errors.value(loser.Errors.size() - 1);
    QVERIFY2(last.contains(QLatin1String("another client dropped table \"STOCK\", or rebuilt it under another name, after the "
                                         "rebuild read it. Table \"STOCK\" is no longer there. Nothing of this rebuild is left.")),
             qPrintable(last));
    QCOMPARE(comments.size(), 2);
    for (const QString &comment : std::as_const(comments))
        QVERIFY2(comment.startsWith(QLatin1String("Empty copy made by a table rebuild (")), qPrintable(comment));
    QVERIFY2(comments.at(0) != comments.at(1), qPrintable(comments.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestInterBase)
#include "tst_interbase.moc"
