/*
 * Tests the texts that the base query class builds to insert, update and delete one row, and runs
 * those texts against real SQLite and PostgreSQL databases. TRowTable builds a model table whose
 * six columns have awkward names. Pick turns lists of column indexes into lists of those columns.
 * TPlainQuery builds texts without any connection. Texts, ParamNames and BlobFieldType check the
 * built texts, parameter names and type mapping. RowsOnServers creates a table, writes rows
 * through the built statements, reads them back and deletes them. initTestCase first requires the
 * sqlite3 definition file under the build folder.
 */
#include <QTest>
#include <QDate>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantList>

#include <QRandomGenerator>

#include "dbtestsupport.h"
#include "zAttribute.h"
#include "zDBQuery.h"
#include "zDataDictionary.h"
#include "zDatatype.h"
#include "zEntity.h"
#include "zMiscUtils.h"
#include "zQVRException.h"

namespace {

// A table of the model with awkward column names: a blank, a reserved word, letters beyond
// ASCII, an 18-digit decimal, a date and bytes.
struct TRowTable
{
    // The model owns the table and its columns, so Table and every Columns pointer stay valid only
    // while Model lives. The tests refer to columns by index: 0 "order id", 1 "select", 2 "Größe",
    // 3 "amount", 4 "born", 5 "data".
    explicit TRowTable(const QString &DBID, const QString &Name = QStringLiteral("Row Table"))
        : Model(std::make_unique<TQVRDataDictionary>(DBID))
    {
        Table = static_cast<TQVREntity *>(Model->AddObject(&TQVREntity::ClassInfo, true));
        Table->SetName(Name);
        for (const char *Column : {"order id", "select", "Größe", "amount", "born", "data"})
            Columns.append(Add(QString::fromUtf8(Column)));
    }

    // Adds a column to the table but not to Columns, so Column(I) and Columns.size() still cover
    // only the six columns made by the constructor.
    TQVRAttribute *Add(const QString &Name)
    {
        auto *A = static_cast<TQVRAttribute *>(Table->AddChild(&TQVRAttribute::ClassInfo, true));
        A->SetName(Name);
        return A;
    }
    TQVRAttribute *Column(int Index) const { return Columns.at(Index); }

    std::unique_ptr<TQVRDataDictionary> Model;
    TQVREntity *Table = nullptr;
    QList<TQVRAttribute *> Columns;
};

// The query class of the base, for the texts without a connection.
class TPlainQuery : public TDBQuery
{
public:
    // Built with a null connection; only the text-building and type methods are called on it.
    TPlainQuery() : TDBQuery(nullptr) {}
};

// Keeps the order and any repeats of Indexes. For example, {2, 0} gives "Größe" then "order id".
QList<TQVRAttribute *> Pick(const TRowTable &T, const QList<int> &Indexes)
{
    QList<TQVRAttribute *> List;
    for (int I : Indexes)
        List.append(T.Column(I));
    return List;
}

} // namespace

class TestRowStatements : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // AppFolder() is joined straight to a relative path, so the trailing slash is needed. If
        // the variable is unset, the folder becomes "/" and the check below fails.
        SetAppFolder(qEnvironmentVariable("CORVANTHE_BUILD_DIR") + u'/');
        QVERIFY(QFileInfo::exists(AppFolder() + QStringLiteral("definitions/sqlite3.def")));
    }

    void Texts_data()
    {
        QTest::addColumn<QString>("Statement");
        QTest::addColumn<QList<int>>("Values");
        QTest::addColumn<QList<int>>("Keys");
        QTest::addColumn<QList<int>>("NullKeys");
        QTest::addColumn<QString>("Expected");
        // Each blank in a column name becomes _DS_ in its parameter name, so "order id" binds as
        // :order_DS_id. Each column name is quoted in the statement.
        QTest::newRow("insert") << "insert" << QList<int>{0, 1, 2} << QList<int>{} << QList<int>{}
                                << QString::fromUtf8("INSERT INTO \"Row Table\" (\"order id\",\"select\",\"Größe\") "
                                                     "VALUES (:order_DS_id,:select,:Größe)");
        // In an update, the WHERE conditions follow the order of the key list, here "Größe" first.
        QTest::newRow("update by key list order") << "update" << QList<int>{3} << QList<int>{2, 0} << QList<int>{}
                                                  << QString::fromUtf8("UPDATE \"Row Table\" SET \"amount\" = :amount "
                                                                       "WHERE \"Größe\" = :Größe AND \"order id\" = :order_DS_id");
        // A key that is also listed as a null key becomes IS NULL and gets no parameter.
        QTest::newRow("update null key") << "update" << QList<int>{1} << QList<int>{0, 2} << QList<int>{2}
                                         << QString::fromUtf8("UPDATE \"Row Table\" SET \"select\" = :select "
                                                              "WHERE \"order id\" = :order_DS_id AND \"Größe\" IS NULL");
        // A column that is both a value and a key uses one parameter name in both places.
        QTest::newRow("update key that is a value") << "update" << QList<int>{0, 4} << QList<int>{0} << QList<int>{}
                                                    << "UPDATE \"Row Table\" SET \"order id\" = :order_DS_id,\"born\" = :born "
                                                       "WHERE \"order id\" = :order_DS_id";
        // In a delete, the conditions follow the table's column order, whatever the order of the
        // key list.
        QTest::newRow("delete by table order") << "delete" << QList<int>{} << QList<int>{2, 0} << QList<int>{}
                                               << QString::fromUtf8("DELETE FROM \"Row Table\" WHERE \"order id\" = :order_DS_id "
                                                                    "AND \"Größe\" = :Größe");
        QTest::newRow("delete null key") << "delete" << QList<int>{} << QList<int>{1, 0} << QList<int>{1}
                                         << "DELETE FROM \"Row Table\" WHERE \"order id\" = :order_DS_id AND \"select\" IS NULL";
    }

    void Texts()
    {
        QFETCH(QString, Statement);
        QFETCH(QList<int>, Values);
        QFETCH(QList<int>, Keys);
        QFETCH(QList<int>, NullKeys);
        QFETCH(QString, Expected);
        TRowTable T(QStringLiteral("sqlite3"));
        TPlainQuery Q;
        QString Text;
        if (Statement == QLatin1String("insert"))
            Text = Q.GetInsertSQL(T.Table, Pick(T, Values));
        else if (Statement == QLatin1String("update"))
            Text = Q.GetUpdateSQL(T.Table, Pick(T, Values), Pick(T, Keys), Pick(T, NullKeys));
        else
            Text = Q.GetDeleteSQL(T.Table, Pick(T, Keys), Pick(T, NullKeys));
        QCOMPARE(Text, Expected);
    }

    void ParamNames()
    {
        TRowTable T(QStringLiteral("sqlite3"));
        // The added name shows the other substitutions: "(" becomes _DHO_ and ")" becomes _DHC_,
        // next to _DS_ for each blank.
        TQVRAttribute *A = T.Add(QStringLiteral("ORDER DATE (x)"));
        TPlainQuery Q;
        // GetParamExpression returns the name with its colon; GetColumnParamName returns it
        // without.
        QCOMPARE(Q.GetParamExpression(A), QStringLiteral(":ORDER_DS_DATE_DS__DHO_x_DHC_"));
        QCOMPARE(Q.GetColumnParamName(A), QStringLiteral("ORDER_DS_DATE_DS__DHO_x_DHC_"));
    }

    void BlobFieldType_data()
    {
        QTest::addColumn<QString>("TypeName");
        QTest::addColumn<int>("Expected");
        // The mixed letter cases show the match ignores case. The "BLOBS" row below shows it needs
        // the whole word.
        for (const char *Name : {"BLOB", "longblob", "TinyBlob", "MEDIUMBLOB", "VARBINARY", "BINARY", "IMAGE", "OID", "bytea", "XML"})
            QTest::newRow(Name) << QString::fromLatin1(Name) << int(ftBlob);
        QTest::newRow("clob") << "clob" << int(ftMemo);
        QTest::newRow("NCLOB") << "NCLOB" << int(ftMemo);
        QTest::newRow("varchar") << "VARCHAR" << int(ftUnknown);
        QTest::newRow("blob prefix only") << "BLOBS" << int(ftUnknown);
    }

    void BlobFieldType()
    {
        QFETCH(QString, TypeName);
        QFETCH(int, Expected);
        TRowTable T(QStringLiteral("sqlite3"));
        // Column 5 ("data") is the column whose type is set.
        T.Column(5)->DataType->DataType = TypeName;
        TPlainQuery Q;
        QCOMPARE(int(Q.GetBlobFieldType(T.Column(5))), Expected);
    }

    void RowsOnServers_data()
    {
        QTest::addColumn<QString>("DriverId");
        QTest::addColumn<QString>("DBID");
        QTest::addColumn<QString>("Types");
        QTest::newRow("sqlite") << "sqlite" << "sqlite3" << "INTEGER|VARCHAR(40)|VARCHAR(40)|NUMERIC(18,0)|DATE|BLOB";
        QTest::newRow("postgresql") << "postgresql" << "postgresql9"
                                    << "INTEGER|VARCHAR(40)|VARCHAR(40)|NUMERIC(18,0)|DATE|BYTEA";
    }

    void RowsOnServers()
    {
        QFETCH(QString, DriverId);
        QFETCH(QString, DBID);
        QFETCH(QString, Types);
        QTemporaryDir Folder;
        MAKE_TEST_CONNECTION(DriverId, Folder.path());
        connection->Connect();
        // A random suffix keeps this table apart from any other table on a shared server.
        const QString Name = QStringLiteral("Row Table %1").arg(QRandomGenerator::global()->bounded(1000000, 9999999));
        TRowTable T(DBID, Name);
        QStringList Definitions;
        const QStringList TypeList = Types.split(QLatin1Char('|'));
        for (int I = 0; I < T.Columns.size(); ++I)
            Definitions.append(T.Column(I)->GetDMLQuotedQualifiedName() + QLatin1Char(' ') + TypeList.at(I));
        const QString Quoted = T.Table->GetDMLQuotedQualifiedName();
        connection->ExecSQL(QStringLiteral("CREATE TABLE ") + Quoted + QStringLiteral(" (") + Definitions.join(QStringLiteral(", ")) + QLatin1Char(')'));
        // The destructor drops the table even when a QCOMPARE returns early. It swallows
        // EQVRException so that no exception leaves a destructor.
        struct TDrop
        {
            TDBConnection &C;
            QString Table;
            ~TDrop()
            {
                try {
                    C.ExecSQL(QStringLiteral("DROP TABLE ") + Table);
                } catch (const EQVRException &) {
                }
            }
        } Drop{*connection, Quoted};

        // The length is explicit because the bytes begin with a NUL. They also hold a quote and
        // 0xff, and read back as hex 000127ff2278.
        const QByteArray Bytes("\x00\x01'\xff\"x", 6);
        // Row 1 puts ":not a param" inside a value to show it is bound as data, not read as a
        // parameter. Row 2 is mostly NULL. The 18-digit amounts are passed as strings.
        const QList<QVariantList> Rows = {
            {1, QStringLiteral("it's :not a param"), QString::fromUtf8("Größe \"L\""), QStringLiteral("123456789012345678"),
             QDate(1999, 12, 31), Bytes},
            {2, QVariant(), QVariant(), QStringLiteral("-999999999999999999"), QVariant(), QVariant()},
        };
        // Values[I] is bound to the parameter named after Columns[I], so the two lists must line
        // up. The call returns the driver's count of affected rows.
        const auto Execute = [&](const QString &SQL, const QVariantList &Values, const QList<TQVRAttribute *> &Columns) {
            std::unique_ptr<TDBQuery> Q = connection->CreateQuery();
            Q->GetSQL().append(SQL);
            for (int I = 0; I < Columns.size(); ++I)
                Q->SetParamByName(Columns.at(I)->GetNonQuotedSimpleName(), Values.at(I));
            Q->Execute();
            return Q->RowsAffected();
        };
        std::unique_ptr<TDBQuery> Statements = connection->CreateQuery();
        for (const QVariantList &Row : Rows)
            QCOMPARE(Execute(Statements->GetInsertSQL(T.Table, T.Columns), Row, T.Columns), 1);

        // The second row's "select" is NULL: its key condition binds nothing.
        const QList<TQVRAttribute *> Keys = {T.Column(1), T.Column(0)};
        // Sets Größe of row 2 to "x'y". Only "Größe" and "order id" are bound, because "select" is
        // tested with IS NULL.
        QCOMPARE(Execute(Statements->GetUpdateSQL(T.Table, {T.Column(2)}, Keys, {T.Column(1)}),
                         {QStringLiteral("x'y"), 2}, {T.Column(2), T.Column(0)}),
                 1);
        // Row 1 is found by both keys, so "select" is bound with its text value. Its date becomes
        // 2000-02-29.
        QCOMPARE(Execute(Statements->GetUpdateSQL(T.Table, {T.Column(4)}, Keys, {}),
                         {QDate(2000, 2, 29), QStringLiteral("it's :not a param"), 1}, {T.Column(4), T.Column(1), T.Column(0)}),
                 1);

        std::unique_ptr<TDBQuery> Read = connection->CreateQuery();
        QStringList Names;
        for (const TQVRAttribute *A : T.Columns)
            Names.append(A->GetDMLQuotedQualifiedName());
        Read->GetSQL().append(QStringLiteral("SELECT ") + Names.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + Quoted
                              + QStringLiteral(" ORDER BY 1"));
        Read->Open();
        QStringList Got;
        // Each row becomes the fields joined by "|": NULL as <null> and the bytes column as hex,
        // for one comparison of both rows.
        for (Read->First(); !Read->Eof(); Read->Next()) {
            QStringList Fields;
            for (int I = 0; I < T.Columns.size(); ++I)
                Fields.append(Read->IsFieldNull(I) ? QStringLiteral("<null>")
                              : I == 5 ? QString::fromLatin1(Read->GetFieldValue(I).toByteArray().toHex())
                                       : Read->GetFieldAsString(I));
            Got.append(Fields.join(QLatin1Char('|')));
        }
        Read->Close();
        QCOMPARE(Got, (QStringList{QString::fromUtf8("1|it's :not a param|Größe \"L\"|123456789012345678|2000-02-29|000127ff2278"),
                                   QStringLiteral("2|<null>|x'y|-999999999999999999|<null>|<null>")}));

        // The delete binds the key columns in the table's order whatever the key list says.
        QCOMPARE(Execute(Statements->GetDeleteSQL(T.Table, Keys, {T.Column(1)}), {2}, {T.Column(0)}), 1);
        // Row 1 is deleted, with both keys bound, so the count below must be 0.
        QCOMPARE(Execute(Statements->GetDeleteSQL(T.Table, Keys, {}), {QStringLiteral("it's :not a param"), 1},
                         {T.Column(1), T.Column(0)}),
                 1);
        Read->GetSQL().clear();
        Read->GetSQL().append(QStringLiteral("SELECT COUNT(*) FROM ") + Quoted);
        Read->Open();
        QCOMPARE(Read->GetFieldAsString(0), QStringLiteral("0"));
        Read->Close();
    }
};

QTEST_GUILESS_MAIN(TestRowStatements)
#include "tst_rowstatements.moc"
