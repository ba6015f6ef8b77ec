/*
 * Checks how TDBScript cuts a script into statements and strips its comments, and checks the SQL
 * text helpers GetInsertTargetTable, RemoveTrailingTerminator and WrapInComment. Each splitting or
 * preprocessing case builds a bare connection whose definition elements Connection sets, hands it
 * to a TDBScript, sets the text with SetScriptText and then calls SplitStatements or Preprocess.
 * Splitting results are read back from Statements and preprocessing results from Script. Cases
 * that pass a driver name let the connection's dialect decide the split rather than the terminator
 * and join flag alone.
 */
#include <QTest>

#include "zDBConnection.h"
#include "zDBScript.h"
#include "zDatabaseSettings.h"
#include "zSQLUtils.h"

namespace {

// A connection of the base class with the script elements of a definition set by hand.
std::unique_ptr<TDBConnection> Connection(const QString &Terminator, const QString &LineComment = QStringLiteral("--"),
                                          const QString &DriverName = QString())
{
    // Only the elements the script reads are set; the driver name stays empty unless a dialect
    // case passes one, so the plain cases get no dialect.
    auto connection = std::make_unique<TDBConnection>();
    connection->DatabaseSettings->drivername = DriverName;
    connection->DatabaseSettings->TERMINATOR = Terminator;
    connection->DatabaseSettings->QUOTE = QStringLiteral("'");
    connection->DatabaseSettings->LINECOMMENT = LineComment;
    connection->DatabaseSettings->BLOCKCOMMENTBEGIN = QStringLiteral("/*");
    return connection;
}

// Collects the SQL of each split statement in order, so a whole split can be compared as one list.
QStringList SQLOf(const TDBScript &Script)
{
    QStringList r;
    for (const auto &statement : Script.Statements)
        r << statement->SQL;
    return r;
}

} // namespace

class TestDBScript : public QObject
{
    Q_OBJECT

private slots:
    void split_data()
    {
        // With joining on, the rows expect a CREATE TABLE followed by its INSERTs, or a run of
        // INSERT and UPDATE, to become one statement whose inner parts keep their terminators and
        // are glued with CRLF, while the last terminator of every statement is dropped.
        QTest::addColumn<QString>("terminator");
        QTest::addColumn<bool>("join");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("statements");
        // Three statements end up as one: the script's LF between them is expected as CRLF once
        // they are joined.
        QTest::newRow("inserts joined to the table") << ";" << true << "CREATE TABLE T (A INT);\nINSERT INTO T VALUES (1);\nINSERT INTO T VALUES (2);"
                                                     << QStringList{"CREATE TABLE T (A INT);\r\nINSERT INTO T VALUES (1);\r\nINSERT INTO T VALUES (2)"};
        QTest::newRow("not joined") << ";" << false << "CREATE TABLE T (A INT);\nINSERT INTO T VALUES (1);\nINSERT INTO T VALUES (2);"
                                    << QStringList{"CREATE TABLE T (A INT)", "INSERT INTO T VALUES (1)", "INSERT INTO T VALUES (2)"};
        // The DROP breaks the run, so the INSERT and UPDATE join and the DROP stands alone.
        QTest::newRow("first statement stands alone") << ";" << true << "INSERT INTO T VALUES (1);\nUPDATE T SET A = 2;\ndrop table T;"
                                                      << QStringList{"INSERT INTO T VALUES (1);\r\nUPDATE T SET A = 2", "drop table T"};
        // The line break inside the second statement stays LF while the break between joined
        // statements becomes CRLF; the blanks in front of alter are expected gone.
        QTest::newRow("lower case starts, a line break after CREATE joins")
            << ";" << true << "create index I on T (A);\ncreate\nindex J on T (A);\n  alter table T add B int;"
            << QStringList{"create index I on T (A);\r\ncreate\nindex J on T (A)", "alter table T add B int"};
        // Trailing text without a terminator still becomes a statement, without its line break.
        QTest::newRow("last statement without terminator is kept") << ";" << false << "SELECT 1;\nSELECT 2\n"
                                                                   << QStringList{"SELECT 1", "SELECT 2"};
        QTest::newRow("last statement joined too") << ";" << true << "CREATE TABLE T (A INT);\nINSERT INTO T VALUES (1)"
                                                   << QStringList{"CREATE TABLE T (A INT);\r\nINSERT INTO T VALUES (1)"};
        // The SET TERM lines give no statement, and the semicolon inside the procedure body does
        // not split while ^ is the terminator.
        QTest::newRow("SET TERM for a procedure") << ";" << false
                                                  << "SET TERM ^ ;\nCREATE PROCEDURE P AS BEGIN\n  X = 1;\nEND^\nSET TERM ; ^\nDROP TABLE T;"
                                                  << QStringList{"CREATE PROCEDURE P AS BEGIN\n  X = 1;\nEND", "DROP TABLE T"};
        // The terminator spells its line breaks as #13#10, and the expected split shows a
        // lower-case go line ending a statement too.
        QTest::newRow("line breaks written in the terminator") << "#13#10GO#13#10" << false << "SELECT 1\nGO\nSELECT 2\ngo\n"
                                                               << QStringList{"SELECT 1", "SELECT 2"};
        // With no terminator nothing is split or trimmed, semicolons included.
        QTest::newRow("empty terminator: the whole script") << "" << true << "SELECT 1; SELECT 2;"
                                                            << QStringList{"SELECT 1; SELECT 2;"};
        // Whitespace only yields no statement at all.
        QTest::newRow("blank script") << ";" << true << " \n \n" << QStringList{};
        // The script's own line breaks stay, inside its literals above all.
        QTest::newRow("line breaks as written") << ";" << false << "SELECT 'a\r\nb\nc\rd'\r\nFROM x;\r\nSELECT 2;\n"
                                                << QStringList{"SELECT 'a\r\nb\nc\rd'\r\nFROM x", "SELECT 2"};
    }
    // Each row runs on its own connection and script, so no statements carry over between rows.
    void split()
    {
        QFETCH(QString, terminator);
        QFETCH(bool, join);
        QFETCH(QString, script);
        QFETCH(QStringList, statements);
        auto connection = Connection(terminator);
        TDBScript dbScript(connection.get());
        dbScript.JoinStatements = join;
        dbScript.SetScriptText(script);
        dbScript.SplitStatements();
        QCOMPARE(SQLOf(dbScript), statements);
    }

    // Every connection splits as its own system's client does, chosen by its definition's driver.
    void splitByTheDefinitionsDialect_data()
    {
        // Same columns as split_data with the driver name in place of the terminator; every row
        // uses ; as the terminator, so any other split comes from the dialect.
        QTest::addColumn<QString>("driver");
        QTest::addColumn<bool>("join");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("statements");
        // The GO; inside the literal is not taken as a terminator, only the GO lines are.
        QTest::newRow("GO lines through the definition")
            << "mssqlserver" << false << "CREATE TABLE t (a int)\nGO\nINSERT INTO t VALUES ('GO;')\nGO\n"
            << QStringList{"CREATE TABLE t (a int)", "INSERT INTO t VALUES ('GO;')"};
        QTest::newRow("a statement after a comment starts anew")
            << "mysql" << true << "CREATE TABLE t (a int);\n-- data\nINSERT INTO t VALUES (1);\n/* more */ CREATE TABLE u (b int);\n-- done\n"
            << QStringList{"CREATE TABLE t (a int);\r\n-- data\nINSERT INTO t VALUES (1)", "/* more */ CREATE TABLE u (b int)"};
        // The DELIMITER lines give no statement, and semicolons inside the routine do not split
        // while $$ is the delimiter.
        QTest::newRow("routines under DELIMITER")
            << "mysql" << false << "DELIMITER $$\nCREATE PROCEDURE p() BEGIN SELECT 1; END $$\nDELIMITER ;\nCALL p();"
            << QStringList{"CREATE PROCEDURE p() BEGIN SELECT 1; END", "CALL p()"};
        // The trigger's inner semicolon does not split it; only the final one is removed.
        QTest::newRow("trigger of the local engine whole")
            << "dbisam4" << false << "CREATE TRIGGER t AFTER INSERT ON x BEGIN DELETE FROM y; END;"
            << QStringList{"CREATE TRIGGER t AFTER INSERT ON x BEGIN DELETE FROM y; END"};
        // SET SQL DIALECT is expected to vanish along with both SET TERM lines.
        QTest::newRow("isql's own commands left out")
            << "interbase" << false << "SET SQL DIALECT 3;\nSET TERM ^ ;\nCREATE PROCEDURE p AS BEGIN END^\nSET TERM ; ^\n"
            << QStringList{"CREATE PROCEDURE p AS BEGIN END"};
        // The slash line ends the block and the block keeps its own END;, while the plain SELECT
        // loses its semicolon.
        QTest::newRow("PL/SQL block ended by a slash line")
            << "oracle" << false << "CREATE OR REPLACE PROCEDURE p IS BEGIN NULL; END;\n/\nSELECT 1 FROM dual;\n/\n"
            << QStringList{"CREATE OR REPLACE PROCEDURE p IS BEGIN NULL; END;", "SELECT 1 FROM dual"};
    }
    void splitByTheDefinitionsDialect()
    {
        QFETCH(QString, driver);
        QFETCH(bool, join);
        QFETCH(QString, script);
        QFETCH(QStringList, statements);
        auto connection = Connection(QStringLiteral(";"), QStringLiteral("--"), driver);
        TDBScript dbScript(connection.get());
        dbScript.JoinStatements = join;
        dbScript.SetScriptText(script);
        dbScript.SplitStatements();
        QCOMPARE(SQLOf(dbScript), statements);
    }

    // Splitting again without FreeStatements appends to Statements rather than replacing them;
    // FreeStatements then empties the list.
    void splitAppendsAndFreeEmpties()
    {
        auto connection = Connection(QStringLiteral(";"));
        TDBScript script(connection.get());
        script.SetScriptText(QStringLiteral("SELECT 1;"));
        script.SplitStatements();
        script.SplitStatements();
        QCOMPARE(SQLOf(script), (QStringList{"SELECT 1", "SELECT 1"}));
        script.FreeStatements();
        QVERIFY(script.Statements.empty());
        // The base connection also makes scripts itself.
        QVERIFY(connection->CreateScript() != nullptr);
    }

    void preprocess_data()
    {
        // Preprocess rewrites Script as the lines left once comments are cut out; the line comment
        // mark comes from LINECOMMENT.
        QTest::addColumn<QString>("lineComment");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("lines");
        // The -- inside the quotes stays, the line comment goes with the blank before it kept, and
        // the block comment leaves nothing in front of SELECT 1.
        QTest::newRow("comments go, literals stay") << "--" << "SELECT '--a' -- b\n/* c */SELECT 1;"
                                                    << QStringList{"SELECT '--a' ", "SELECT 1;"};
        // With -- as the line comment mark a # is plain text, in a name or after a statement
        // alike.
        QTest::newRow("hash kept without the dialect") << "--" << "SELECT EMP# FROM T; # x" << QStringList{"SELECT EMP# FROM T; # x"};
        // Set as LINECOMMENT, # cuts the rest of the line, leaving the blank before it.
        QTest::newRow("hash is a comment with it") << "#" << "SELECT 1; # x" << QStringList{"SELECT 1; "};
    }
    void preprocess()
    {
        QFETCH(QString, lineComment);
        QFETCH(QString, script);
        QFETCH(QStringList, lines);
        auto connection = Connection(QStringLiteral(";"), lineComment);
        TDBScript dbScript(connection.get());
        dbScript.SetScriptText(script);
        dbScript.Preprocess();
        QCOMPARE(dbScript.Script, lines);
    }

    // With a dialect, comments go as the system reads them.
    void preprocessByTheDefinitionsDialect_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("lines");
        // Inside the $$ quotes the -- and the single quote stay; the block comment spanning two
        // lines goes, and the text after it forms a line of its own with its leading blank.
        QTest::newRow("a dollar-quoted body keeps its comment marks")
            << "postgresql" << "SELECT 1; -- x\nCREATE FUNCTION f() AS $$ -- it's $$; /* a\nb */ SELECT 2;"
            << QStringList{"SELECT 1; ", "CREATE FUNCTION f() AS $$ -- it's $$; ", " SELECT 2;"};
        QTest::newRow("a conditional comment holds a statement")
            << "mysql" << "/*!40101 SET NAMES utf8 */; # x\n/* y */ SELECT 'a # b';"
            << QStringList{"/*!40101 SET NAMES utf8 */; ", " SELECT 'a # b';"};
    }
    void preprocessByTheDefinitionsDialect()
    {
        QFETCH(QString, driver);
        QFETCH(QString, script);
        QFETCH(QStringList, lines);
        auto connection = Connection(QStringLiteral(";"), QStringLiteral("--"), driver);
        TDBScript dbScript(connection.get());
        dbScript.SetScriptText(script);
        dbScript.Preprocess();
        QCOMPARE(dbScript.Script, lines);
    }

    void insertTargetTable_data()
    {
        // GetInsertTargetTable returns the name after INTO as written, quotes and schema included,
        // and an empty string when there is no INTO.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("table");
        QTest::newRow("column list") << "INSERT INTO T (A) VALUES (1)" << "T";
        QTest::newRow("select") << "insert into T select * from U" << "T";
        QTest::newRow("values without column list") << "INSERT INTO T VALUES (1)" << "T";
        QTest::newRow("values on the next line") << "INSERT INTO T\r\nvalues(1)" << "T";
        QTest::newRow("select on the next line") << "INSERT INTO T\nSELECT A FROM U" << "T";
        QTest::newRow("default values") << "INSERT INTO T DEFAULT VALUES" << "T";
        QTest::newRow("quoted name with a blank") << "INSERT INTO \"My Table\" VALUES (1)" << "\"My Table\"";
        QTest::newRow("qualified") << "INSERT INTO S.T(A) VALUES(1)" << "S.T";
        // A name ending in SELECT is kept whole rather than cut where a SELECT clause would start.
        QTest::newRow("name ending in select") << "INSERT INTO MYSELECT (A) VALUES (1)" << "MYSELECT";
        QTest::newRow("no INTO") << "UPDATE T SET A = 1" << "";
    }
    void insertTargetTable()
    {
        QFETCH(QString, sql);
        QFETCH(QString, table);
        QCOMPARE(GetInsertTargetTable(sql), table);
    }

    void removeTrailingTerminator_data()
    {
        // The expected results show the text trimmed first and only then cut, matching the
        // terminator case-insensitively as a whole word, so what stood before it, a line break or
        // a blank, stays.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("terminator");
        QTest::addColumn<QString>("result");
        QTest::newRow("GO in any case") << "select 1\r\ngo   " << "GO" << "select 1\r\n";
        QTest::newRow("GO only as a whole word") << "select cargo" << "GO" << "select cargo";
        QTest::newRow("GO right after a symbol") << "select (1)GO" << "GO" << "select (1)";
        QTest::newRow("semicolon") << " select 1;\r\n" << ";" << "select 1";
        // Only the word between the written line breaks has to match; the text need not hold the
        // line breaks themselves.
        QTest::newRow("terminator with line breaks") << "select 1 GO" << "#13#10GO#13#10" << "select 1 ";
        QTest::newRow("no terminator at the end") << "select 1" << ";" << "select 1";
        // An empty terminator leaves the text untouched, even a trailing semicolon.
        QTest::newRow("empty terminator") << "x;" << "" << "x;";
    }
    void removeTrailingTerminator()
    {
        QFETCH(QString, sql);
        QFETCH(QString, terminator);
        QFETCH(QString, result);
        QCOMPARE(RemoveTrailingTerminator(sql, terminator), result);
    }

    void wrapInComment()
    {
        // Text that is only whitespace gives an empty string; other text comes back on a new CRLF
        // line between the two marks, with one blank on each side.
        QCOMPARE(WrapInComment(QStringLiteral(" \r\n "), QStringLiteral("/*"), QStringLiteral("*/")), QString());
        QCOMPARE(WrapInComment(QStringLiteral("abc"), QStringLiteral("/*"), QStringLiteral("*/")), QStringLiteral("\r\n/* abc */"));
    }
};

QTEST_GUILESS_MAIN(TestDBScript)
#include "tst_dbscript.moc"
