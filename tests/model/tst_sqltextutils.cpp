/*
 * Checks the SQL text helpers through Qt Test data tables: each *_data slot lists named rows, and
 * the slot of the same name fetches one row at a time and compares the helper's result with the
 * expected value. TokenizeSQL builds a token list that the search helpers then walk by index, so
 * the token layout written above the search checks is what their expected indices count in.
 * Extracted literals are fed back through RestoreLiterals in the same slot. The data type parser
 * is run on its own and also against a model root whose list of data types resolves aliases.
 */
#include <QTest>

#include "modelrootfixture.h"
#include "zDatabaseSettings.h"
#include "zDatatype.h"
#include "zSQLTextUtils.h"

class TestSQLTextUtils : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs an input with the tokens TokenizeSQL appends. A blank, a tab included,
    // becomes a " " token, while brackets, commas and semicolons stand alone. The list ends in one
    // or two empty tokens, and a CR LF yields an empty token while a lone LF stays inside a word.
    // Apostrophes get no special handling, so a literal with a blank inside splits in two.
    void tokenizeSQL_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("tokens");
        QTest::newRow("name and length") << "VARCHAR (10)\r\n" << QStringList{"VARCHAR", " ", "(", "10", ")", "", ""};
        QTest::newRow("rest without separator") << "a,b" << QStringList{"a", ",", "b", "", ""};
        QTest::newRow("tab is a blank") << "a\tb;" << QStringList{"a", " ", "b", ";", ""};
        QTest::newRow("lone LF stays inside") << "a\nb c" << QStringList{"a\nb", " ", "c", "", ""};
        QTest::newRow("literal is not protected") << "'a b'" << QStringList{"'a", " ", "b'", "", ""};
        QTest::newRow("adjacent separators") << "((" << QStringList{"(", "(", ""};
        QTest::newRow("empty") << "" << QStringList{""};
    }
    void tokenizeSQL()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, tokens);
        // The list starts with an entry of its own, so the comparison shows that TokenizeSQL
        // appends to what is there instead of replacing it.
        QStringList list{QStringLiteral("kept")};
        TokenizeSQL(text, list);
        QCOMPARE(list, QStringList{"kept"} + tokens);
    }

    void tokenSearches()
    {
        QStringList list;
        TokenizeSQL(QStringLiteral("CREATE TABLE t (a INT, b CHAR(2)) ;\r\nx"), list);
        // CREATE, " ", TABLE, " ", t, " ", (, a, " ", INT, ",", " ", b, " ", CHAR, (, 2, ), ), " ", ;, "", x, "", ""
        QCOMPARE(IndexOfToken(QStringLiteral("table"), 0, list), 2);
        // Searching from index 3 leaves the TABLE at index 2 behind, hence -1. Matching ignores
        // letter case, as the lower-case search words show.
        QCOMPARE(IndexOfToken(QStringLiteral("table"), 3, list), -1);
        // A negative start still finds CREATE at index 0.
        QCOMPARE(IndexOfToken(QStringLiteral("create"), -5, list), 0);
        // A part match: "ha" lies inside CHAR at index 14.
        QCOMPARE(IndexOfTokenContaining(QStringLiteral("ha"), 0, list), 14);
        // Blank and empty tokens are skipped, so from the blank at 19 the answer is the semicolon
        // at 20. From 23 only empty tokens remain, so the result is -1.
        QCOMPARE(NextNonBlankToken(19, list), 20);
        QCOMPARE(NextNonBlankToken(23, list), -1);
        // The empty token left by the CR LF at 21 counts as nothing, so the token after the
        // semicolon at 20 is x at 22.
        QCOMPARE(NextTokenIndex(20, list), 22);
        // NextTokenText gives the text of the next non-blank token: after t at 4 comes the blank
        // at 5, then "(" at 6. After x at 22 only empty tokens follow, so the result is an empty
        // string.
        QCOMPARE(NextTokenText(4, list), QStringLiteral("("));
        QCOMPARE(NextTokenText(22, list), QString());
        // IndexAfterToken lands past the match and its blank: TABLE at 2, blank at 3, so 4. A word
        // not in the list gives -1.
        QCOMPARE(IndexAfterToken(QStringLiteral("TABLE"), 0, list), 4);
        QCOMPARE(IndexAfterToken(QStringLiteral("VIEW"), 0, list), -1);
        QVERIFY(FirstTokenIs(QStringLiteral("create"), list));
        QVERIFY(!FirstTokenIs(QStringLiteral("table"), list));

        // PrevTokenIndex finds the last match before the start index and gives the non-blank token
        // just ahead of it: INT at 9, blank at 8, so a at 7.
        QCOMPARE(PrevTokenIndex(QStringLiteral("int"), 20, list), 7);
        QCOMPARE(PrevTokenIndex(QStringLiteral("create"), 20, list), -1); // a match at 0 does not count
        // TABLE at 2 has CREATE at 0 ahead of it, and a list with only blanks ahead of the match
        // also gives 0.
        QCOMPARE(PrevTokenIndex(QStringLiteral("table"), 20, list), 0);
        QCOMPARE(PrevTokenIndex(QStringLiteral("table"), 20, QStringList{"", " ", "TABLE"}), 0); // only blanks before
        // A start past the end is allowed: x at 22 is found, and the empty token at 21 is skipped
        // back to the semicolon at 20.
        QCOMPARE(PrevTokenIndex(QStringLiteral("x"), 1000, list), 20);

        // CollectTokensUntil appends to the output, here after the "kept" entry, the tokens from
        // the start index up to the terminator, and returns the terminator's index: from a at 7 to
        // the comma at 10.
        QStringList out{QStringLiteral("kept")};
        QCOMPARE(CollectTokensUntil(QStringLiteral(","), 7, list, out), 10);
        QCOMPARE(out, (QStringList{"kept", "a", " ", "INT"}));
        out = QStringList{QStringLiteral("kept")};
        // The "," and ")" inside CHAR(2) are at depth 1; the walk ends at the outer ")".
        QCOMPARE(CollectTokensUntil(QStringLiteral(")"), 12, list, out), 18);
        QCOMPARE(out, (QStringList{"kept", "b", " ", "CHAR", "(", "2", ")"}));
        // When no terminator follows, the output is emptied, including its earlier entries, and -1
        // comes back. A negative start also gives -1.
        QCOMPARE(CollectTokensUntil(QStringLiteral("nothing"), 0, list, out), -1);
        QVERIFY(out.isEmpty());
        QCOMPARE(CollectTokensUntil(QStringLiteral(","), -1, list, out), -1);
    }

    void trimEmptyLines()
    {
        // Blank lines, tab-only ones included, are removed from both ends, while a blank line
        // between text lines stays. A list of blank lines only ends up empty.
        QStringList lines{" ", "", "a", "  ", "b", "\t", ""};
        TrimEmptyLines(lines);
        QCOMPARE(lines, (QStringList{"a", "  ", "b"}));
        QStringList blank{" ", ""};
        TrimEmptyLines(blank);
        QVERIFY(blank.isEmpty());
    }

    // The call below passes an apostrophe as both the second and third argument, so only the
    // escape text and the syntax flags vary. The result ends every line in CR LF, also after a
    // lone CR or LF, and keeps the text before a comment with its trailing blank. Each line a
    // block comment covered is left as an empty line. As the row names state, syntax 1 adds # line
    // comments and 2 adds brace block comments.
    void stripComments_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("escape");
        QTest::addColumn<int>("syntax");
        QTest::addColumn<QString>("stripped");
        QTest::newRow("line comment") << "select 1 -- one\nselect 2" << "'" << 0 << "select 1 \r\nselect 2\r\n";
        QTest::newRow("hyphens inside a literal") << "select '--x' -- y" << "'" << 0 << "select '--x' \r\n";
        QTest::newRow("doubled quote inside a literal") << "select 'it''s --x' -- y" << "'" << 0 << "select 'it''s --x' \r\n";
        QTest::newRow("literal over two lines") << "select 'a\n-- b' -- c" << "'" << 0 << "select 'a\r\n-- b' \r\n";
        QTest::newRow("block comment over lines") << "a /* x\ny\nz */ b\r\nc" << "'" << 0 << "a \r\n\r\n b\r\nc\r\n";
        // // starts a comment outside a literal, but not inside double-quoted text, so a quoted
        // address holding // stays whole.
        QTest::newRow("slash-slash comment") << "a // b" << "'" << 0 << "a \r\n";
        QTest::newRow("quoted http address stays") << "x = \"http://host/p\" // c" << "'" << 0 << "x = \"http://host/p\" \r\n";
        QTest::newRow("http address at the line start") << "\"http://h\"" << "'" << 0 << "\"http://h\"\r\n";
        // REM is a comment only at the start of a line, after any indentation, and the indentation
        // is kept.
        QTest::newRow("REM at the line start") << "REM note\n  REM indented\nselect 1" << "'" << 0 << "\r\n  \r\nselect 1\r\n";
        QTest::newRow("REM inside a line stays") << "select a REM b" << "'" << 0 << "select a REM b\r\n";
        // Without syntax flags, # is an ordinary character of a name.
        QTest::newRow("hash without the dialect") << "select EMP# from t" << "'" << 0 << "select EMP# from t\r\n";
        QTest::newRow("hash with the dialect") << "select 1 # c\nselect '#'" << "'" << 1 << "select 1 \r\nselect '#'\r\n";
        QTest::newRow("brace without the dialect") << "select '{' || x{y}" << "'" << 0 << "select '{' || x{y}\r\n";
        QTest::newRow("brace with the dialect") << "a {x\ny} b" << "'" << 2 << "a \r\n b\r\n";
        // With a backslash escape, a backslash before the apostrophe does not close the literal,
        // so the -- after it stays as text. A doubled backslash is an escaped backslash, after
        // which the quote does close.
        QTest::newRow("backslash escape") << "select 'a\\'--b' -- c" << "\\" << 0 << "select 'a\\'--b' \r\n";
        QTest::newRow("escaped backslash ends the literal") << "select 'C:\\\\' -- c\nselect '--'" << "\\" << 0
                                                          << "select 'C:\\\\' \r\nselect '--'\r\n";
        // A literal opened on one line closes at a quote starting the next line, and the comment
        // after it is removed.
        QTest::newRow("quote first on a line ends the literal") << "select 'a\n' -- c" << "\\" << 0 << "select 'a\r\n' \r\n";
        QTest::newRow("CR and LF line ends") << "a\rb\n\nc" << "'" << 0 << "a\r\nb\r\n\r\nc\r\n";
        // An open literal runs to the end, so the -- inside it stays. An open block comment
        // removes the rest, leaving an empty line for each line it covered.
        QTest::newRow("unterminated literal") << "select 'a -- b" << "'" << 0 << "select 'a -- b\r\n";
        QTest::newRow("unterminated comment") << "a /* b\nc" << "'" << 0 << "a \r\n\r\n";
        // Empty input gives an empty result, with no CR LF added.
        QTest::newRow("empty") << "" << "'" << 0 << "";
    }
    void stripComments()
    {
        QFETCH(QString, script);
        QFETCH(QString, escape);
        QFETCH(int, syntax);
        QFETCH(QString, stripped);
        QCOMPARE(StripSQLComments(script, QStringLiteral("'"), QStringLiteral("'"), escape, quint8(syntax)), stripped);
    }

    void commentSyntaxOfADefinition()
    {
        TQVRDatabaseSettings settings;
        settings.LINECOMMENT = QStringLiteral("--");
        settings.BLOCKCOMMENTBEGIN = QStringLiteral("/*");
        QCOMPARE(SQLCommentSyntaxOf(settings), quint8(csStandard));
        settings.LINECOMMENT = QStringLiteral("#");
        settings.BLOCKCOMMENTBEGIN = QStringLiteral("{");
        QCOMPARE(SQLCommentSyntaxOf(settings), quint8(csHashLineComments | csBraceBlockComments));
    }

    // DequoteName removes one pair of matching double quotes, apostrophes or brackets from each
    // dot-separated part. Bracketed parts keep the dot between them, but the dot between
    // double-quoted parts does not survive, as the row name records. A quote on one side only, or
    // a lone quote character, leaves the text as it is.
    void dequoteName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::newRow("double quotes") << "\"Name\"" << "Name";
        QTest::newRow("apostrophes") << "'Name'" << "Name";
        QTest::newRow("brackets") << "[dbo].[Name]" << "dbo.Name";
        QTest::newRow("quoted qualified name runs together") << "\"s\".\"t\"" << "st";
        QTest::newRow("one side only") << "\"Name" << "\"Name";
        QTest::newRow("single quote character") << "\"" << "\"";
        QTest::newRow("plain") << "VARCHAR" << "VARCHAR";
    }
    void dequoteName()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QCOMPARE(DequoteName(text), name);
    }

    // ExtractLiterals replaces apostrophe literals first and bracketed names after them with %sN%
    // placeholders, numbered in that order, and stores the removed texts at those indices. In the
    // second row the two literals take 0 and 1 and the two bracketed names take 2 and 3. A bracket
    // holding a literal is stored with the literal written back into it, and an unterminated
    // literal stops the pass, leaving the rest untouched.
    void literals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("parked");
        QTest::addColumn<QStringList>("literals");
        QTest::newRow("doubled apostrophe") << "x = 'it''s' and y" << "x = %s0% and y" << QStringList{"'it''s'"};
        QTest::newRow("literals and brackets")
            << "[my col] like 'a b' or [x]='c'" << "%s2% like %s0% or %s3%=%s1%" << QStringList{"'a b'", "'c'", "[my col]", "[x]"};
        QTest::newRow("placeholder-like literals") << "a like '%smith%' or b = '%s0%'" << "a like %s0% or b = %s1%"
                                                    << QStringList{"'%smith%'", "'%s0%'"};
        QTest::newRow("unterminated literal ends the pass") << "a 'b' 'c" << "a %s0% 'c" << QStringList{"'b'"};
        QTest::newRow("literal inside brackets") << "[a','b] x" << "%s1% x" << QStringList{"','", "[a','b]"};
        QTest::newRow("bracket inside a literal stays in it") << "'[a]' [b]" << "%s0% %s1%" << QStringList{"'[a]'", "[b]"};
        QTest::newRow("no literal") << "plain text" << "plain text" << QStringList{};
    }
    void literals()
    {
        QFETCH(QString, text);
        QFETCH(QString, parked);
        QFETCH(QStringList, literals);
        QStringList list;
        QCOMPARE(ExtractLiterals(text, QStringLiteral("'"), list), parked);
        QCOMPARE(list, literals);
        // Restoring the parked text must give the input back exactly, which the row of
        // placeholder-like literals puts to the test.
        QCOMPARE(RestoreLiterals(parked, list), text);
    }

    // The list passed below holds 'a' at 0 and '%s0%' at 1. Placeholders match in either letter
    // case, and restored text is not scanned again. A placeholder whose index is outside the list,
    // negative or not a number is removed, while one running to the end of the text without its
    // closing % still counts. A % not followed by s stays.
    void restoreLiterals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("restored");
        QTest::newRow("either case") << "%S0%+%s1%" << "'a'+'%s0%'";
        QTest::newRow("restored placeholder text is not read again") << "%s1%%s0%" << "'%s0%''a'";
        QTest::newRow("unknown index removed") << "x%s7%y" << "xy";
        QTest::newRow("not a number removed") << "x%smith%y" << "xy";
        QTest::newRow("negative removed") << "x%s-1%y" << "xy";
        QTest::newRow("placeholder to the end") << "x%s0" << "x'a'";
        QTest::newRow("lone percent") << "100% %" << "100% %";
    }
    void restoreLiterals()
    {
        QFETCH(QString, text);
        QFETCH(QString, restored);
        QCOMPARE(RestoreLiterals(text, QStringList{"'a'", "'%s0%'"}), restored);
    }

    // Each row gives the fields the parser leaves in a TQVRDataType, joined with | in the order of
    // the column comment. The name comes out in upper case without brackets or quotes, a missing
    // length reads 0, and a length that is a word stays as text. Enum and set items keep their
    // inner text with the quotes. Seed and increment are 1 and 1 unless auto_increment gives seed
    // 0, identity alone gives 0 and 1, or identity(100, 5) gives 100 and 5.
    void parseDataTypeText_data()
    {
        QTest::addColumn<QString>("text");
        // type|length|precision|autonumber zerofill unsigned as 0/1|items|seed|increment
        QTest::addColumn<QString>("fields");
        QTest::newRow("length and precision") << "decimal(10,2)" << "DECIMAL|10|2|000||1|1";
        QTest::newRow("blanks inside") << "  numeric ( 12 , 4 ) " << "NUMERIC|12|4|000||1|1";
        QTest::newRow("options and auto_increment") << "int(11) unsigned zerofill auto_increment" << "INT|11|0|111||0|1";
        QTest::newRow("enumeration") << "enum('a','b c','d,e)')" << "ENUM|0|0|000|'a','b c','d,e)'|1|1";
        QTest::newRow("set") << "SET('x')" << "SET|0|0|000|'x'|1|1";
        QTest::newRow("identity with seed and increment") << "int identity(100, 5)" << "INT|0|0|100||100|5";
        QTest::newRow("identity alone") << "bigint IDENTITY" << "BIGINT|0|0|100||0|1";
        // A seed that is not a number reads as 0, while the increment after it is still taken.
        QTest::newRow("identity with a wrong seed") << "int identity(x,2)" << "INT|0|0|100||0|2";
        QTest::newRow("precision that is no number") << "numeric(10, x)" << "NUMERIC|10|0|000||1|1";
        QTest::newRow("length as a word") << "varchar(max)" << "VARCHAR|max|0|000||1|1";
        QTest::newRow("bracketed name") << "[nvarchar](50)" << "NVARCHAR|50|0|000||1|1";
        QTest::newRow("quoted name") << "\"text\"" << "TEXT|0|0|000||1|1";
        QTest::newRow("open bracket only") << "char(" << "CHAR|0|0|000||1|1";
    }
    void parseDataTypeText()
    {
        QFETCH(QString, text);
        QFETCH(QString, fields);
        // The length 99 and the unsigned flag set before parsing must come out reset in every row
        // except the one that says unsigned, so the parser starts from defaults instead of the old
        // values.
        TQVRDataType dataType(nullptr);
        dataType.SetLength(QStringLiteral("99"));
        dataType.SetUnsigned(true);
        ParseDataTypeText(text, &dataType);
        const QString flags = QString::number(dataType.AutoNumber) + QString::number(dataType.ZeroFill) + QString::number(dataType.Unsigned);
        QCOMPARE(QStringList({dataType.DataType, dataType.Length, QString::number(dataType.Precision), flags, dataType.Items,
                              QString::number(dataType.Seed), QString::number(dataType.Increment)})
                     .join(u'|'),
                 fields);
    }

    // Text with no word in it leaves the data type name as it was.
    void parseDataTypeTextWithoutAWord()
    {
        TQVRDataType dataType(nullptr);
        dataType.SetDataType(QStringLiteral("KEPT"));
        ParseDataTypeText(QStringLiteral(" \r\n "), &dataType);
        QCOMPARE(dataType.DataType, QStringLiteral("KEPT"));
    }

    // Inside a model root the names go through the root's list of data types, so int4 becomes
    // INTEGER and the physical type adds UNSIGNED. For a name of two words, only the first is
    // looked up, through its alias.
    void parseDataTypeTextAgainstAList()
    {
        TTestModelRoot root;
        auto *dataType = root.AddNew<TQVRDataType>();
        ParseDataTypeText(QStringLiteral("int4 unsigned"), dataType);
        QCOMPARE(dataType->DataType, QStringLiteral("INTEGER"));
        QCOMPARE(dataType->GetPhysicalDataType(), QStringLiteral("INTEGER UNSIGNED"));
        ParseDataTypeText(QStringLiteral("character varying(20)"), dataType);
        QCOMPARE(dataType->DataType, QStringLiteral("CHAR")); // the first word, through its alias
        ParseDataTypeText(QStringLiteral("varchar(20)"), dataType);
        QCOMPARE(dataType->GetPhysicalDataType(), QStringLiteral("VARCHAR(20)"));
    }
};

QTEST_GUILESS_MAIN(TestSQLTextUtils)
#include "tst_sqltextutils.moc"
