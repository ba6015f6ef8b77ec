// The MS Access driver: its connection strings and password retry, its catalogue reading of
// every fixture file into a model (compared with mdbtools' programs and with what the fixtures
// are known to hold) and of canned schema rowsets for what the fixtures lack, its query's
// parameters and row statements, what this platform refuses, and its restructure through a
// catalogue object of the test's own.

#include <QTemporaryDir>
#include <QTest>

#include "TestServers.h"
#include "modelsummary.h"
#include "msaccesssupport.h"
#include "zAttribute.h"
#include "zConstraint.h"
#include "zDBDriverFactory.h"
#include "zDBQuery.h"
#include "zDataDictionary.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zEntity.h"
#include "zIndex.h"
#include "zMSAccessDriver.h"
#include "zMiscUtils.h"
#include "zRecordingConnection.h"
#include "zRelationship.h"
#include "zSettingsList.h"

namespace
{

// A provider connection that notes every connection string it is opened with.
class TNotingConnection : public TMSAccessNativeConnection
{
public:
    // Owned by the test; while it is null, nothing is noted.
    QStringList *Attempts = nullptr;
    void Open() override
    {
        // Noted before the real open, so an attempt that throws is still counted; passwordRetry
        // compares these strings with the driver's open and retry strings.
        if (Attempts)
            Attempts->append(ConnectionString());
        TMSAccessNativeConnection::Open();
    }
};

// A provider connection that opens nothing and answers with the test's rowsets and table fields.
class TCannedConnection : public TMSAccessNativeConnection
{
public:
    // Rowsets keyed by int(TMSAccessSchema); a schema with no entry answers with a rowset that has
    // no columns and no rows.
    QHash<int, TMSAccessRowset> Rowsets;
    // Field definitions keyed by table name, with exact case; a table that is not listed gets an
    // empty list.
    QHash<QString, QList<TNativeFieldDef>> Fields;
    // Schemas whose rowset throws instead of answering; tests change this after the driver owns
    // the connection, through a reference kept beforehand.
    QList<int> Failing;

    // Only the flag changes, so Connected() follows Open() and Close() without any file behind
    // them.
    void Open() override { FOpen = true; }
    void Close() override { FOpen = false; }
    bool Connected() const override { return FOpen; }
    QList<TNativeFieldDef> TableFields(const QString &TableName) override { return Fields.value(TableName); }

protected:
    // Answers the way a provider's schema rowset does: it keeps the canned rows whose restricted
    // columns all equal the restriction values, ignoring case, and keeps every column. For
    // example, the restriction TABLE_NAME = "ORDERS" keeps the rows of "Orders".
    TMSAccessRowset SchemaRowset(TMSAccessSchema Schema, const TMSAccessRestrictions &Restrictions) override
    {
        if (Failing.contains(int(Schema)))
            throw EQVRException(QStringLiteral("The rowset cannot be opened."));
        const TMSAccessRowset all = Rowsets.value(int(Schema));
        TMSAccessRowset result;
        result.Columns = all.Columns;
        for (const QVariantList &row : all.Rows) {
            bool keep = true;
            // Every restriction is checked, and a single mismatch drops the row.
            for (const auto &restriction : Restrictions)
                if (row.at(all.ColumnIndex(restriction.first)).toString().compare(restriction.second, Qt::CaseInsensitive) != 0)
                    keep = false;
            if (keep)
                result.Rows.append(row);
        }
        return result;
    }

private:
    bool FOpen = false;
};

// Builds a rowset whose rows hold their values in the order of Columns.
TMSAccessRowset Rowset(const QStringList &Columns, const QList<QVariantList> &Rows)
{
    TMSAccessRowset rowset;
    rowset.Columns = Columns;
    rowset.Rows = Rows;
    return rowset;
}

// A catalogue object that notes every operation.
class TNotingCatalog : public TMSAccessCatalog
{
public:
    // Calls is the caller's list and must outlive the catalogue; with Fail set, every operation
    // throws after it has been noted.
    explicit TNotingCatalog(QStringList &Calls, bool Fail = false) : FCalls(Calls), FFail(Fail) {}
    void Create(const QString &ConnectionString) override { Note(QStringLiteral("Create ") + ConnectionString); }
    // The first argument is not noted; the line reads "RenameTable <old> <new>".
    void RenameTable(const QString &, const QString &TableName, const QString &NewName) override
    {
        Note(QStringLiteral("RenameTable %1 %2").arg(TableName, NewName));
    }
    // Noted as "Table.Column Property=Value"; a null value prints as nothing, which gives expected
    // lines such as "T.added Description=".
    void SetColumnProperty(const QString &, const QString &TableName, const QString &ColumnName, const QString &Property,
                           const QVariant &Value) override
    {
        Note(QStringLiteral("%1.%2 %3=%4").arg(TableName, ColumnName, Property, Value.toString()));
    }

private:
    // The call is noted before the throw, so a failing catalogue still shows which operation it
    // refused, as rebuildThroughCatalogue checks through calls.first().
    void Note(const QString &Call)
    {
        FCalls.append(Call);
        if (FFail)
            throw EQVRException(QStringLiteral("The catalogue failed."));
    }
    QStringList &FCalls;
    bool FFail;
};

// The parameter names as the drivers read them; parameterKeysIgnoreCase shows that their letter
// case does not matter.
void SetParams(TDBConnection &Connection, const QString &File, const QString &User, const QString &Password)
{
    Connection.Params->SetValue(QStringLiteral("DatabaseFile"), File);
    Connection.Params->SetValue(QStringLiteral("UserName"), User);
    Connection.Params->SetValue(QStringLiteral("PassWord"), Password);
}

// One line per model object: tables with their comments, columns with type, length, not null,
// default, check and comment, primary keys, indexes and relationships.
QStringList Summary(const TQVRDataDictionary &Model)
{
    QStringList lines;
    TQVRNamedObjectsList entities;
    Model.GetEntities(entities);
    for (TQVRNamedObject *object : entities) {
        const auto *entity = static_cast<const TQVREntity *>(object);
        // The table's comment follows " -- " only when it has one, e.g. "table Orders -- What was
        // sold".
        lines.append(QStringLiteral("table %1%2").arg(entity->GetName(), entity->Comment.isEmpty() ? QString() : " -- " + entity->Comment));
        for (int i = 0; i < entity->Attributes->Count(); ++i) {
            const TQVRAttribute *a = entity->GetAttribute(i);
            // Length and precision are always shown, zeros included, e.g. "column Orders.Price
            // DECIMAL(0,2)".
            QString line = QStringLiteral("column %1.%2 %3(%4,%5)").arg(entity->GetName(), a->GetName(), a->DataType->DataType,
                                                                      a->DataType->Length)
                               .arg(a->DataType->Precision);
            if (a->IsNotNull())
                line += QStringLiteral(" not null");
            if (!a->GetDefaultValue().isEmpty())
                line += QStringLiteral(" default ") + a->GetDefaultValue();
            // A column check shows its name template and then its value, e.g. "check
            // [ORDERS].[qty].validationrule >0".
            if (!a->CheckConstraint->Value.isEmpty())
                line += QStringLiteral(" check ") + a->CheckConstraint->NameTemplate + u' ' + a->CheckConstraint->Value;
            if (!a->Comment.isEmpty())
                line += QStringLiteral(" -- ") + a->Comment;
            lines.append(line);
        }
        // A key line is written only for a key that has columns. Its names are joined by ", ",
        // e.g. "(OrderId, LineNo)", while index columns below are joined by a bare comma.
        if (entity->PKConstraint->AttributeIDs.Count() > 0)
            lines.append(QStringLiteral("pk %1 %2 (%3)").arg(entity->GetName(), entity->PKConstraint->NameTemplate,
                                                            entity->PKConstraint->GetAttributeIDs().GetAttributeNamesText()));
        for (TQVRNamedObject *indexObject : *entity->Indexes) {
            const auto *index = static_cast<const TQVRIndex *>(indexObject);
            QStringList columns;
            for (int c = 0; c < index->Columns->Count(); ++c)
                columns.append(index->Column(c)->GetName());
            // A set index type follows the index name, e.g. "index Orders.ByCode UNIQUE
            // (Code,Qty)".
            lines.append(QStringLiteral("index %1.%2%3 (%4)").arg(entity->GetName(), index->NameTemplate,
                                                                  index->IndexType.isEmpty() ? QString() : u' ' + index->IndexType,
                                                                  columns.join(u',')));
        }
    }
    TQVRNamedObjectsList relationships;
    Model.GetRelationships(relationships);
    // Relationship lines come after every table, in the form RelationshipLine gives, e.g. "fk
    // OrdersLines Orders(Id,Qty)->Lines(OrderId,LineNo) u2 d0".
    for (TQVRNamedObject *object : relationships)
        lines.append(RelationshipLine(static_cast<const TQVRRelationship *>(object)));
    return lines;
}

// A table of an old model and its counterpart in a new one (the same IDs), each with the
// column "id"; the new one under the name given.
struct TTwoModels
{
    // Old and New are declared first, so they are built before the body runs. The new table and
    // its id column then take the old ones' IDs, which makes the pair one table under two names;
    // restructure() expects this pair to be renamed from Old to Renamed.
    TTwoModels(const QString &DBID, const QString &OldName, const QString &NewName) : Old(DBID), New(DBID)
    {
        OldTable = TModelFixture::AddEntity(Old, OldName);
        const TQVRAttribute *oldId = TModelFixture::AddColumn(OldTable, QStringLiteral("id"), QStringLiteral("INTEGER"));
        NewTable = TModelFixture::AddEntity(New, NewName);
        NewTable->ID = OldTable->ID;
        Id = TModelFixture::AddColumn(NewTable, QStringLiteral("id"), QStringLiteral("INTEGER"));
        Id->ID = oldId->ID;
    }
    // The restructure keeps pointers to these models, so this object must outlive their use.
    void Bind(TDBRestructure &Restructure)
    {
        Restructure.OldModel = &Old;
        Restructure.NewModel = &New;
    }

    TQVRDataDictionary Old;
    TQVRDataDictionary New;
    // These point into Old and New and live only as long as those do.
    TQVREntity *OldTable = nullptr;
    TQVREntity *NewTable = nullptr;
    TQVRAttribute *Id = nullptr;
};

} // namespace

class TestMSAccess : public QObject
{
    Q_OBJECT

private:
    // Holds the fixture copies and the files the tests write; it is removed along with the test
    // object.
    QTemporaryDir FFolder;
    // Every driver log line, stored as "<level number> <message>"; the tests filter on that
    // leading number, so both this format and the clearing in init matter.
    QStringList FLog;

    // The driver the factory makes for the id, its log kept in FLog.
    std::unique_ptr<TMSAccessConnection> MakeDriver(const QString &DriverId)
    {
        // The static_cast assumes that the factory's connection for an msaccess id is a
        // TMSAccessConnection; ownership passes from one unique_ptr to the other.
        std::unique_ptr<TDBConnection> connection = CreateDBConnection(DriverId);
        std::unique_ptr<TMSAccessConnection> driver(static_cast<TMSAccessConnection *>(connection.release()));
        // The handler captures this, so the driver must not outlive the test object; every driver
        // here is local to a single test.
        driver->OnLog = [this](TQVRLogger *, TProblemSeverity Level, TQVRNamedObject *, const QString &Message) {
            FLog.append(QStringLiteral("%1 %2").arg(int(Level)).arg(Message));
        };
        return driver;
    }

    // The driver over a provider connection of the test's own.
    template <class Driver = TMSAccessConnection2000>
    std::unique_ptr<Driver> DriverOver(std::unique_ptr<TNativeConnection> Native)
    {
        // CreateOver takes over the provider connection, so a test that steers it afterwards keeps
        // a reference first, as cannedCatalogue and restructure do.
        std::unique_ptr<Driver> driver = TNativeDriverConnection::CreateOver<Driver>(std::move(Native));
        driver->OnLog = [this](TQVRLogger *, TProblemSeverity Level, TQVRNamedObject *, const QString &Message) {
            FLog.append(QStringLiteral("%1 %2").arg(int(Level)).arg(Message));
        };
        return driver;
    }

    // A copy of a fixture in the test's folder, with a database password when one is given.
    QString FixtureCopy(const QString &File, const QString &Password = QString())
    {
        // The password is written into the copy's bytes. The prefix keeps a locked copy from
        // overwriting a plain copy of the same fixture, e.g. "locked-testV1997.mdb" next to
        // "plain-testV1997.mdb".
        QByteArray bytes = MSAccessFixtureBytes(File);
        if (!Password.isEmpty())
            bytes = StoreMSAccessPassword(bytes, Password);
        const QString path = FFolder.filePath((Password.isEmpty() ? QStringLiteral("plain-") : QStringLiteral("locked-")) + File);
        WriteBytes(path, bytes);
        return path;
    }

    // Reads the whole file into a model of the driver's definition, every user table selected.
    std::unique_ptr<TQVRDataDictionary> ReadModel(TMSAccessConnection &Driver)
    {
        // The order matters: the names need an open connection, and RevEngDatabase reads only the
        // tables in SelectedObjects, which GetTableNames appends to.
        Driver.Connect();
        Driver.GetTableNames(Driver.SelectedObjects, true);
        // The model takes the driver's DBID, so its types come from that driver's definition.
        auto model = std::make_unique<TQVRDataDictionary>(Driver.DBID);
        Driver.RevEngDatabase(model.get());
        return model;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FFolder.isValid());
        // The application folder is the build directory from the environment plus a trailing
        // slash; cleanupTestCase sets it back to empty.
        SetAppFolder(qEnvironmentVariable("CORVANTHE_BUILD_DIR") + u'/');
    }
    void cleanupTestCase() { SetAppFolder(QString()); }
    // Runs before each test function and each data row, so FLog holds only the current run's
    // lines.
    void init() { FLog.clear(); }

    // ---- connection strings ----------------------------------------------------------------

    void connectionStrings_data()
    {
        QTest::addColumn<QString>("DriverId");
        QTest::addColumn<QString>("File");
        QTest::addColumn<QString>("User");
        QTest::addColumn<QString>("Password");
        QTest::addColumn<QString>("Open");
        QTest::addColumn<QString>("Create");
        // The rows fix each version's strings. The 97 and 2000 drivers create with Engine Type 4
        // and 5, and 2003 names no engine type. The 2007 driver uses the ACE provider, sends an
        // empty user password, passes the given one as the database password and sets Persist
        // Security Info=True.
        const QString jet = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0");
        QTest::newRow("97, admin, no password")
            << "msaccess97" << "C:\\db\\repo.mdb" << "admin" << ""
            << jet + R"(;Data Source="C:\db\repo.mdb";User ID="admin";Password="";Extended Properties="";Persist Security Info=False)"
            << jet + R"(;User ID="admin";Password="";Extended Properties="";Data Source="C:\db\repo.mdb";Jet OLEDB:Engine Type=4)";
        QTest::newRow("2000")
            << "msaccess2000" << "/data/repo.mdb" << "Admin" << "pw"
            << jet + R"(;Data Source="/data/repo.mdb";User ID="Admin";Password="pw";Extended Properties="";Persist Security Info=False)"
            << jet + R"(;User ID="Admin";Password="pw";Extended Properties="";Data Source="/data/repo.mdb";Jet OLEDB:Engine Type=5)";
        QTest::newRow("2003 ends with the file")
            << "msaccess2003" << "/data/repo.mdb" << "" << ""
            << jet + R"(;Data Source="/data/repo.mdb";User ID="";Password="";Extended Properties="";Persist Security Info=False)"
            << jet + R"(;User ID="";Password="";Extended Properties="";Data Source="/data/repo.mdb")";
        QTest::newRow("2007, the password as the database password")
            << "msaccess2007" << "/data/repo.accdb" << "admin" << "pw"
            << R"(Provider=Microsoft.ACE.OLEDB.12.0;User ID="admin";Password="";Data Source="/data/repo.accdb";Persist Security Info=True;Jet OLEDB:Database Password="pw")"
            << R"(Provider=Microsoft Office 12.0 Access Database Engine OLE DB Provider;User ID="admin";Password="pw";Extended Properties="";Data Source="/data/repo.accdb")";
        // Every value is enclosed in double quotes with its own quotes doubled, so a ';' or '='
        // inside a value cannot start a new item. The password that begins with a quote becomes
        // three quotes, then the rest of the password, then a closing quote.
        QTest::newRow("quotes and semicolons stay inside their values")
            << "msaccess2000" << "/d/a;b\"c.mdb" << "x;Password=y" << "\";Jet OLEDB:Database Password=z"
            << jet + R"(;Data Source="/d/a;b""c.mdb";User ID="x;Password=y";Password=""";Jet OLEDB:Database Password=z";Extended Properties="";Persist Security Info=False)"
            << jet + R"(;User ID="x;Password=y";Password=""";Jet OLEDB:Database Password=z";Extended Properties="";Data Source="/d/a;b""c.mdb";Jet OLEDB:Engine Type=5)";
    }

    void connectionStrings()
    {
        QFETCH(QString, DriverId);
        QFETCH(QString, File);
        QFETCH(QString, User);
        QFETCH(QString, Password);
        QFETCH(QString, Open);
        QFETCH(QString, Create);
        std::unique_ptr<TMSAccessConnection> driver = MakeDriver(DriverId);
        SetParams(*driver, File, User, Password);
        QCOMPARE(driver->GetConnectionString(), Open);
        QCOMPARE(driver->GetCreateConnectionString(), Create);
        QCOMPARE(driver->GetDescription(), File);
        // Each value comes back whole from the provider's reading of the string.
        const QList<TOleDbConnectionItem> items = ParseOleDbConnectionString(Open);
        QCOMPARE(OleDbConnectionValue(items, QStringLiteral("Data Source")), File);
        QCOMPARE(OleDbConnectionValue(items, QStringLiteral("User ID")), User);
        // For 2007, the open string carries an empty Password item and the given password as the
        // database password; the Jet rows' strings carry no database password item.
        const bool ace = DriverId == QLatin1String("msaccess2007");
        QCOMPARE(OleDbConnectionValue(items, QStringLiteral("Password")), ace ? QString("") : Password);
        QCOMPARE(OleDbConnectionValue(items, QStringLiteral("Jet OLEDB:Database Password")), ace ? Password : QString());
        QCOMPARE(items.size(), ace ? 6 : 6);
    }

    // Parameter keys are found whatever their letter case.
    void parameterKeysIgnoreCase()
    {
        std::unique_ptr<TMSAccessConnection> driver = MakeDriver(QStringLiteral("msaccess2007"));
        driver->Params->SetValue(QStringLiteral("DATABASEFILE"), QStringLiteral("/x.accdb"));
        driver->Params->SetValue(QStringLiteral("Password"), QStringLiteral("secret"));
        QVERIFY(driver->GetConnectionString().endsWith(QStringLiteral(";Jet OLEDB:Database Password=\"secret\"")));
        QCOMPARE(driver->GetDescription(), QStringLiteral("/x.accdb"));
    }

    void parseConnectionString_data()
    {
        QTest::addColumn<QString>("Text");
        QTest::addColumn<QStringList>("Items");
        QTest::addColumn<QString>("Failure");
        QTest::newRow("plain") << "a=1;b=two" << QStringList{"a=1", "b=two"} << "";
        // Blanks around names and values are trimmed, and empty items are skipped.
        QTest::newRow("blanks and empty items") << " a = 1 ;; b= two  ;" << QStringList{"a=1", "b=two"} << "";
        QTest::newRow("double quotes") << R"(a="x;y""z";b=2)" << QStringList{"a=x;y\"z", "b=2"} << "";
        // Inside single quotes, a doubled single quote stands for one, and '' is an empty value.
        QTest::newRow("single quotes") << "a='it''s; here' ; b=''" << QStringList{"a=it's; here", "b="} << "";
        // A doubled '=' stands for a literal '=' in the name, so "a==b=c" gives the name "a=b" and
        // the value "c".
        QTest::newRow("doubled equals in a name") << "a==b=c" << QStringList{"a=b=c"} << "";
        // A failure rejects the whole string, and the expected text only has to be part of the
        // message.
        QTest::newRow("quote not closed") << "a=\"x;b=1" << QStringList{} << "no closing quote";
        QTest::newRow("text after the quote") << "a=\"x\"y;b=1" << QStringList{} << "goes on after its closing quote";
        QTest::newRow("no value") << "a=1;b;c=2" << QStringList{} << "has no value";
    }

    void parseConnectionString()
    {
        QFETCH(QString, Text);
        QFETCH(QStringList, Items);
        QFETCH(QString, Failure);
        QStringList found;
        // FailureOf gives the message of whatever the lambda raised, or an empty string when
        // nothing was raised, which the comparisons here rely on.
        const QString failure = FailureOf([&] {
            for (const TOleDbConnectionItem &item : ParseOleDbConnectionString(Text))
                found.append(item.Name + u'=' + item.Value);
        });
        if (Failure.isEmpty()) {
            QCOMPARE(failure, QString());
            QCOMPARE(found, Items);
        } else {
            QVERIFY2(failure.contains(Failure), qPrintable(failure));
        }
        // Independent of the row: this is the quoting that the connection strings above use.
        QCOMPARE(QuoteOleDbValue(QStringLiteral("a\"b")), QStringLiteral("\"a\"\"b\""));
    }

    // ---- opening and the password retry -------------------------------------------------------

    void passwordRetry_data()
    {
        QTest::addColumn<QString>("DriverId");
        QTest::addColumn<QString>("File");
        QTest::addColumn<QString>("FilePassword");
        QTest::addColumn<QString>("User");
        QTest::addColumn<QString>("Password");
        QTest::addColumn<int>("Attempts");
        QTest::addColumn<QString>("Failure");
        QTest::newRow("Jet 3, no password") << "msaccess97" << "testV1997.mdb" << "" << "admin" << "" << 1 << "";
        QTest::newRow("Jet 3, database password") << "msaccess97" << "testV1997.mdb" << "secret" << "admin" << "secret" << 2 << "";
        QTest::newRow("Jet 4, database password") << "msaccess2000" << "indexTestV2000.mdb" << "Geheim 7" << "Admin" << "Geheim 7" << 2 << "";
        // Whenever the first Jet attempt fails, the retry follows, whatever the reason. A wrong
        // password, no password for a locked file or a format Jet cannot read each cost two
        // attempts before the failure.
        QTest::newRow("Jet 4, wrong password") << "msaccess2003" << "indexTestV2003.mdb" << "right" << "admin" << "wrong" << 2
                                              << "Not a valid password.";
        QTest::newRow("Jet 4, no password given") << "msaccess2000" << "indexTestV2000.mdb" << "right" << "admin" << "" << 2
                                                 << "Not a valid password.";
        // A password the file does not need, or a workgroup user other than admin, fails the first
        // attempt; the retry, which names no user, then opens the file.
        QTest::newRow("Jet 4, a password the file does not need") << "msaccess2000" << "indexTestV2000.mdb" << "" << "admin"
                                                                  << "extra" << 2 << "";
        QTest::newRow("Jet, another workgroup user") << "msaccess2000" << "indexTestV2000.mdb" << "" << "bob" << "" << 2 << "";
        // The 2007 provider gets exactly one attempt, whether it succeeds or not, and it also
        // opens the Jet 3 file.
        QTest::newRow("2007, database password") << "msaccess2007" << "testV2007.accdb" << "s3cr3t" << "admin" << "s3cr3t" << 1 << "";
        QTest::newRow("2007, wrong password, no retry") << "msaccess2007" << "testV2007.accdb" << "s3cr3t" << "admin" << "nope"
                                                        << 1 << "Not a valid password.";
        QTest::newRow("2007 file through Jet 4.0") << "msaccess2003" << "indexTestV2007.accdb" << "" << "admin" << "" << 2
                                                   << "Unrecognized database format";
        QTest::newRow("2007 provider, Jet 3 file") << "msaccess2007" << "indexTestV1997.mdb" << "" << "admin" << "" << 1 << "";
    }

    // The Jet versions open first with the password as the workgroup user's and then as the
    // database password; the 2007 version gives it as the database password once.
    void passwordRetry()
    {
        QFETCH(QString, DriverId);
        QFETCH(QString, File);
        QFETCH(QString, FilePassword);
        QFETCH(QString, User);
        QFETCH(QString, Password);
        QFETCH(int, Attempts);
        QFETCH(QString, Failure);
        const QString path = FixtureCopy(File, FilePassword);
        QStringList attempts;
        auto native = std::make_unique<TNotingConnection>();
        native->Attempts = &attempts;
        std::unique_ptr<TDBConnection> made = CreateDBConnection(DriverId);
        const QString className = made->ClassName();
        std::unique_ptr<TMSAccessConnection> driver;
        // The msaccess2000 id is served by the 2003 class here; the connection string rows show
        // both using the Jet 4.0 provider.
        if (DriverId == QLatin1String("msaccess97"))
            driver = DriverOver<TMSAccessConnection97>(std::move(native));
        else if (DriverId == QLatin1String("msaccess2007"))
            driver = DriverOver<TMSAccessConnection2007>(std::move(native));
        else
            driver = DriverOver<TMSAccessConnection2003>(std::move(native));
        SetParams(*driver, path, User, Password);
        const QString failure = FailureOf([&] { driver->Connect(); });
        QCOMPARE(attempts.size(), Attempts);
        // The first attempt is exactly the driver's open string.
        QCOMPARE(attempts.first(), driver->GetConnectionString());
        if (Attempts == 2)
            QCOMPARE(attempts.at(1), QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;Persist Security Info=False;"
                                                    "Jet OLEDB:Database Password=%2")
                                         .arg(QuoteOleDbValue(path), QuoteOleDbValue(Password)));
        // A success leaves a usable connection that lists tables and then closes. A failure leaves
        // no connection, and its message only has to start with the expected text.
        if (Failure.isEmpty()) {
            QCOMPARE(failure, QString());
            QVERIFY(driver->IsConnected());
            QStringList tables;
            driver->GetTableNames(tables, true);
            QVERIFY(!tables.isEmpty());
            driver->Disconnect();
            QVERIFY(!driver->IsConnected());
        } else {
            QVERIFY2(failure.startsWith(Failure), qPrintable(failure));
            QVERIFY(!driver->IsConnected());
        }
    }

    // The retry's string: the items from the user to the extended properties cut out as written.
    void passwordRetryString()
    {
        // The cut works on whole items, so "User ID=b" inside the quoted Data Source value
        // survives. The new password is quoted with its own quote doubled, so pw" becomes "pw""".
        QCOMPARE(TMSAccessConnection::PasswordRetryString(
                     R"(Provider=P;Data Source="a;User ID=b";User ID="u";Password="p";Extended Properties="";Persist Security Info=False)",
                     QStringLiteral("pw\"")),
                 QStringLiteral(R"(Provider=P;Data Source="a;User ID=b";Persist Security Info=False;Jet OLEDB:Database Password="pw""")"));
        // A string in the 2007 form, which already carries a database password, yields an empty
        // string, so no retry is built from it.
        QCOMPARE(TMSAccessConnection::PasswordRetryString(
                     R"(Provider=P;User ID="u";Password="";Data Source="f";Jet OLEDB:Database Password="x")", "x"),
                 QString());
    }

    void missingAndForeignFiles()
    {
        std::unique_ptr<TMSAccessConnection> driver = MakeDriver(QStringLiteral("msaccess2007"));
        const QString missing = FFolder.filePath(QStringLiteral("none.accdb"));
        SetParams(*driver, missing, QStringLiteral("admin"), QString());
        // The message names the path exactly as given.
        QCOMPARE(FailureOf([&] { driver->Connect(); }), QStringLiteral("Could not find file '%1'.").arg(missing));
        const QString text = FFolder.filePath(QStringLiteral("text.mdb"));
        // 500 copies of a 15-byte line make 7500 bytes that are not a database.
        WriteBytes(text, QByteArray("not a database\n").repeated(500));
        SetParams(*driver, text, QStringLiteral("admin"), QString());
        QCOMPARE(FailureOf([&] { driver->Connect(); }), QStringLiteral("Unrecognized database format '%1'.").arg(text));
        // Neither failure leaves the driver connected.
        QVERIFY(!driver->IsConnected());
    }

    // Writing statements, transactions and catalogue changes raise here; reading does not.
    void readOnlyOnThisPlatform()
    {
        std::unique_ptr<TMSAccessConnection> driver = MakeDriver(QStringLiteral("msaccess2000"));
        SetParams(*driver, FixtureCopy(QStringLiteral("indexTestV2000.mdb")), QStringLiteral("admin"), QString());
        driver->Connect();
        const QString notSupported = QStringLiteral("not supported on this platform");
        QVERIFY(FailureOf([&] { driver->ExecSQL(QStringLiteral("DELETE FROM [Table1]")); }).contains(notSupported));
        QVERIFY(FailureOf([&] { driver->OpenSQL(QStringLiteral("SELECT * FROM [Table1]")); }).contains(notSupported));
        QVERIFY(FailureOf([&] { driver->StartTransaction(); }).contains(notSupported));
        QVERIFY(FailureOf([&] { driver->Commit(); }).contains(notSupported));
        QVERIFY(FailureOf([&] { driver->Rollback(); }).contains(notSupported));
        QVERIFY(FailureOf([&] { driver->Restructure->CreateDatabase(); }).contains(notSupported));
        // None of the refused calls closes the connection.
        QVERIFY(driver->IsConnected());
    }

    // ---- catalogue reading of the fixture files ---------------------------------------------

    void readFixture_data()
    {
        QTest::addColumn<QString>("File");
        QTest::addColumn<QString>("DriverId");
        // The driver is chosen from the file name: ".accdb" takes msaccess2007, a name containing
        // "1997" takes msaccess97, and any other takes msaccess2000. For example,
        // "indexTestV2003.mdb" is read by msaccess2000.
        for (const QString &file : MSAccessFixtureFiles())
            QTest::newRow(qPrintable(file)) << file
                                            << (file.endsWith(QLatin1String(".accdb")) ? "msaccess2007"
                                                : file.contains(QLatin1String("1997")) ? "msaccess97"
                                                                                       : "msaccess2000");
    }

    // Tables, columns, primary keys, indexes and relationships as mdbtools' programs show them.
    void readFixture()
    {
        QFETCH(QString, File);
        QFETCH(QString, DriverId);
        // Without the external programs there is nothing to compare with, and SKIP_OR_FAIL ends
        // the row.
        if (!HaveMdbTools())
            SKIP_OR_FAIL(QStringLiteral("mdbtools' programs (Debian package mdbtools) are not installed"));
        const QString path = MSAccessFixturePath(File);
        std::unique_ptr<TMSAccessConnection> driver = MakeDriver(DriverId);
        // The DBID equals the driver id, so the model's types come from that version's definition.
        driver->SetDBID(DriverId);
        SetParams(*driver, path, QStringLiteral("admin"), QString());
        std::unique_ptr<TQVRDataDictionary> model = ReadModel(*driver);
        // No catalogue row failed during the read.
        QCOMPARE(driver->ErrorCount, 0);

        TQVRNamedObjectsList entities;
        model->GetEntities(entities);
        QStringList tables;
        for (TQVRNamedObject *entity : entities)
            tables.append(entity->GetName());
        // Tables are compared in order. The index and relationship lists below are sorted first,
        // because the two sides need not list them in the same order.
        QCOMPARE(tables, MdbUserTables(path));

        // mdb-schema's index lines, made of the model: the primary key and the indexes that do
        // not belong to relationships (mdb-schema leaves those out as well).
        QStringList indexes;
        for (TQVRNamedObject *object : entities) {
            const auto *entity = static_cast<const TQVREntity *>(object);
            for (TQVRNamedObject *indexObject : *entity->Indexes) {
                const auto *index = static_cast<const TQVRIndex *>(indexObject);
                QStringList columns;
                for (int c = 0; c < index->Columns->Count(); ++c)
                    columns.append(u'`' + index->Column(c)->GetName() + u'`');
                // Each index is written in mdb-schema's statement form: names in backquotes,
                // "UNIQUE " when the index has a type, and columns joined by ", ".
                indexes.append(QStringLiteral("ALTER TABLE `%1` ADD %2INDEX `%3` (%4);")
                                   .arg(entity->GetName(), index->IndexType.isEmpty() ? QString() : QStringLiteral("UNIQUE "),
                                        index->NameTemplate, columns.join(QStringLiteral(", "))));
            }
            QStringList key;
            for (int c = 0; c < entity->PKConstraint->AttributeIDs.Count(); ++c)
                key.append(u'`' + entity->PKConstraint->GetAttributeIDs().GetAttribute(c)->GetName() + u'`');
            // A primary key line is added only for tables that have a key.
            if (!key.isEmpty())
                indexes.append(QStringLiteral("ALTER TABLE `%1` ADD PRIMARY KEY (%2);").arg(entity->GetName(), key.join(", ")));
        }
        QStringList expectedIndexes = MdbIndexLines(path);
        indexes.sort();
        expectedIndexes.sort();
        QCOMPARE(indexes, expectedIndexes);

        // Relationships: the enforced ones of the relationships table between user tables.
        QStringList relationships;
        TQVRNamedObjectsList found;
        model->GetRelationships(found);
        for (TQVRNamedObject *object : found) {
            const auto *relationship = static_cast<const TQVRRelationship *>(object);
            relationships.append(QStringLiteral("%1|%2|%3|%4|%5")
                                     .arg(relationship->FKConstraint->NameTemplate, relationship->GetChildEntity()->GetName(),
                                          relationship->GetChildColumnNames(), relationship->GetParentEntity()->GetName(),
                                          relationship->GetParentColumnNames(false)));
        }
        QStringList expectedRelationships;
        for (const QString &row : MdbRelationshipRows(path)) {
            const QStringList fields = row.split(u'|');
            // Field 0 is compared with the key's name, fields 4 and 5 with the child table and its
            // columns, and fields 6 and 7 with the parent's. A row counts only when bit 0x2 of
            // field 1 is clear and both of its tables are among the user tables read.
            if ((fields.at(1).toLongLong() & 0x2) == 0 && tables.contains(fields.at(4)) && tables.contains(fields.at(6)))
                expectedRelationships.append(QStringList{fields.at(0), fields.at(4), fields.at(5), fields.at(6), fields.at(7)}.join(u'|'));
        }
        relationships.sort();
        expectedRelationships.sort();
        QCOMPARE(relationships, expectedRelationships);
    }

    // The models of two fixtures, whole: what the files are known to hold
    // (tests/fixtures/msaccess/README.md).
    void fixtureModels()
    {
        std::unique_ptr<TMSAccessConnection> driver = MakeDriver(QStringLiteral("msaccess97"));
        driver->SetDBID(QStringLiteral("msaccess97"));
        SetParams(*driver, MSAccessFixturePath("testV1997.mdb"), QStringLiteral("admin"), QString());
        QStringList model = Summary(*ReadModel(*driver));
        // The 89 text columns of Table2 are alike.
        model.removeIf([](const QString &Line) { return Line.contains(QRegularExpression("^column Table2\\.column([2-9]|\\d\\d)\\b")); });
        QCOMPARE(model, QStringList({
                            "table Table1",
                            "column Table1.A TEXT(50,0)",
                            "column Table1.B TEXT(100,0)",
                            "column Table1.C TINYINT(0,0) default 0",
                            "column Table1.D SMALLINT(0,0) default 0",
                            "column Table1.E INTEGER(0,0) default 0",
                            "column Table1.F FLOAT(0,0) default 0",
                            "column Table1.G DATETIME(0,0)",
                            "column Table1.H MONEY(0,0) default 0",
                            "column Table1.I BOOLEAN(0,0) not null",
                            "pk Table1 PrimaryKey (A)",
                            "index Table1.B (B)",
                            "table Table2",
                            "column Table2.column1 TEXT(50,0)",
                            "pk Table2 PrimaryKey (column1)",
                            "index Table2.column10 (column10)",
                            "index Table2.column14 (column14)",
                            "index Table2.column75 (column75)",
                            "index Table2.id (column1)",
                            "table Table3",
                            "column Table3.a COUNTER(0,0)",
                            "column Table3.b TEXT(50,0)",
                            "pk Table3 PrimaryKey (a)",
                            "index Table3.id (a)",
                            "table Table4",
                            "column Table4.name TEXT(50,0)",
                            "column Table4.data UNIQUEIDENTIFIER(0,0) default GenGUID()",
                            "pk Table4 PrimaryKey (data)",
                        }));

        // The assignment destroys the 97 driver. FLog keeps the lines of both reads, hence the
        // sums below: the first term is for testV1997.mdb and the second for indexTestV2010.accdb.
        driver = MakeDriver(QStringLiteral("msaccess2007"));
        driver->SetDBID(QStringLiteral("msaccess2007"));
        SetParams(*driver, MSAccessFixturePath("indexTestV2010.accdb"), QStringLiteral("admin"), QString());
        QCOMPARE(Summary(*ReadModel(*driver)), QStringList({
                                                   "table Table1",
                                                   "column Table1.id INTEGER(0,0) default 0",
                                                   "column Table1.otherfk1 INTEGER(0,0) default 0",
                                                   "column Table1.otherfk2 INTEGER(0,0) default 0",
                                                   "column Table1.data TEXT(50,0)",
                                                   "column Table1.otherfk3 INTEGER(0,0) default 0",
                                                   "pk Table1 PrimaryKey (id)",
                                                   "index Table1.id (id)",
                                                   "table Table2",
                                                   "column Table2.id INTEGER(0,0) default 0",
                                                   "column Table2.data TEXT(50,0)",
                                                   "pk Table2 PrimaryKey (id)",
                                                   "index Table2.id (id)",
                                                   "table Table3",
                                                   "column Table3.id INTEGER(0,0) default 0",
                                                   "column Table3.data TEXT(50,0)",
                                                   "pk Table3 PrimaryKey (id)",
                                                   "index Table3.id (id)",
                                                   "fk Table2Table1 Table2(id)->Table1(otherfk1) u0 d2",
                                                   "fk Table3Table1 Table3(id)->Table1(otherfk2) u2 d0",
                                               }));
        // Every object added was announced, and nothing failed.
        QCOMPARE(FLog.filter(QRegularExpression("^[23] ")), QStringList());
        // The sums match the summaries above, one announcement per object: 4 + 3 tables, 9 + 5
        // columns in the two Table1s, and 6 + 3 indexes. Table4's key, which has no index line, is
        // announced once.
        QCOMPARE(FLog.filter(QStringLiteral("4 Adding table")).size(), 4 + 3);
        QCOMPARE(FLog.filter(QStringLiteral("4 Adding column \"Table1.")).size(), 9 + 5);
        QCOMPARE(FLog.filter(QStringLiteral("4 Adding index")).size(), 6 + 3);
        QCOMPARE(FLog.filter(QStringLiteral("4 Adding primary key constraint \"Table4.PrimaryKey\".")).size(), 1);
    }

    // A table not selected is not read at all, not even its indexes.
    void onlySelectedTables()
    {
        std::unique_ptr<TMSAccessConnection> driver = MakeDriver(QStringLiteral("msaccess2000"));
        driver->SetDBID(QStringLiteral("msaccess2000"));
        SetParams(*driver, MSAccessFixturePath("indexTestV2000.mdb"), QStringLiteral("admin"), QString());
        driver->Connect();
        QStringList tables;
        // On an empty list, the three tables come back in this order.
        driver->GetTableNames(tables, false);
        QCOMPARE(tables, QStringList({"Table1", "Table2", "Table3"}));
        // A list that holds names already is added to, as every driver's name lists are.
        QStringList kept{"kept"};
        driver->GetTableNames(kept, true);
        QCOMPARE(kept, QStringList({"kept", "Table1", "Table2", "Table3"}));
        // Names are matched ignoring case, so "table2" and "TABLE3" select Table2 and Table3.
        driver->SelectedObjects = QStringList{"table2", "TABLE3"};
        TQVRDataDictionary model(QStringLiteral("msaccess2000"));
        driver->RevEngDatabase(&model);
        const QStringList summary = Summary(model);
        QVERIFY(!summary.join(u'\n').contains(QStringLiteral("Table1")));
        QCOMPARE(summary.filter(QStringLiteral("table ")), QStringList({"table Table2", "table Table3"}));
        // No relationship line appears while Table1 is left unread.
        QCOMPARE(summary.filter(QStringLiteral("fk ")), QStringList());
    }

    // ---- catalogue reading of canned rowsets -------------------------------------------------

    void cannedCatalogue()
    {
        // The reference stays valid after the driver takes over the connection, because the driver
        // then owns this same object.
        auto native = std::make_unique<TCannedConnection>();
        TCannedConnection &canned = *native;
        const QStringList tableColumns{"TABLE_NAME", "TABLE_TYPE", "DESCRIPTION"};
        // Only rows typed TABLE count as user tables: the system table, the view and the link are
        // left out, as the GetTableNames result below shows. Skipped is a table but is never
        // selected.
        canned.Rowsets[int(TMSAccessSchema::Tables)] =
            Rowset(tableColumns, {{"Orders", "TABLE", "What was sold"}, {"Lines", "TABLE", QVariant()},
                                  {"Skipped", "TABLE", QVariant()}, {"MSysObjects", "SYSTEM TABLE", QVariant()},
                                  {"Names", "VIEW", QVariant()}, {"Linked", "LINK", QVariant()}});
        const QStringList columnColumns{"TABLE_NAME", "COLUMN_NAME", "ORDINAL_POSITION", "DATA_TYPE", "CHARACTER_MAXIMUM_LENGTH",
                                        "NUMERIC_SCALE", "IS_NULLABLE", "COLUMN_HASDEFAULT", "COLUMN_DEFAULT", "DESCRIPTION",
                                        "COLUMN_FLAGS"};
        // Listed out of order, as the providers list them by name.
        canned.Rowsets[int(TMSAccessSchema::Columns)] = Rowset(
            columnColumns,
            {{"Orders", "Qty", 3, 3, QVariant(), QVariant(), false, true, "1", "How many", 120},
             {"Orders", "Id", 1, 3, QVariant(), QVariant(), false, false, "ignored", QVariant(), 120},
             {"Orders", "Note", 2, 130, 0, QVariant(), true, false, QVariant(), QVariant(), 232},
             {"Orders", "Price", 4, 131, QVariant(), 2, true, false, QVariant(), QVariant(), 120},
             {"Orders", "Code", 5, 130, 12, QVariant(), true, false, QVariant(), QVariant(), 104},
             {"Orders", "Odd", 6, 999, QVariant(), QVariant(), true, false, QVariant(), QVariant(), 120},
             {"Orders", "Bad", 7, "many", QVariant(), QVariant(), true, false, QVariant(), QVariant(), 120},
             {"Lines", "OrderId", 1, 3, QVariant(), QVariant(), true, false, QVariant(), QVariant(), 120},
             {"Lines", "LineNo", 2, 2, QVariant(), QVariant(), true, false, QVariant(), QVariant(), 120},
             {"Lines", "Flag", 3, 11, QVariant(), QVariant(), false, false, QVariant(), QVariant(), 24}});
        // The field lists are what tell Id from Qty: they share a DATA_TYPE, yet Id is expected as
        // COUNTER and Qty as INTEGER. LineNo has no entry and is still expected as SMALLINT.
        canned.Fields["Orders"] = {{"Id", ftAutoInc}, {"Qty", ftInteger}};
        canned.Fields["Lines"] = {{"OrderId", ftInteger}};
        // Constraint names are matched to columns ignoring case, so "[ORDERS].[qty]" lands on
        // Orders.Qty, and the name is kept as written. The table-level rule gets no line, since
        // the summary shows column checks only.
        canned.Rowsets[int(TMSAccessSchema::CheckConstraints)] =
            Rowset({"CONSTRAINT_NAME", "CHECK_CLAUSE"}, {{"[ORDERS].[qty].validationrule", ">0"},
                                                         {"[Orders].ValidationRule", "[Qty]<[Id]"},
                                                         {"[Lines].[Flag].ValidationRule", "True"}});
        const QStringList indexColumns{"TABLE_NAME", "INDEX_NAME", "PRIMARY_KEY", "UNIQUE", "COLUMN_NAME"};
        // The two ByCode rows make one index with Code then Qty, listed as UNIQUE, and the two PK
        // rows make one key of two columns. OrdersLINES, WrongCase and Skipped's NotRead add no
        // index line to the summary.
        canned.Rowsets[int(TMSAccessSchema::Indexes)] =
            Rowset(indexColumns, {{"Orders", "PrimaryKey", true, true, "Id"},
                                  {"Orders", "ByCode", false, true, "Code"},
                                  {"Orders", "ByCode", false, false, "Qty"},
                                  {"Orders", "ByNote", false, false, "Note"},
                                  {"Lines", "PK", true, true, "OrderId"},
                                  {"Lines", "PK", true, true, "LineNo"},
                                  {"Lines", "OrdersLINES", false, false, "OrderId"},
                                  {"lines", "WrongCase", false, true, "OrderId"},
                                  {"Skipped", "NotRead", false, true, "x"}});
        const QStringList keyColumns{"FK_TABLE_NAME", "FK_COLUMN_NAME", "PK_TABLE_NAME", "PK_COLUMN_NAME", "FK_NAME",
                                     "UPDATE_RULE", "DELETE_RULE"};
        // The two OrdersLines rows join into one relationship with two column pairs. Dangling
        // names a child column that Lines lacks, FromSkipped names an unselected table, and
        // neither appears in the summary.
        canned.Rowsets[int(TMSAccessSchema::ForeignKeys)] =
            Rowset(keyColumns, {{"Lines", "OrderId", "Orders", "Id", "OrdersLines", "cascade", "SET NULL"},
                                {"Lines", "LineNo", "Orders", "Qty", "OrdersLines", "cascade", "SET NULL"},
                                {"Lines", "Gone", "Orders", "Id", "Dangling", "NO ACTION", "NO ACTION"},
                                {"Skipped", "x", "Orders", "Id", "FromSkipped", "NO ACTION", "CASCADE"}});
        std::unique_ptr<TMSAccessConnection2000> driver = DriverOver<TMSAccessConnection2000>(std::move(native));
        driver->SetDBID(QStringLiteral("msaccess2000"));
        // With this set, the failing Bad row is logged instead of raised, and the reading goes on.
        driver->ContinueOnError = true;
        QStringList tables;
        driver->GetTableNames(tables, true);
        // The table list keeps rowset order and is not sorted.
        QCOMPARE(tables, QStringList({"Orders", "Lines", "Skipped"}));
        driver->SelectedObjects = QStringList{"ORDERS", "lines"};
        TQVRDataDictionary model(QStringLiteral("msaccess2000"));
        driver->RevEngDatabase(&model);
        QCOMPARE(Summary(model),
                 QStringList({"table Orders -- What was sold",
                              // The row that failed keeps the new column's type, and no position.
                              "column Orders.Bad TEXT(50,0)",
                              "column Orders.Id COUNTER(0,0) not null",
                              "column Orders.Note MEMO(0,0)",
                              "column Orders.Qty INTEGER(0,0) not null default 1 check [ORDERS].[qty].validationrule >0 -- How many",
                              "column Orders.Price DECIMAL(0,2)",
                              "column Orders.Code TEXT(12,0)",
                              "column Orders.Odd UNKNOWN [999](0,0)",
                              "pk Orders PrimaryKey (Id)",
                              "index Orders.ByCode UNIQUE (Code,Qty)",
                              "index Orders.ByNote (Note)",
                              "table Lines",
                              "column Lines.OrderId INTEGER(0,0)",
                              "column Lines.LineNo SMALLINT(0,0)",
                              "column Lines.Flag BOOLEAN(0,0) not null check [Lines].[Flag].ValidationRule True",
                              "pk Lines PK (OrderId, LineNo)",
                              "fk OrdersLines Orders(Id,Qty)->Lines(OrderId,LineNo) u2 d0"}));
        // A row that fails is logged with its names and the reason, and reading goes on.
        QCOMPARE(FLog.filter(QStringLiteral("3 ")).size(), 1);
        QVERIFY2(FLog.filter(QStringLiteral("3 ")).first().startsWith(QStringLiteral("3 Error while retrieving column \"Orders.Bad\".")),
                 qPrintable(FLog.join(u'\n')));
        // The key built from two rows is announced once per row, while the two index lines of the
        // summary match two index announcements.
        QCOMPARE(FLog.filter(QStringLiteral("Adding primary key constraint \"Lines.PK\".")).size(), 2);
        QCOMPARE(FLog.filter(QStringLiteral("Adding index")).size(), 2);
    }

    void uniqueFlag_data()
    {
        QTest::addColumn<QVariant>("Unique");
        QTest::addColumn<bool>("IsUnique");
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("number 0") << QVariant(0) << false;
        QTest::newRow("number 1") << QVariant(1) << true;
        // Any non-zero number counts as unique, negative ones included; NULL counts as not unique.
        QTest::newRow("number -1") << QVariant(-1) << true;
        QTest::newRow("NULL") << QVariant() << false;
    }

    // A numeric UNIQUE column, as other providers give it, marks a unique index only when it
    // is not zero.
    void uniqueFlag()
    {
        QFETCH(QVariant, Unique);
        QFETCH(bool, IsUnique);
        auto native = std::make_unique<TCannedConnection>();
        native->Rowsets[int(TMSAccessSchema::Tables)] = Rowset({"TABLE_NAME", "TABLE_TYPE"}, {{"T", "TABLE"}});
        // These rowsets carry only a few columns; ORDINAL_POSITION and the rest are absent.
        native->Rowsets[int(TMSAccessSchema::Columns)] =
            Rowset({"TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "IS_NULLABLE"}, {{"T", "c", 3, true}});
        native->Rowsets[int(TMSAccessSchema::Indexes)] =
            Rowset({"TABLE_NAME", "INDEX_NAME", "PRIMARY_KEY", "UNIQUE", "COLUMN_NAME"}, {{"T", "ix", false, Unique, "c"}});
        std::unique_ptr<TMSAccessConnection2000> driver = DriverOver<TMSAccessConnection2000>(std::move(native));
        driver->SetDBID(QStringLiteral("msaccess2000"));
        driver->SelectedObjects = QStringList{"T"};
        TQVRDataDictionary model(QStringLiteral("msaccess2000"));
        driver->RevEngDatabase(&model);
        QCOMPARE(Summary(model).filter(QStringLiteral("index ")),
                 QStringList({IsUnique ? QStringLiteral("index T.ix UNIQUE (c)") : QStringLiteral("index T.ix (c)")}));
    }

    // Rowsets that cannot be opened: tables and foreign keys raise, the others end their step.
    void rowsetFailures()
    {
        auto native = std::make_unique<TCannedConnection>();
        TCannedConnection &canned = *native;
        canned.Rowsets[int(TMSAccessSchema::Tables)] = Rowset({"TABLE_NAME", "TABLE_TYPE"}, {{"T", "TABLE"}});
        canned.Rowsets[int(TMSAccessSchema::Columns)] =
            Rowset({"TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "IS_NULLABLE"}, {{"T", "c", 3, true}});
        // The check-constraint and index rowsets fail, while the table and column rowsets answer.
        canned.Failing = {int(TMSAccessSchema::CheckConstraints), int(TMSAccessSchema::Indexes)};
        std::unique_ptr<TMSAccessConnection2000> driver = DriverOver<TMSAccessConnection2000>(std::move(native));
        driver->SetDBID(QStringLiteral("msaccess2000"));
        driver->ContinueOnError = true;
        driver->SelectedObjects = QStringList{"T"};
        TQVRDataDictionary model(QStringLiteral("msaccess2000"));
        // With ContinueOnError on, the failures end their steps, and the table and its column are
        // still built.
        driver->RevEngTables(&model);
        QCOMPARE(Summary(model), QStringList({"table T", "column T.c INTEGER(0,0)"}));
        // The only line holding "3 " is the one about primary key constraints.
        QCOMPARE(FLog.filter(QStringLiteral("3 ")), QStringList({"3 Error while retrieving primary key constraints."}));
        // Changed through the kept reference after the driver took over the connection.
        canned.Failing = {int(TMSAccessSchema::ForeignKeys)};
        // The foreign key rowset raises even with ContinueOnError on, and so does the tables
        // rowset below.
        QVERIFY(FailureOf([&] { driver->RevEngRelationships(&model); }).contains(QStringLiteral("cannot be opened")));
        canned.Failing = {int(TMSAccessSchema::Tables)};
        QVERIFY(FailureOf([&] { driver->RevEngTables(&model); }).contains(QStringLiteral("cannot be opened")));
    }

    // ---- the query ---------------------------------------------------------------------------

    void queryParameters()
    {
        auto recording = std::make_unique<TRecordingConnection>();
        std::unique_ptr<TMSAccessConnection2000> driver = DriverOver<TMSAccessConnection2000>(std::move(recording));
        driver->SetDBID(QStringLiteral("msaccess2000"));
        std::unique_ptr<TDBQuery> query = driver->CreateQuery();
        // The driver builds a query of its own class.
        QCOMPARE(QString::fromLatin1(query->ClassType()->ClassName), QStringLiteral("TMSAccessQuery"));
        query->GetSQL().append(QStringLiteral("UPDATE [T] SET [my col] = :my_DS_col, [b] = :b WHERE [id] = :id"));
        // The parameter written :my_DS_col is found by the name "my col", and "[b]" finds b with
        // the brackets ignored, as the comparisons below show. "missing" matches no parameter, so
        // it sets nothing and raises nothing.
        query->SetParamByName(QStringLiteral("my col"), QStringLiteral("x"));
        query->SetParamByName(QStringLiteral("[b]"), 7);
        query->SetParamByName(QStringLiteral("missing"), 1);
        QCOMPARE(query->GetParamValue(query->FindParam(QStringLiteral("my col"))), QVariant(QStringLiteral("x")));
        QCOMPARE(query->GetParamValue(query->FindParam(QStringLiteral("b"))), QVariant(7));
        // Parameters are numbered from 0 in the order they appear in the text, so id is 2.
        QCOMPARE(query->GetParamName(2), QStringLiteral("id"));
        const QString blob = FFolder.filePath(QStringLiteral("blob.bin"));
        WriteBytes(blob, QByteArray("\x01\x02text", 6));
        // Despite ftMemo, the file's raw 6 bytes come back as a QByteArray, including the 0x01 and
        // 0x02.
        query->LoadParamFromFile(query->FindParam(QStringLiteral("id")), blob, ftMemo);
        QCOMPARE(query->GetParamValue(query->FindParam(QStringLiteral("id"))), QVariant(QByteArray("\x01\x02text", 6)));
        // ClearParamValues nulls every value but keeps the parameters; ClearParams then removes
        // them.
        query->ClearParamValues();
        for (int i = 0; i < query->ParamCount(); ++i)
            QVERIFY(query->GetParamValue(query->GetParam(i)).isNull());
        query->ClearParams();
        QCOMPARE(query->GetParams()->Count(), 0);
    }

    // Key columns whose value is NULL are matched by IS NULL, so that the row is found.
    void rowStatementsWithNullKeys()
    {
        TQVRDataDictionary model(QStringLiteral("msaccess2000"));
        TQVREntity *table = TModelFixture::AddEntity(model, QStringLiteral("T"));
        TQVRAttribute *key = TModelFixture::AddColumn(table, QStringLiteral("k"), QStringLiteral("INTEGER"));
        TQVRAttribute *value = TModelFixture::AddColumn(table, QStringLiteral("v"), QStringLiteral("TEXT"));
        std::unique_ptr<TMSAccessConnection> driver = MakeDriver(QStringLiteral("msaccess2000"));
        driver->SetDBID(QStringLiteral("msaccess2000"));
        std::unique_ptr<TDBQuery> query = driver->CreateQuery();
        // The last list names the key columns whose value is NULL: k is matched by IS NULL and
        // gets no parameter, while a key not in that list keeps its "= :name" test.
        QCOMPARE(query->GetUpdateSQL(table, {value}, {key}, {key}), QStringLiteral("UPDATE [T] SET [v] = :v WHERE [k] IS NULL"));
        // Both k and v are key columns here and v is null, so only k takes a parameter.
        QCOMPARE(query->GetDeleteSQL(table, {key, value}, {value}), QStringLiteral("DELETE FROM [T] WHERE [k] = :k AND [v] IS NULL"));
    }

    // ---- restructure through the catalogue object --------------------------------------------

    void restructure()
    {
        QStringList calls;
        auto recording = std::make_unique<TRecordingConnection>();
        TRecordingConnection &statements = *recording;
        // The connection is opened before the driver takes it, and the kept reference lets the
        // test read and steer the statements afterwards.
        statements.Open();
        std::unique_ptr<TMSAccessConnection97> driver = DriverOver<TMSAccessConnection97>(std::move(recording));
        driver->SetDBID(QStringLiteral("msaccess97"));
        SetParams(*driver, QStringLiteral("/d/new.mdb"), QStringLiteral("admin"), QStringLiteral("pw"));
        // Every catalogue the restructure asks for notes into calls.
        driver->CatalogFactory = [&calls] { return std::make_unique<TNotingCatalog>(calls); };
        TDBRestructure &restructure = *driver->Restructure;
        // The restructure logs into FLog just as the driver does, which feeds the failure message
        // below.
        restructure.OnLog = driver->OnLog;

        TTwoModels models(QStringLiteral("msaccess97"), QStringLiteral("Old"), QStringLiteral("Renamed"));
        TQVRDataDictionary &oldModel = models.Old;
        TQVREntity *oldTable = models.OldTable;
        TQVREntity *renamed = models.NewTable;
        models.Id->Comment = QStringLiteral("The key");
        TQVRAttribute *qty = TModelFixture::AddColumn(renamed, QStringLiteral("qty"), QStringLiteral("INTEGER"));
        TQVREntity *fresh = TModelFixture::AddEntity(models.New, QStringLiteral("Fresh"));
        TModelFixture::AddColumn(fresh, QStringLiteral("x"), QStringLiteral("TEXT"), QStringLiteral("10"));
        models.Bind(restructure);

        // The renamed table, which has gained the column qty, is reported as needing a rebuild.
        QVERIFY(restructure.TableNeedsRebuild(renamed, oldTable));
        // A table new in the new model has nothing to rename.
        QVERIFY(!restructure.RenameTable(fresh));
        QCOMPARE(calls, QStringList());
        // The rename goes through the catalogue, from the old table's name to the new one.
        QVERIFY(restructure.RenameTable(renamed));
        QCOMPARE(calls, QStringList({"RenameTable Old Renamed"}));

        // Column checks become validation rules; table checks are not made.
        calls.clear();
        qty->CheckConstraint->Value = QStringLiteral(">0");
        // A column check becomes the column's validation rule property, and the drop sets that
        // property to an empty value. Neither runs SQL, as the statement count below shows.
        // GenerationState is checked in between.
        QVERIFY(restructure.AddCheckConstraint(qty->CheckConstraint.get()));
        QCOMPARE(qty->CheckConstraint->GenerationState, quint8(2));
        QVERIFY(restructure.DropCheckConstraint(qty->CheckConstraint.get()));
        TQVRConstraint *tableCheck = renamed->AddConstraint(ctCheck, clTableConstraint);
        tableCheck->Value = QStringLiteral("qty > id");
        // A table-level check is refused both ways and reaches no catalogue.
        QVERIFY(!restructure.AddCheckConstraint(tableCheck));
        QVERIFY(!restructure.DropCheckConstraint(tableCheck));
        QCOMPARE(calls, QStringList({"Renamed.qty Jet OLEDB:Column Validation Rule=>0",
                                     "Renamed.qty Jet OLEDB:Column Validation Rule="}));
        QCOMPARE(statements.Statements.size(), 0);

        // A new table is probed until it shows, then its columns get their descriptions.
        calls.clear();
        // One CREATE TABLE runs, then one SELECT probe that succeeds, then one description per
        // column. x has no comment, so its description is empty.
        QVERIFY2(restructure.CreateTable(fresh), qPrintable(FLog.join(u'\n')));
        QStringList run;
        for (const TRecordedStatement &statement : statements.Statements)
            run.append(statement.SQL);
        QCOMPARE(run.size(), 2);
        QVERIFY(run.at(0).startsWith(QStringLiteral("CREATE TABLE [Fresh]")));
        QCOMPARE(run.at(1), QStringLiteral("SELECT * FROM [Fresh]"));
        QCOMPARE(calls, QStringList({"Fresh.x Description="}));
        // One that never shows is probed a hundred times.
        statements.Statements.clear();
        // Every probe now fails, yet CreateTable still reports success once the probes run out,
        // after one CREATE and TableProbes SELECTs.
        statements.Answer(QStringLiteral("SELECT * FROM [Fresh]"), TRecordedResult::Failing(QStringLiteral("no such table")));
        QVERIFY(restructure.CreateTable(fresh));
        QCOMPARE(statements.Statements.size(), 1 + TMSAccessRestructure::TableProbes);

        // The database file, in the 97 format.
        calls.clear();
        // The database is made by a single catalogue Create call with the 97 driver's create
        // string, which ends with Engine Type 4.
        QVERIFY(restructure.CreateDatabase());
        QCOMPARE(calls.size(), 1);
        QVERIFY(calls.first().endsWith(QStringLiteral(";Jet OLEDB:Engine Type=4")));
        QVERIFY(calls.first().startsWith(QStringLiteral("Create Provider=Microsoft.Jet.OLEDB.4.0;User ID=\"admin\";Password=\"pw\"")));

        // Every foreign key is dropped and made again.
        TQVREntity *parent = TModelFixture::AddEntity(oldModel, QStringLiteral("P"));
        TQVRAttribute *parentKey = TModelFixture::AddColumn(parent, QStringLiteral("k"), QStringLiteral("INTEGER"));
        // The relationship exists only in the old model, so there is one to drop and, since the
        // new model has none, none to add.
        TModelFixture::Relate(oldModel, parent, parentKey, oldTable, oldTable->GetAttribute(0));
        TQVRNamedObjectsList drop;
        restructure.CollectRelationshipsToDrop(drop, nullptr);
        QCOMPARE(drop.Count(), 1);
        TQVRNamedObjectsList add;
        restructure.CollectRelationshipsToAdd(add, nullptr);
        QCOMPARE(add.Count(), 0);
    }

    // A rebuild gives its copy the table's name through the catalogue and writes the
    // descriptions; when the catalogue fails, the log says where the rows are.
    void rebuildThroughCatalogue()
    {
        // One pass uses a catalogue that works and one uses a catalogue that throws on its first
        // call; each pass has its own driver and call list.
        for (const bool fail : {false, true}) {
            QStringList calls;
            auto recording = std::make_unique<TRecordingConnection>();
            TRecordingConnection &statements = *recording;
            statements.Open();
            std::unique_ptr<TMSAccessConnection2000> driver = DriverOver<TMSAccessConnection2000>(std::move(recording));
            driver->SetDBID(QStringLiteral("msaccess2000"));
            driver->CatalogFactory = [&calls, fail] { return std::make_unique<TNotingCatalog>(calls, fail); };
            // The recording connection has no file whose table the check before the rebuild could
            // read again; that check is proven on the servers that run here.
            struct TUnchecked : TMSAccessRestructure
            {
                using TMSAccessRestructure::TMSAccessRestructure;
                bool CheckRebuild(TQVREntity *, TQVREntity *, QString &) override { return true; }
            };
            // Restructure is replaced after the catalogue factory is set, and the new one is built
            // over the same driver.
            driver->Restructure = std::make_unique<TUnchecked>(driver.get());
            TDBRestructure &restructure = *driver->Restructure;
            QStringList errors;
            // Only error-level messages are kept.
            restructure.OnLog = [&errors](TQVRLogger *, TProblemSeverity Level, TQVRNamedObject *, const QString &Message) {
                if (Level == psError)
                    errors.append(Message);
            };
            // Both models use the same name, so the rebuild copies into T_TMP and then restores
            // the name. Only id exists in both, so only id is copied.
            TTwoModels models(QStringLiteral("msaccess2000"), QStringLiteral("T"), QStringLiteral("T"));
            models.Id->Comment = QStringLiteral("Key");
            TModelFixture::AddColumn(models.NewTable, QStringLiteral("added"), QStringLiteral("TEXT"), QStringLiteral("5"));
            models.Bind(restructure);
            const bool rebuilt = restructure.RebuildTable(models.NewTable, models.OldTable);
            QStringList run;
            for (const TRecordedStatement &statement : statements.Statements)
                run.append(statement.SQL);
            // At least the CREATE, the INSERT and the DROP run; the exact count is not fixed, and
            // the DROP may or may not end with a semicolon.
            QVERIFY2(run.size() >= 3, qPrintable(run.join(u'\n') + errors.join(u'\n')));
            QVERIFY(run.at(0).startsWith(QStringLiteral("CREATE TABLE [T_TMP]")));
            QVERIFY(run.at(1).startsWith(QStringLiteral("INSERT INTO [T_TMP] ([id])")));
            QVERIFY(run.contains(QStringLiteral("DROP TABLE [T];")) || run.contains(QStringLiteral("DROP TABLE [T]")));
            // The rename is the first catalogue call in both passes, and it is noted even when it
            // throws.
            QCOMPARE(calls.first(), QStringLiteral("RenameTable T_TMP T"));
            if (!fail) {
                QVERIFY(rebuilt);
                // The descriptions follow the rename: id gets its comment "Key" and added gets an
                // empty one.
                QCOMPARE(calls, QStringList({"RenameTable T_TMP T", "T.id Description=Key", "T.added Description="}));
                QCOMPARE(errors, QStringList());
            } else {
                QVERIFY(!rebuilt);
                // When the rename fails, the error says where the copied rows were left.
                QVERIFY2(errors.join(u'\n').contains(QStringLiteral("The rows are in \"T_TMP\"")), qPrintable(errors.join(u'\n')));
            }
        }
    }

    // In script mode the catalogue is left alone: its changes are described in the script.
    void scriptModeLeavesTheCatalogueAlone()
    {
        QStringList calls;
        std::unique_ptr<TMSAccessConnection2007> driver =
            DriverOver<TMSAccessConnection2007>(std::make_unique<TRecordingConnection>());
        driver->SetDBID(QStringLiteral("msaccess2007"));
        driver->CatalogFactory = [&calls] { return std::make_unique<TNotingCatalog>(calls); };
        TDBRestructure &restructure = *driver->Restructure;
        restructure.ScriptMode = true;
        TQVRDataDictionary model(QStringLiteral("msaccess2007"));
        TQVREntity *table = TModelFixture::AddEntity(model, QStringLiteral("T"));
        TModelFixture::AddColumn(table, QStringLiteral("id"), QStringLiteral("INTEGER"))->Comment = QStringLiteral("Key");
        restructure.NewModel = &model;
        QVERIFY(restructure.CreateTable(table));
        QVERIFY(restructure.CreateDatabase());
        // Neither the column description nor the database file reached a catalogue.
        QCOMPARE(calls, QStringList());
        const QString script = restructure.Script.join(u'\n');
        // The probe, the column description and the file creation all show up as script lines.
        QVERIFY2(script.contains(QStringLiteral("SELECT * FROM [T]")), qPrintable(script));
        QVERIFY2(script.contains(QStringLiteral("Description of the column [T].[id]: Key")), qPrintable(script));
        QVERIFY2(script.contains(QStringLiteral("Creating the database file")), qPrintable(script));
    }
};

QTEST_GUILESS_MAIN(TestMSAccess)
#include "tst_msaccess.moc"
