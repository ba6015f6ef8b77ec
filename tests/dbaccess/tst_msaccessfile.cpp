// The MS Access file reader over real Access files of every format (tests/fixtures/msaccess/):
// what it reads is what mdbtools' own programs show of the same files (mdb-tables, mdb-schema,
// and the relationships table through mdb-export); files cut anywhere, damaged, foreign, empty,
// missing or unreadable raise a clear error; the database password comes from the header.

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include "TestServers.h"
#include "msaccesssupport.h"
#include "zMSAccessFile.h"
#include "zQVRException.h"

namespace
{

const QStringList &FixtureFiles = MSAccessFixtureFiles();

QString FixturePath(const QString &File)
{
    return MSAccessFixturePath(File);
}

QByteArray FixtureBytes(const QString &File)
{
    return MSAccessFixtureBytes(File);
}

// The type text mdb-schema's "access" writer gives a column, with the length in characters a
// text column has in the columns rowset.
QString MdbSchemaTypeText(const TMSAccessColumnInfo &Column, const QString &MaxLength)
{
    switch (Column.Type) {
    case mctBoolean: return QStringLiteral("Boolean");
    case mctByte: return QStringLiteral("Byte");
    case mctInteger: return QStringLiteral("Integer");
    case mctLongInteger: return QStringLiteral("Long Integer");
    case mctCurrency: return QStringLiteral("Currency");
    case mctSingle: return QStringLiteral("Single");
    case mctDouble: return QStringLiteral("Double");
    case mctDateTime: return QStringLiteral("DateTime");
    case mctBinary: return QStringLiteral("Binary");
    case mctText: return QStringLiteral("Text (%1)").arg(MaxLength);
    case mctOLE: return QStringLiteral("OLE");
    case mctMemo: return QStringLiteral("Memo/Hyperlink");
    case mctGUID: return QStringLiteral("Replication ID");
    case mctNumeric: return QStringLiteral("Numeric");
    default: return QStringLiteral("?");
    }
}

QString RowsetValue(const TMSAccessRowset &Rowset, const QVariantList &Row, const QString &Column)
{
    return Row.at(Rowset.ColumnIndex(Column)).toString();
}

} // namespace

class TestMSAccessFile : public QObject
{
    Q_OBJECT

private:
    bool FHaveTools = false;

private slots:
    void initTestCase()
    {
        FHaveTools = HaveMdbTools();
    }

    void matchesMdbTools_data()
    {
        QTest::addColumn<QString>("File");
        for (const QString &file : FixtureFiles)
            QTest::newRow(qPrintable(file)) << file;
    }

    // Tables, columns (type, length, required, default), indexes, primary keys and
    // relationships as mdbtools' programs show them.
    void matchesMdbTools()
    {
        QFETCH(QString, File);
        if (!FHaveTools)
            SKIP_OR_FAIL(QStringLiteral("mdbtools' programs (Debian package mdbtools) are not installed"));
        const QString path = FixturePath(File);
        const TMSAccessFile file(path);

        QStringList tables;
        for (const TMSAccessTableInfo &table : file.Tables())
            if (table.TableType == QLatin1String("TABLE"))
                tables.append(table.Name);
        QCOMPARE(tables, MdbUserTables(path));

        // Columns, from the "access" writer with the NOT NULL and DEFAULT parts.
        const QString schema = RunMdbTool(QStringLiteral("mdb-schema"),
                                          {QStringLiteral("--not-null"), QStringLiteral("--default-values"),
                                           QStringLiteral("--no-indexes"), QStringLiteral("--no-relations"), path,
                                           QStringLiteral("access")});
        QVERIFY(!schema.isEmpty() || tables.isEmpty());
        const QRegularExpression tableLine(QStringLiteral("^CREATE TABLE \\[(.+)\\]$"));
        const QRegularExpression columnLine(QStringLiteral("^\\t\\[(.+)\\]\\t+(.+?)(, )?$"));
        QString currentTable;
        int columnIndex = 0;
        int columnsSeen = 0;
        for (const QString &line : schema.split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch table = tableLine.match(line);
            if (table.hasMatch()) {
                currentTable = table.captured(1);
                columnIndex = 0;
                QVERIFY2(file.FindTable(currentTable), qPrintable(currentTable));
                continue;
            }
            const QRegularExpressionMatch column = columnLine.match(line);
            if (!column.hasMatch())
                continue;
            const TMSAccessTableInfo *info = file.FindTable(currentTable);
            QVERIFY(columnIndex < info->Columns.size());
            const TMSAccessColumnInfo &ours = info->Columns.at(columnIndex++);
            ++columnsSeen;
            QCOMPARE(ours.Name, column.captured(1));
            QString definition = column.captured(2);
            const qsizetype defaultAt = definition.indexOf(QStringLiteral(" DEFAULT "));
            const QString defaultValue = defaultAt < 0 ? QString() : definition.mid(defaultAt + 9);
            if (defaultAt >= 0)
                definition.truncate(defaultAt);
            const bool notNull = definition.endsWith(QStringLiteral(" NOT NULL"));
            if (notNull)
                definition.chop(9);
            if (ours.Type == mctMemo)
                definition = definition.section(QLatin1Char(' '), 0, 0);
            const TMSAccessRowset columns =
                file.SchemaRowset(TMSAccessSchema::Columns, {{"TABLE_NAME", currentTable}, {"COLUMN_NAME", ours.Name}});
            QCOMPARE(columns.Rows.size(), 1);
            const QVariantList &row = columns.Rows.first();
            QCOMPARE(MdbSchemaTypeText(ours, RowsetValue(columns, row, "CHARACTER_MAXIMUM_LENGTH")), definition);
            QCOMPARE(row.at(columns.ColumnIndex("IS_NULLABLE")).toBool(), !notNull);
            // mdb-schema writes FALSE for every Yes/No column without a default.
            if (ours.Type != mctBoolean) {
                QCOMPARE(row.at(columns.ColumnIndex("COLUMN_HASDEFAULT")).toBool(), !defaultValue.isEmpty());
                QCOMPARE(RowsetValue(columns, row, "COLUMN_DEFAULT"), defaultValue);
            }
        }
        int columnCount = 0;
        for (const QString &table : std::as_const(tables))
            columnCount += file.FindTable(table)->Columns.size();
        QCOMPARE(columnsSeen, columnCount);

        // Indexes and primary keys, from the "mysql" writer, which names them; it leaves out the
        // indexes of relationships.
        const QStringList expectedIndexes = MdbIndexLines(path);
        QStringList indexes;
        for (const QString &tableName : std::as_const(tables)) {
            for (const TMSAccessIndexInfo &index : file.FindTable(tableName)->Indexes) {
                if (index.Kind == TMSAccessIndexInfo::Foreign)
                    continue;
                QStringList columns;
                for (const auto &column : index.Columns)
                    columns.append(QStringLiteral("`%1`%2").arg(column.first,
                                                                column.second && index.Kind != TMSAccessIndexInfo::Primary
                                                                    ? QStringLiteral(" DESC")
                                                                    : QString()));
                const QString what = index.Kind == TMSAccessIndexInfo::Primary
                                         ? QStringLiteral("PRIMARY KEY")
                                         : QStringLiteral("%1INDEX `%2`")
                                               .arg((index.Flags & 0x01) ? QStringLiteral("UNIQUE ") : QString(), index.Name);
                indexes.append(QStringLiteral("ALTER TABLE `%1` ADD %2 (%3);").arg(tableName, what, columns.join(", ")));
            }
        }
        QCOMPARE(indexes, expectedIndexes);

        // Relationships: the relationships table as mdb-export writes it, one row per key column.
        QStringList expectedRelations = MdbRelationshipRows(path);
        QStringList relations;
        for (const TMSAccessRelationInfo &relation : file.Relations())
            for (int i = 0; i < relation.Columns.size(); ++i)
                relations.append(QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
                                     .arg(relation.Name)
                                     .arg(relation.Flags)
                                     .arg(relation.Columns.size())
                                     .arg(i)
                                     .arg(relation.ForeignTable, relation.Columns.at(i).first, relation.PrimaryTable,
                                          relation.Columns.at(i).second));
        relations.sort();
        expectedRelations.sort();
        QCOMPARE(relations, expectedRelations);
    }

    // What the fixture files are known to hold (tests/fixtures/msaccess/README.md), through the
    // providers' rowsets that catalogue reading asks for.
    void fixtureDocumentation()
    {
        const TMSAccessFile test97(FixturePath("testV1997.mdb"));
        QCOMPARE(test97.Format(), TMSAccessFormat::Jet3);
        const TMSAccessRowset columns =
            test97.SchemaRowset(TMSAccessSchema::Columns, {{"TABLE_NAME", "table1"}});   // names ignore case
        QStringList types;
        for (const QVariantList &row : columns.Rows)
            types.append(RowsetValue(columns, row, "COLUMN_NAME") + u'=' + RowsetValue(columns, row, "DATA_TYPE") + u'/' +
                         RowsetValue(columns, row, "CHARACTER_MAXIMUM_LENGTH"));
        QCOMPARE(types, QStringList({"A=130/50", "B=130/100", "C=17/", "D=2/", "E=3/", "F=5/", "G=7/", "H=6/", "I=11/"}));
        // The autonumber column shows in the table's fields.
        const QList<TNativeFieldDef> fields = test97.TableFields(QStringLiteral("Table3"));
        QCOMPARE(fields.size(), 2);
        QCOMPARE(fields.at(0).Name, QStringLiteral("a"));
        QCOMPARE(fields.at(0).DataType, ftAutoInc);
        QCOMPARE(fields.at(1).DataType, ftWideString);
        QVERIFY(!FailureOf([&] { test97.TableFields(QStringLiteral("NoSuchTable")); }).isEmpty());
        const TMSAccessRowset guid = test97.SchemaRowset(TMSAccessSchema::Columns, {{"TABLE_NAME", "Table4"}});
        QCOMPARE(RowsetValue(guid, guid.Rows.at(1), "DATA_TYPE"), QStringLiteral("72"));
        QCOMPARE(RowsetValue(guid, guid.Rows.at(1), "COLUMN_DEFAULT"), QStringLiteral("GenGUID()"));

        // Two enforced relationships from Table1 in every "indexTest" file: to Table2 deleting
        // in cascade, to Table3 updating in cascade; each backed by an index of its name.
        for (const char *name : {"indexTestV1997.mdb", "indexTestV2000.mdb", "indexTestV2003.mdb",
                                    "indexTestV2007.accdb", "indexTestV2010.accdb"}) {
            const TMSAccessFile file(FixturePath(name));
            const TMSAccessRowset keys = file.SchemaRowset(TMSAccessSchema::ForeignKeys, {{"FK_TABLE_NAME", "Table1"}});
            QStringList found;
            for (const QVariantList &row : keys.Rows)
                found.append(QStringList{RowsetValue(keys, row, "FK_NAME"), RowsetValue(keys, row, "FK_COLUMN_NAME"),
                                         RowsetValue(keys, row, "PK_TABLE_NAME"), RowsetValue(keys, row, "PK_COLUMN_NAME"),
                                         RowsetValue(keys, row, "UPDATE_RULE"), RowsetValue(keys, row, "DELETE_RULE"),
                                         RowsetValue(keys, row, "PK_NAME")}
                                 .join(u','));
            found.sort();
            QCOMPARE(found, QStringList({"Table2Table1,otherfk1,Table2,id,NO ACTION,CASCADE,PrimaryKey",
                                         "Table3Table1,otherfk2,Table3,id,CASCADE,NO ACTION,PrimaryKey"}));
            const TMSAccessRowset indexes = file.SchemaRowset(TMSAccessSchema::Indexes, {{"TABLE_NAME", "Table1"}});
            QStringList indexNames;
            for (const QVariantList &row : indexes.Rows)
                indexNames.append(RowsetValue(indexes, row, "INDEX_NAME") + u':' + RowsetValue(indexes, row, "COLUMN_NAME") +
                                  u':' + RowsetValue(indexes, row, "PRIMARY_KEY") + u':' +
                                  RowsetValue(indexes, row, "UNIQUE"));
            indexNames.sort();
            QCOMPARE(indexNames, QStringList({"PrimaryKey:id:true:true", "Table2Table1:otherfk1:false:false",
                                              "Table3Table1:otherfk2:false:false", "id:id:false:false"}));
        }
        // The referenced side's relationship index is the primary key's, and is not listed.
        const TMSAccessFile index2000(FixturePath("indexTestV2000.mdb"));
        QCOMPARE(index2000.SchemaRowset(TMSAccessSchema::Indexes, {{"TABLE_NAME", "Table2"}}).Rows.size(), 2);
        // Access's own tables are typed apart from the user's.
        const TMSAccessRowset types2000 = index2000.SchemaRowset(TMSAccessSchema::Tables, {{"TABLE_NAME", "MSysObjects"}});
        QCOMPARE(RowsetValue(types2000, types2000.Rows.first(), "TABLE_TYPE"), QStringLiteral("SYSTEM TABLE"));
        const TMSAccessRowset access2000 =
            index2000.SchemaRowset(TMSAccessSchema::Tables, {{"TABLE_NAME", "MSysAccessObjects"}});
        QCOMPARE(RowsetValue(access2000, access2000.Rows.first(), "TABLE_TYPE"), QStringLiteral("ACCESS TABLE"));
        // The empty database that ADOX made holds the engine's tables only.
        const TMSAccessFile empty(FixturePath("adox_jet4.mdb"));
        QCOMPARE(empty.SchemaRowset(TMSAccessSchema::Tables, {{"TABLE_TYPE", "TABLE"}}).Rows.size(), 0);
        QCOMPARE(TMSAccessFile(FixturePath("indexTestV2010.accdb")).Format(), TMSAccessFormat::ACE14);
    }

    void badFiles_data()
    {
        QTest::addColumn<QByteArray>("Content");
        QTest::addColumn<QString>("Message");
        QTest::newRow("empty") << QByteArray() << "is empty";
        QTest::newRow("text") << QByteArray("id;name\n1;one\n").repeated(300) << "Unrecognized database format";
        QTest::newRow("zeros") << QByteArray(8192, '\0') << "Unrecognized database format";
        QByteArray unknownVersion = FixtureBytes("indexTestV2000.mdb");
        unknownVersion[0x14] = 0x07;
        QTest::newRow("unknown version") << unknownVersion << "Unrecognized database format";
        QByteArray noCatalogue = FixtureBytes("indexTestV2000.mdb");
        noCatalogue.replace(2 * 4096, 4096, QByteArray(4096, '\x5A'));
        QTest::newRow("catalogue overwritten") << noCatalogue << "truncated or damaged";
        QByteArray noTable = FixtureBytes("testV1997.mdb");
        noTable.replace(29 * 2048, 2048, QByteArray(2048, '\0'));   // Table1's definition
        QTest::newRow("table definition overwritten") << noTable << "the definition of the table 'Table1'";
    }

    void badFiles()
    {
        QFETCH(QByteArray, Content);
        QFETCH(QString, Message);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("bad.mdb"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Content);
        file.close();
        const QString failure = FailureOf([&] { TMSAccessFile reader(path); });
        QVERIFY2(failure.contains(Message), qPrintable(failure));
        QVERIFY2(failure.contains(path), qPrintable(failure));
        // The same from memory.
        QVERIFY(FailureOf([&] { TMSAccessFile reader(Content, QStringLiteral("image")); }).contains(Message));
    }

    void missingFolderAndUnreadable()
    {
        QTemporaryDir folder;
        const QString missing = folder.filePath(QStringLiteral("none.mdb"));
        QCOMPARE(FailureOf([&] { TMSAccessFile reader(missing); }),
                 QStringLiteral("Could not find file '%1'.").arg(missing));
        QVERIFY(FailureOf([&] { TMSAccessFile reader(folder.path()); }).contains(QStringLiteral("is a folder")));
        // A file that opens but cannot be read (root reads every file, but not this one).
        QVERIFY(FailureOf([&] { TMSAccessFile reader(QStringLiteral("/proc/self/mem")); })
                    .startsWith(QStringLiteral("The file '/proc/self/mem' cannot be read: ")));
        // A file its user may not open; root may open any.
        const QString locked = folder.filePath(QStringLiteral("locked.mdb"));
        QVERIFY(QFile::copy(FixturePath("testV1997.mdb"), locked));
        QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
        if (geteuid() != 0)
            QVERIFY(FailureOf([&] { TMSAccessFile reader(locked); }).contains(QStringLiteral("cannot be opened")));
    }

    void cutFiles_data()
    {
        QTest::addColumn<QString>("File");
        for (const QString &file : FixtureFiles)
            QTest::newRow(qPrintable(file)) << file;
    }

    // Every fixture cut at lengths in the header, inside and at the end of pages, and just short
    // of its end: a clear error wherever the cut leaves the catalogue incomplete, never a crash
    // (the sanitizer run of the suite watches the reads).
    void cutFiles()
    {
        QFETCH(QString, File);
        const QByteArray whole = FixtureBytes(File);
        const int page = ReadMSAccessHeader(whole, File).PageSize;
        const QList<qsizetype> lengths{1,        20,       0x60,     0x98,         page - 1,     page,
                                       2 * page, 3 * page, whole.size() / 2 / page * page + 100,
                                       whole.size() / 2 / page * page, whole.size() - page, whole.size() - 1};
        for (const qsizetype length : lengths) {
            const QByteArray cut = whole.left(length);
            const QString failure = FailureOf([&] { TMSAccessFile reader(cut, File); });
            // A cut inside a page, or before the catalogue, always shows; a cut at a page end may
            // leave everything read intact.
            if (length % page != 0 || length <= 3 * page)
                QVERIFY2(!failure.isEmpty(), qPrintable(QStringLiteral("cut at %1").arg(length)));
        }
        // Half of every fixture with user tables is too little to read it.
        if (TMSAccessFile(whole, File).SchemaRowset(TMSAccessSchema::Tables, {{"TABLE_TYPE", "TABLE"}}).Rows.size() > 0)
            QVERIFY(!FailureOf([&] { TMSAccessFile reader(whole.left(whole.size() / 2 / page * page), File); }).isEmpty());
    }

    void databasePassword_data()
    {
        QTest::addColumn<QString>("File");
        QTest::addColumn<QString>("Password");
        QTest::newRow("Jet 3") << "testV1997.mdb" << "secret";
        QTest::newRow("Jet 3, twenty characters") << "indexTestV1997.mdb" << "abcdefghijklmnopqrst";
        QTest::newRow("Jet 4") << "indexTestV2000.mdb" << "Geheim 7";
        QTest::newRow("Jet 4, beyond Latin-1") << "indexTestV2003.mdb" << QString::fromUtf8("Пароль€");
        QTest::newRow("Access 2007") << "testV2007.accdb" << "s3cr3t";
    }

    // A password stored as Access stores it is read back; a file without one has none; the
    // rest of the file reads as before.
    void databasePassword()
    {
        QFETCH(QString, File);
        QFETCH(QString, Password);
        const QByteArray plain = FixtureBytes(File);
        QCOMPARE(ReadMSAccessHeader(plain, File).Password, QString());
        QVERIFY(TMSAccessFile(plain, File).PasswordMatches(QStringLiteral("anything")));
        const QByteArray protectedFile = StoreMSAccessPassword(plain, Password);
        QCOMPARE(protectedFile.size(), plain.size());
        const TMSAccessFile file(protectedFile, File);
        QCOMPARE(file.Header().Password, Password);
        QVERIFY(file.PasswordMatches(Password));
        QVERIFY(!file.PasswordMatches(Password.toUpper() == Password ? Password.toLower() : Password.toUpper()));
        QVERIFY(!file.PasswordMatches(QString()));
        QCOMPARE(file.Tables().size(), TMSAccessFile(plain, File).Tables().size());
        // Only the header's password bytes changed.
        QCOMPARE(protectedFile.mid(0x42 + 40), plain.mid(0x42 + 40));
        // Longer passwords are cut to the twenty characters Access keeps.
        QCOMPARE(ReadMSAccessHeader(StoreMSAccessPassword(plain, Password + QString(30, u'x')), File).Password.size(), 20);
    }

    // A database key in an Access 2007 header means its pages are encrypted with the password.
    void encryptedAccess2007()
    {
        QByteArray image = FixtureBytes("indexTestV2007.accdb");
        QByteArray clear = ToggleMSAccessHeaderScrambling(image.left(0x98));
        clear[0x3E] = 0x5C;
        image.replace(0, 0x98, ToggleMSAccessHeaderScrambling(clear));
        QVERIFY(ReadMSAccessHeader(image, "x").Encrypted);
        QVERIFY(FailureOf([&] { TMSAccessFile reader(image, QStringLiteral("enc.accdb")); })
                    .contains(QStringLiteral("encrypted Access 2007 and later files cannot be read on this platform")));
        // Jet 4 files with a key have their pages encrypted by the engine's own scheme, which the
        // library reads; the key alone does not make them unreadable.
        QByteArray jet4 = FixtureBytes("adox_jet4.mdb");
        QVERIFY(!ReadMSAccessHeader(jet4, "x").Encrypted);
    }
};

QTEST_GUILESS_MAIN(TestMSAccessFile)
#include "tst_msaccessfile.moc"
