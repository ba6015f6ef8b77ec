/*
 * Qt Test suite for a SQL tokenizer and a script splitter that cuts SQL scripts into statements.
 * Most checks are table driven: each "_data" slot fills rows, and the slot of the same name
 * without the suffix fetches one row at a time and compares. Render and Tokens turn token arrays
 * into "<type>:<text>" strings so that one row holds types and texts together. SplitBothWays runs
 * the splitter twice on the same script, once with the standard tokenizer and once with a subclass
 * that is read token by token, and turns any disagreement into a failure. Covered are tokenizer
 * flags and symbols, quoting, identity and cloning, the four splitting modes, dialect rules, text
 * carried between Parse calls, reset, invalid bytes and a very long line.
 */
#include <QTest>

#include "zParseScript.h"
#include "zQVRException.h"

namespace {

// Each token as "<type>:<text>", so that a table row shows types and texts together.
QStringList Render(const TQVRTokenDynArray &Tokens)
{
    // The type is written as its number, so expected rows spell token types as numbers; the
    // trailing "1:" seen in most rows is the end token with empty text, which flag 8 leaves out.
    QStringList r;
    for (const TQVRToken &t : Tokens)
        r << QString::number(t.TokenType) + u':' + t.Text;
    return r;
}

// A new tokenizer is made on each call, so no state from one table row can leak into the next;
// Flags 0 asks for no option.
QStringList Tokens(const QString &Text, quint8 Flags = 0)
{
    TQVRTokenizer tokenizer;
    return Render(tokenizer.Tokenize(Text, Flags));
}

// The tokenizer of the unit under another type, which the splitter reads token by token.
class TTokenByTokenTokenizer : public TQVRTokenizer
{
};

// The statements of a whole script in a dialect, read by characters and token by token, which
// must agree.
QStringList SplitBothWays(TSQLDialect Dialect, int Mode, bool Compact, const QString &Text)
{
    // Index 0 holds the result read by characters with the standard tokenizer, index 1 the result
    // read token by token.
    QStringList results[2];
    for (int i = 0; i < 2; ++i) {
        TQVRSQLScriptParser parser;
        // The subclass adds nothing, so its rules equal the standard ones; any difference between
        // the two runs can only come from the way the splitter reads them.
        if (i == 1)
            parser.Tokenizer = std::make_shared<TTokenByTokenTokenizer>();
        parser.ParseMode = quint8(Mode);
        parser.Compact = Compact;
        parser.Dialect = Dialect;
        // ParseEnd after Parse turns the text still pending at the end into a last statement, so
        // the script's last statement needs no terminator.
        parser.Parse(Text);
        parser.ParseEnd();
        results[i] = parser.Statements;
    }
    // On a mismatch the returned list starts with a marker line and then holds both results, so
    // the caller's comparison fails and its message shows both lists.
    if (results[0] != results[1])
        return QStringList{QStringLiteral("characters and tokens differ")} + results[0] + results[1];
    return results[0];
}

} // namespace

// Each private slot is one test function run by QTest; a slot named "x_data" feeds the rows of
// slot "x".
class TestParseScript : public QObject
{
    Q_OBJECT

private slots:
    // Flags are bits that combine, as the row names show: 2 drops whitespace, 4 comments, 8 the
    // end token, 16 collapses whitespace runs into one blank, 32 gives every number one type, 64
    // strips quotes; 20 is 16 plus 4.
    void tokens_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QStringList>("tokens");
        // Symbols are matched longest first, so "<=" is one token, while "=<" is no known pair and
        // falls into "=" and "<".
        QTest::newRow("two-character symbol") << "a<=b" << 0 << QStringList{"9:a", "6:<=", "9:b", "1:"};
        QTest::newRow("no symbol =<") << "a=<b" << 0 << QStringList{"9:a", "6:=", "6:<", "9:b", "1:"};
        QTest::newRow("not equal") << "a<>b" << 0 << QStringList{"9:a", "6:<>", "9:b", "1:"};
        // An apostrophe inside a word stays part of the word instead of opening a literal.
        QTest::newRow("apostrophe inside a word") << "it's" << 0 << QStringList{"9:it's", "1:"};
        // A doubled quote is no escape here: "'it''s'" closes after "it" and opens again, giving
        // the two tokens 'it' and 's'.
        QTest::newRow("doubled quote gives two quoted tokens") << "'it''s'" << 0 << QStringList{"7:'it'", "7:'s'", "1:"};
        // An open literal runs to the end and gets its closing quote appended, so "'abc" comes out
        // as "'abc'".
        QTest::newRow("unterminated quote gets its quote") << "x 'abc" << 0 << QStringList{"9:x", "11: ", "7:'abc'", "1:"};
        QTest::newRow("unterminated block comment") << "a /* open" << 0 << QStringList{"9:a", "11: ", "12:/* open", "1:"};
        QTest::newRow("slash is a symbol") << "a/b" << 0 << QStringList{"9:a", "6:/", "9:b", "1:"};
        // Without a dialect "--" starts no comment; compare the Generic dialect row in
        // dialectTokens_data, where "--b" is a comment.
        QTest::newRow("double hyphen is two symbols") << "-- x" << 0 << QStringList{"6:-", "6:-", "11: ", "9:x", "1:"};
        QTest::newRow("hash is no comment") << "#x" << 0 << QStringList{"6:#", "9:x", "1:"};
        // "1.2.3" reads as "1.2" and then ".3", because a number takes one point at most; "-5" is
        // one integer token with its sign.
        QTest::newRow("numbers") << "-5 1. .5 1.2.3" << 0
                                 << QStringList{"3:-5", "11: ", "2:1.", "11: ", "2:.5", "11: ", "2:1.2", "2:.3", "1:"};
        QTest::newRow("hyphen inside a word") << "x-1" << 0 << QStringList{"9:x-1", "1:"};
        QTest::newRow("integer joins the word after it") << "2nd 123abc" << 0 << QStringList{"9:2nd", "11: ", "9:123abc", "1:"};
        // "1" stays an integer, while "-2" joins "abc" into the word "-2abc", as in the row above
        // for unsigned integers.
        QTest::newRow("negative integer joins too") << "1-2abc" << 0 << QStringList{"3:1", "9:-2abc", "1:"};
        // A line comment takes its line break with it; with CR LF only the first pair is taken and
        // the second stays whitespace.
        QTest::newRow("line comment keeps its CR LF") << "//c\r\n\r\nx" << 0 << QStringList{"12://c\r\n", "11:\r\n", "9:x", "1:"};
        // With LF the comment takes a second line break as well, so no whitespace token is left
        // between "//c" and "x".
        QTest::newRow("line comment takes a second line break") << "//c\n\nx" << 0 << QStringList{"12://c\n\n", "9:x", "1:"};
        QTest::newRow("block comment") << "a/*b*/c" << 0 << QStringList{"9:a", "12:/*b*/", "9:c", "1:"};
        // The length argument keeps the embedded NUL, which a plain literal would end the string
        // at; the expected token is built the same way.
        QTest::newRow("NUL is whitespace") << QString::fromUtf16(u"a\0b", 3) << 0
                                           << QStringList{"9:a", QString::fromUtf16(u"11:\0", 4), "9:b", "1:"};
        QTest::newRow("latin-1 and wide letters are word characters")
            << QStringLiteral("\u00e9t\u00e9 x\u65e5\u672c y") << 0
            << QStringList{QStringLiteral("9:\u00e9t\u00e9"), "11: ", QStringLiteral("9:x\u65e5\u672c"), "11: ", "9:y", "1:"};
        // Even empty text yields the end token.
        QTest::newRow("empty text") << "" << 0 << QStringList{"1:"};

        QTest::newRow("2: whitespace dropped") << "a b" << 2 << QStringList{"9:a", "9:b", "1:"};
        QTest::newRow("4: comments dropped") << "a/*c*/b" << 4 << QStringList{"9:a", "9:b", "1:"};
        // With the comment dropped, "123" and "abc" meet as if adjacent and join into one word, as
        // in the integer row above.
        QTest::newRow("4: join across a dropped comment") << "123/*c*/abc" << 4 << QStringList{"9:123abc", "1:"};
        QTest::newRow("8: no end token") << "a" << 8 << QStringList{"9:a"};
        QTest::newRow("16: whitespace collapsed") << "a \t\r\n b" << 16 << QStringList{"9:a", "11: ", "9:b", "1:"};
        // Dropping the comment leaves two whitespace runs in a row; the second is dropped, so one
        // blank stays between the words.
        QTest::newRow("16+4: second whitespace dropped") << "a /*c*/ b" << 20 << QStringList{"9:a", "11: ", "9:b", "1:"};
        QTest::newRow("32: one number type") << "1 2.5" << 32 << QStringList{"5:1", "11: ", "5:2.5", "1:"};
        // Flag 64 strips the quotes of each literal, single or double; the doubled quote still
        // gives two tokens, "it" and "s".
        QTest::newRow("64: unquoted") << "'it''s' \"x\"" << 64 << QStringList{"7:it", "7:s", "11: ", "7:x", "1:"};
        QTest::newRow("64: unterminated unquoted") << "'ab" << 64 << QStringList{"7:ab", "1:"};
    }
    void tokens()
    {
        QFETCH(QString, text);
        QFETCH(int, flags);
        QFETCH(QStringList, tokens);
        // QFETCH names must match the column names given in tokens_data.
        QCOMPARE(Tokens(text, quint8(flags)), tokens);
    }

    // SetCharState with nullptr leaves "#" with no state; such a character comes out as a token of
    // type 0 holding itself, and tfDropStateless removes it.
    void charactersWithoutState()
    {
        TQVRTokenizer tokenizer;
        tokenizer.SetCharState('#', '#', nullptr);
        QCOMPARE(Render(tokenizer.Tokenize(QStringLiteral("a#b"), 0)), (QStringList{"9:a", "0:#", "9:b", "1:"}));
        QCOMPARE(Render(tokenizer.Tokenize(QStringLiteral("a#b"), tfDropStateless)), (QStringList{"9:a", "9:b", "1:"}));
    }

    // After "||=" is added it is taken whole, yet "||" alone is still no symbol and falls into two
    // "|" tokens.
    void addedSymbolsAreReadLongestFirst()
    {
        TQVRTokenizer tokenizer;
        tokenizer.SymbolState()->AddSymbol(QStringLiteral("||="));
        QCOMPARE(Render(tokenizer.Tokenize(QStringLiteral("a||=b|c||d"), 0)),
                 (QStringList{"9:a", "6:||=", "9:b", "6:|", "9:c", "6:|", "6:|", "9:d", "1:"}));
    }

    // Unquote strips only a pair of the given quote at both ends; one quote alone, another quote
    // character or an open literal come back unchanged.
    void quoteAndUnquote_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("unquoted");
        QTest::newRow("quoted") << "'abc'" << "abc";
        QTest::newRow("empty quoted") << "''" << "";
        QTest::newRow("one quote only") << "'" << "'";
        QTest::newRow("other quote") << "\"abc\"" << "\"abc\"";
        QTest::newRow("open only") << "'abc" << "'abc";
    }
    void quoteAndUnquote()
    {
        QFETCH(QString, text);
        QFETCH(QString, unquoted);
        TQVRTokenizer tokenizer;
        QCOMPARE(tokenizer.QuoteState()->Unquote(text, u'\''), unquoted);
        // Quote wraps the text in the given quote character.
        QCOMPARE(tokenizer.QuoteState()->Quote(QStringLiteral("x"), u'\''), QStringLiteral("'x'"));
    }

    // IsEqual compares identity, not settings: two default tokenizers are unequal, and their
    // AsText strings differ although both start with the class name.
    void abstractObject()
    {
        TQVRTokenizer a;
        TQVRTokenizer b;
        QVERIFY(a.IsEqual(&a));
        QVERIFY(!a.IsEqual(&b));
        QVERIFY(a.AsText().startsWith(QStringLiteral("TQVRTokenizer <")));
        QVERIFY(a.AsText().endsWith(u'>'));
        QVERIFY(a.AsText() != b.AsText());
        // If Clone returns, QFAIL ends the test; an exception of any other type would error the
        // test instead of matching the catch.
        try {
            a.Clone();
            QFAIL("Clone must raise");
        } catch (const EQVRException &e) {
            QCOMPARE(e.Message(), QStringLiteral("Clonning is not supported by this class"));
        }
    }

    // "terminator" is set before Parse and "terminatorAfter" is expected after it, since mode 2
    // commands change the terminator; split() calls no ParseEnd, so text after the last terminator
    // must show up in "pending".
    void split_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<QString>("terminator");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QString>("pending");
        QTest::addColumn<QString>("terminatorAfter");

        QTest::newRow("0: two statements") << 0 << true << ";" << "select 1;\nselect 2;"
                                           << QStringList{"select 1", "select 2"} << "" << ";";
        QTest::newRow("0: last one pending") << 0 << true << ";" << "select 1; select 2"
                                             << QStringList{"select 1"} << "select 2" << ";";
        QTest::newRow("0: terminator inside a literal") << 0 << true << ";" << "insert into t values ('a;b', 'c--d');"
                                                        << QStringList{"insert into t values ('a;b', 'c--d')"} << "" << ";";
        // Compacting drops comments, including the ";" inside "// x;", and joins the remaining
        // pieces with single blanks.
        QTest::newRow("0: compact drops comments and line breaks")
            << 0 << true << ";" << "select /* c; */ a,\n\n   b // x;\nfrom t;" << QStringList{"select a, b from t"} << "" << ";";
        // Without compacting the text is kept as written, comments and CR LF included; only the
        // blank before the terminator is trimmed.
        QTest::newRow("0: full keeps them") << 0 << false << ";" << "select a -- x\r\nfrom /*;*/ t ;"
                                           << QStringList{"select a -- x\r\nfrom /*;*/ t"} << "" << ";";
        // Terminators with nothing but blanks before them add no empty statements.
        QTest::newRow("0: only a terminator") << 0 << false << ";" << " ; ;" << QStringList{} << "" << ";";
        // Mode 1 ends a statement at "GO" in any case, both on its own line and between words on
        // one line.
        QTest::newRow("1: GO on its own line and inside one")
            << 1 << true << ";" << "select 1\nGO\nselect 2 go select 3\ngo" << QStringList{"select 1", "select 2", "select 3"} << "" << ";";
        QTest::newRow("1: GO inside a word or literal is none")
            << 1 << false << ";" << "select 'go', gone\ngo" << QStringList{"select 'go', gone"} << "" << ";";
        // In mode 2 the SET TERM commands are consumed and never added as statements; under "^"
        // the ";" inside the procedure body ends nothing.
        QTest::newRow("2: SET TERM around a procedure")
            << 2 << false << ";"
            << "SET TERM ^ ;\nCREATE PROCEDURE P AS BEGIN x = 1; y = 2; END^\nSET TERM ; ^\nselect 1;"
            << QStringList{"CREATE PROCEDURE P AS BEGIN x = 1; y = 2; END", "select 1"} << "" << ";";
        // The new terminator "!!" stays after Parse, so the ";" after "select 2" ends nothing and
        // that text is pending.
        QTest::newRow("2: SET TERM stays changed") << 2 << true << ";" << "set term !! ;\nselect 1!!select 2;"
                                                   << QStringList{"select 1"} << "select 2;" << "!!";
        // "$ $" with a blank between is no "$$", so it ends nothing and stays in the pending text.
        QTest::newRow("2: terminator written together or apart")
            << 2 << false << "$$" << "a $$ b $ $ c" << QStringList{"a"} << "b $ $ c" << "$$";
        // In "x$$$" the first two dollars end "x" and the third is left pending alone.
        QTest::newRow("2: terminator right after a short token")
            << 2 << false << "$$" << "insert into t values (1)$$x$$$" << QStringList{"insert into t values (1)", "x"} << "$" << "$$";
        QTest::newRow("2: terminator ignores case") << 2 << false << "GO" << "select 1 go" << QStringList{"select 1"} << "" << "GO";
        // In "DELIMITER $$;" the ";" is the old terminator ending the command, and "$$" becomes
        // the terminator, so the ";" inside the next statement ends nothing.
        QTest::newRow("2: DELIMITER") << 2 << false << ";" << "DELIMITER $$;\nselect 1; select 2$$"
                                      << QStringList{"select 1; select 2"} << "" << "$$";
        // SET TERM with no new terminator after it is no command but an ordinary statement ended
        // by ";".
        QTest::newRow("2: SET TERM without a new terminator is a statement")
            << 2 << false << ";" << "SET TERM ;\nselect 1;" << QStringList{"SET TERM", "select 1"} << "" << ";";
        QTest::newRow("2: blanks around the new terminator") << 2 << false << ";" << "SET TERM   ^   ;\nselect 1^"
                                                             << QStringList{"select 1"} << "" << "^";
        // With an empty terminator nothing can end, so the whole text stays pending and the
        // terminator stays empty.
        QTest::newRow("2: empty terminator ends nothing") << 2 << false << "" << "select 1; select 2;"
                                                         << QStringList{} << "select 1; select 2;" << "";
        // Mode 3 ends a statement at a blank line, also with CR LF; the line break inside the
        // statement becomes a blank even without compacting, and the ";" is removed.
        QTest::newRow("3: blank line ends a statement")
            << 3 << false << ";" << "select 1\nfrom t;\n\nselect 2\r\n\r\nselect 3" << QStringList{"select 1 from t", "select 2"}
            << "select 3" << ";";
        // A line holding only blanks and tabs counts as a blank line.
        QTest::newRow("3: blank line with blanks on it") << 3 << true << ";" << "select 1\n  \t\nselect 2\n\n"
                                                         << QStringList{"select 1", "select 2"} << "" << ";";
        // A terminator alone gives no statement; in "select 1 ;" the ";" is removed but the blank
        // before it stays.
        QTest::newRow("3: a lone terminator is no statement") << 3 << false << ";" << ";\n\nselect 1 ;\n\n"
                                                             << QStringList{"select 1 "} << "" << ";";
        // The line break taken by the line comment already ends the statement, so the comment
        // stays in it and "x" is pending without its leading blank.
        QTest::newRow("3: after a line comment's line break") << 3 << false << ";" << "select 1 //c\n x"
                                                              << QStringList{"select 1 //c"} << "x" << ";";
        // An open literal hides both the ";" and the blank line; the pending text gets the closing
        // quote, as the tokenizer appends it.
        QTest::newRow("unterminated literal stays pending") << 0 << false << ";" << "select 'abc;\n\ndef"
                                                            << QStringList{} << "select 'abc;\n\ndef'" << ";";
        // An open block comment keeps its text as written, as in the tokenizer rows.
        QTest::newRow("unterminated comment stays pending") << 0 << false << ";" << "select 1 /* ; "
                                                            << QStringList{} << "select 1 /* ; " << ";";
    }
    void split()
    {
        QFETCH(int, mode);
        QFETCH(bool, compact);
        QFETCH(QString, terminator);
        QFETCH(QString, text);
        QFETCH(QStringList, statements);
        QFETCH(QString, pending);
        QFETCH(QString, terminatorAfter);
        TQVRSQLScriptParser parser;
        parser.ParseMode = quint8(mode);
        parser.Compact = compact;
        parser.Terminator = terminator;
        parser.Parse(text);
        // Statements holds the statements this Parse call produced, and Count() must agree with
        // its size.
        QCOMPARE(parser.Statements, statements);
        QCOMPARE(parser.Count(), statements.size());
        QCOMPARE(parser.PendingText, pending);
        QCOMPARE(parser.Terminator, terminatorAfter);
    }

    // Statements as each system's own client ends them: the ";" (or the terminator a client
    // command sets) outside literals, comments and routine bodies, GO and "/" lines; client
    // commands and texts of nothing but comments are no statements. The whole text is taken as
    // one script (the last statement needs no terminator).
    void dialectSplit_data()
    {
        QTest::addColumn<int>("dialect");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("statements");
        // Short integer aliases, since the column holds an int that dialectSplit turns back into
        // TSQLDialect.
        const int sqlite = int(TSQLDialect::SQLite), pg = int(TSQLDialect::PostgreSQL), my = int(TSQLDialect::MySQL),
                  ib = int(TSQLDialect::InterBase), ora = int(TSQLDialect::Oracle), ms = int(TSQLDialect::SQLServer);

        // A leading comment belongs to the statement after it; the trailing "-- c;" stays inside
        // the statement, which ends at the ";" on the next line, and the last line of only
        // comments gives no statement.
        QTest::newRow("comments neither end nor start a statement")
            << sqlite << "-- a; b\nselect 1 /* ; */, '--;' -- c;\n;\n/* x; */ -- y\n"
            << QStringList{"-- a; b\nselect 1 /* ; */, '--;' -- c;"};
        QTest::newRow("prefixed literals are one literal")
            << sqlite << "select X'3B', N'a;b', 'it''s;';select 2" << QStringList{"select X'3B', N'a;b', 'it''s;'", "select 2"};
        // CASE ... END inside the trigger does not close its BEGIN, and names in brackets or
        // backquotes hide their ";".
        QTest::newRow("sqlite trigger body whole, CASE inside")
            << sqlite
            << "CREATE TRIGGER t AFTER INSERT ON x BEGIN\n UPDATE x SET a = CASE WHEN 1 THEN 2 END;\n DELETE FROM y;\nEND;\nselect [a;b], `c;d`;"
            << QStringList{"CREATE TRIGGER t AFTER INSERT ON x BEGIN\n UPDATE x SET a = CASE WHEN 1 THEN 2 END;\n DELETE FROM y;\nEND",
                           "select [a;b], `c;d`"};
        // BEGIN opens a body only inside the trigger; standing alone, "BEGIN;" and "COMMIT;" are
        // ordinary statements.
        QTest::newRow("a trigger after a comment is still one")
            << sqlite << "/* c */ create temp trigger t before delete on x begin select 1; end;BEGIN;COMMIT;"
            << QStringList{"/* c */ create temp trigger t before delete on x begin select 1; end", "BEGIN", "COMMIT"};
        QTest::newRow("a table named trigger is no routine")
            << sqlite << "create table trigger (begin int);select 1;" << QStringList{"create table trigger (begin int)", "select 1"};

        // The dollar quote with tag "x" is not closed by "$$", and the dollar inside the word
        // "a$b" opens nothing.
        QTest::newRow("dollar quotes hold a routine body")
            << pg << "CREATE FUNCTION f() RETURNS int AS $$ BEGIN RETURN 1; END; $$ LANGUAGE plpgsql;\nSELECT $x$ ; $$ ; $x$, a$b;"
            << QStringList{"CREATE FUNCTION f() RETURNS int AS $$ BEGIN RETURN 1; END; $$ LANGUAGE plpgsql",
                           "SELECT $x$ ; $$ ; $x$, a$b"};
        // Backslash lines at a line start, even after blanks, are client commands and are dropped;
        // E'' strings take backslash escapes and block comments nest.
        QTest::newRow("escape strings, nested comments, psql commands")
            << pg << "\\restrict k\nSELECT E'it\\'s;', U&'a;b' /* 1 /* 2; */ 3; */;\n  \\connect x\nSELECT 2;\n\\unrestrict k\n"
            << QStringList{"SELECT E'it\\'s;', U&'a;b' /* 1 /* 2; */ 3; */", "SELECT 2"};
        QTest::newRow("a backslash inside a statement is no command")
            << pg << "SELECT 'a'\n\\x\n;" << QStringList{"SELECT 'a'\n\\x"};
        // BEGIN ATOMIC opens a body up to its END, while a separate "BEGIN;" and "END;" are
        // statements of their own.
        QTest::newRow("BEGIN ATOMIC body whole")
            << pg << "CREATE PROCEDURE p() LANGUAGE sql BEGIN ATOMIC INSERT INTO t VALUES (1); SELECT 2; END;\nBEGIN;\nEND;"
            << QStringList{"CREATE PROCEDURE p() LANGUAGE sql BEGIN ATOMIC INSERT INTO t VALUES (1); SELECT 2; END", "BEGIN", "END"};
        QTest::newRow("a terminator inside brackets ends nothing")
            << pg << "CREATE RULE r AS ON INSERT TO t DO INSTEAD (INSERT INTO a VALUES (1); INSERT INTO b VALUES (2));\nSELECT (1);"
            << QStringList{"CREATE RULE r AS ON INSERT TO t DO INSTEAD (INSERT INTO a VALUES (1); INSERT INTO b VALUES (2))", "SELECT (1)"};
        // The open dollar quote hides the ";" before "y", and the last statement runs to the end
        // of the text.
        QTest::newRow("unterminated dollar quote runs to the end")
            << pg << "SELECT 1; SELECT $a$ x; y" << QStringList{"SELECT 1", "SELECT $a$ x; y"};

        // The DELIMITER lines change the terminator and are dropped, and lines of only comments
        // give no statement.
        QTest::newRow("DELIMITER lines set the terminator and are not sent")
            << my
            << "-- routines\n\nDELIMITER $$\nCREATE PROCEDURE p() BEGIN SELECT 1; END$$\n/* c */\nDELIMITER //\nselect 'a//b'//\nDELIMITER ;\nselect 2;"
            << QStringList{"CREATE PROCEDURE p() BEGIN SELECT 1; END", "select 'a//b'", "select 2"};
        QTest::newRow("DELIMITER ;; and a conditional comment around a trigger")
            << my
            << "DELIMITER ;;\n/*!50003 CREATE*/ /*!50017 DEFINER=`u`@`h`*/ /*!50003 TRIGGER t BEFORE INSERT ON x FOR EACH ROW BEGIN SET NEW.a = '/* n */;'; END */;;\nDELIMITER ;\n/*!40101 SET NAMES utf8 */;"
            << QStringList{"/*!50003 CREATE*/ /*!50017 DEFINER=`u`@`h`*/ /*!50003 TRIGGER t BEFORE INSERT ON x FOR EACH ROW BEGIN SET NEW.a = '/* n */;'; END */",
                           "/*!40101 SET NAMES utf8 */"};
        // As the mariadb client splits it: the terminator ends a statement inside a conditional
        // comment, and the next statement starts with no comment open.
        QTest::newRow("a terminator inside a conditional comment")
            << my << "/*!;CREATE*/TRIGGER BEGIN;" << QStringList{"/*!", "CREATE*/TRIGGER BEGIN"};
        // MySQL strings take backslash escapes, "#" starts a comment, and "--" starts one only
        // when a blank follows, so "5--1" stays code.
        QTest::newRow("backslash escapes, hash comments, dashes without a blank")
            << my << "select 'it\\'s;', \"a\\\";\" # x;\n, 5--1;\nselect _utf8mb4'x;y' -- z;\n;"
            << QStringList{"select 'it\\'s;', \"a\\\";\" # x;\n, 5--1", "select _utf8mb4'x;y' -- z;"};
        // IF ... END IF and CASE ... END nest inside the procedure body without closing it.
        QTest::newRow("a routine without DELIMITER keeps its body")
            << my << "CREATE DEFINER=`root`@`%` PROCEDURE p() BEGIN IF 1 THEN SELECT 1; END IF; SELECT CASE WHEN 1 THEN 2 END; END;\nselect 3;"
            << QStringList{"CREATE DEFINER=`root`@`%` PROCEDURE p() BEGIN IF 1 THEN SELECT 1; END IF; SELECT CASE WHEN 1 THEN 2 END; END",
                           "select 3"};
        // DELIMITER with nothing after it is dropped, and the terminator stays ";".
        QTest::newRow("DELIMITER with nothing after it changes nothing")
            << my << "DELIMITER\nselect 1;\nDELIMITER   \nselect 2;" << QStringList{"select 1", "select 2"};

        // isql commands such as SET SQL DIALECT and SET AUTODDL are dropped; SET TERM is still
        // seen after a comment on its line.
        QTest::newRow("SET TERM after a comment, isql's own commands left out")
            << ib
            << "SET SQL DIALECT 3;\n/* procs */ SET TERM ^ ;\nCREATE PROCEDURE p AS DECLARE VARIABLE v INT; BEGIN v = 1; END^\nSET TERM ; ^\nSET AUTODDL ON;\nCOMMIT WORK;"
            << QStringList{"CREATE PROCEDURE p AS DECLARE VARIABLE v INT; BEGIN v = 1; END", "COMMIT WORK"};
        // The trigger body after AS is kept whole up to its END, while ALTER TRIGGER and SET
        // GENERATOR remain statements.
        QTest::newRow("a routine body after AS whole without SET TERM")
            << ib << "CREATE TRIGGER t FOR x AS DECLARE v INT; BEGIN IF (1=1) THEN v = q'{;}'; END;\nALTER TRIGGER t INACTIVE;\nSET GENERATOR g TO 1;"
            << QStringList{"CREATE TRIGGER t FOR x AS DECLARE v INT; BEGIN IF (1=1) THEN v = q'{;}'; END", "ALTER TRIGGER t INACTIVE",
                           "SET GENERATOR g TO 1"};

        // REM lines are dropped; a "/" line after a statement already ended by ";" sends nothing
        // more; PL/SQL blocks keep their final ";"; a slash line may have blanks around it.
        QTest::newRow("PL/SQL blocks end at a slash line, a slash does not run twice")
            << ora
            << "REM a; b\nCREATE TABLE t (a NUMBER);\n/\nCREATE OR REPLACE PROCEDURE p IS\nBEGIN\n  NULL;\nEND;\n/\nDECLARE v VARCHAR2(9) := q'[it's; /]';\nBEGIN NULL; END;\n  /  \nselect '/' from dual\n/\n"
            << QStringList{"CREATE TABLE t (a NUMBER)", "CREATE OR REPLACE PROCEDURE p IS\nBEGIN\n  NULL;\nEND;",
                           "DECLARE v VARCHAR2(9) := q'[it's; /]';\nBEGIN NULL; END;", "select '/' from dual"};
        // PROMPT lines are dropped, and the q-quote hides the "/" line inside it.
        QTest::newRow("a package and its body, PROMPT lines, a q-quote across lines")
            << ora
            << "PROMPT making the package; now\nCREATE OR REPLACE PACKAGE pk AS\n  PROCEDURE p;\nEND pk;\n/\n"
               "CREATE OR REPLACE PACKAGE BODY pk AS\n  PROCEDURE p IS\n  BEGIN\n    DBMS_OUTPUT.PUT_LINE(q'{a;\n/\n}');\n  END p;\nEND pk;\n/\n"
               "CREATE OR REPLACE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW\nBEGIN\n  :NEW.a := 1;\nEND;\n/\n"
               "UPDATE t SET a = 2\n/\n"
            << QStringList{"CREATE OR REPLACE PACKAGE pk AS\n  PROCEDURE p;\nEND pk;",
                           "CREATE OR REPLACE PACKAGE BODY pk AS\n  PROCEDURE p IS\n  BEGIN\n    DBMS_OUTPUT.PUT_LINE(q'{a;\n/\n}');\n  END p;\nEND pk;",
                           "CREATE OR REPLACE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW\nBEGIN\n  :NEW.a := 1;\nEND;",
                           "UPDATE t SET a = 2"};
        QTest::newRow("a slash in a comment or literal is no slash line")
            << ora << "select 1 from dual /*\n/\n*/;\nselect '\n/\n' from dual;" << QStringList{"select 1 from dual /*\n/\n*/", "select '\n/\n' from dual"};

        // A GO line may carry a count and a comment and ends the batch once; "cargo" holds no GO,
        // and a GO inside a comment ends nothing.
        QTest::newRow("GO lines end batches")
            << ms << "SET ANSI_NULLS ON\nGO\nselect cargo from t\n  go 2 -- twice\nselect 'GO' /*\nGO\n*/\nGO"
            << QStringList{"SET ANSI_NULLS ON", "select cargo from t", "select 'GO' /*\nGO\n*/"};
        // A body after AS with no BEGIN keeps its ";" and runs to GO; with BEGIN it ends at the
        // matching END, whose ";" then ends the statement.
        QTest::newRow("a body after AS without a block runs to GO")
            << ms << "CREATE PROCEDURE p AS SELECT 1; SELECT 2;\nGO\nCREATE PROCEDURE q AS BEGIN SELECT [a;b]; END;\nSELECT 3;"
            << QStringList{"CREATE PROCEDURE p AS SELECT 1; SELECT 2;", "CREATE PROCEDURE q AS BEGIN SELECT [a;b]; END", "SELECT 3"};
        QTest::newRow("a script as SQL Server's tools write it")
            << ms
            << "USE [shop]\nGO\nSET ANSI_NULLS ON\nGO\nCREATE TABLE [dbo].[t;1](\n\t[a] [int] NOT NULL\n) ON [PRIMARY]\nGO\n"
               "CREATE TRIGGER [dbo].[tr] ON [dbo].[t;1] AFTER INSERT AS\nBEGIN\n\tSET NOCOUNT ON;\n\tUPDATE [t;1] SET a = 1;\nEND\nGO\n"
               "EXEC sp_addextendedproperty N'MS_Description', N'go; on', N'SCHEMA', N'dbo'\ngo"
            << QStringList{"USE [shop]", "SET ANSI_NULLS ON", "CREATE TABLE [dbo].[t;1](\n\t[a] [int] NOT NULL\n) ON [PRIMARY]",
                           "CREATE TRIGGER [dbo].[tr] ON [dbo].[t;1] AFTER INSERT AS\nBEGIN\n\tSET NOCOUNT ON;\n\tUPDATE [t;1] SET a = 1;\nEND",
                           "EXEC sp_addextendedproperty N'MS_Description', N'go; on', N'SCHEMA', N'dbo'"};
        // "]]" inside a bracketed name is an escaped bracket, and nested comments and N'' literals
        // hide their GO lines.
        QTest::newRow("GO inside names, literals and nested comments")
            << ms << "SELECT [GO\n] AS [x]]\nGO], N'\nGO\n' /* a /* b\nGO\n*/ c\nGO\n*/\nGO\nSELECT 2"
            << QStringList{"SELECT [GO\n] AS [x]]\nGO], N'\nGO\n' /* a /* b\nGO\n*/ c\nGO\n*/", "SELECT 2"};
        // BEGIN TRAN opens no block, so the END after COMMIT closes the procedure's own BEGIN.
        QTest::newRow("BEGIN TRAN opens no block")
            << ms << "CREATE PROCEDURE p AS BEGIN BEGIN TRAN; UPDATE t SET a = 1; COMMIT; END;\nSELECT 1;"
            << QStringList{"CREATE PROCEDURE p AS BEGIN BEGIN TRAN; UPDATE t SET a = 1; COMMIT; END", "SELECT 1"};
    }
    void dialectSplit()
    {
        QFETCH(int, dialect);
        QFETCH(QString, text);
        QFETCH(QStringList, statements);
        // Read by characters, token by token, and as ranges of the text.
        QCOMPARE(SplitBothWays(TSQLDialect(dialect), 2, false, text), statements);
        QStringList ranges;
        // Each range holds offsets into the text with End exclusive, so End minus Start is the
        // statement's length.
        for (const TSQLStatementRange &range : SplitSQLStatements(text, TSQLDialect(dialect)))
            ranges.append(text.mid(range.Start, range.End - range.Start));
        QCOMPARE(ranges, statements);
    }

    // The text carried over from one Parse into the next: a statement may end in the second text,
    // and whether its first line may hold a line command is remembered.
    void dialectPendingText()
    {
        TQVRSQLScriptParser parser;
        parser.ParseMode = 2;
        parser.Compact = false;
        parser.Dialect = TSQLDialect::MySQL;
        // The body opened by BEGIN is not closed when the text ends, so the procedure stays
        // pending, ";" and all.
        parser.Parse(QStringLiteral("select 1; CREATE PROCEDURE p() BEGIN SELECT 1;"));
        QCOMPARE(parser.Statements, QStringList{"select 1"});
        QCOMPARE(parser.PendingText, QStringLiteral("CREATE PROCEDURE p() BEGIN SELECT 1;"));
        // Pending text and new text are joined with a line break, and Statements then holds only
        // this call's statement, not "select 1".
        parser.Parse(QStringLiteral("END; DELIMITER $$\nselect 2$$"));
        QCOMPARE(parser.Statements, (QStringList{"CREATE PROCEDURE p() BEGIN SELECT 1;\nEND"}));
        // DELIMITER follows a statement on the same line, so it is no command and the terminator
        // stays ";".
        QCOMPARE(parser.PendingText, QStringLiteral("DELIMITER $$\nselect 2$$"));
        // ParseEnd turns the pending text into a statement.
        parser.ParseEnd();
        // DELIMITER stood after a statement on its line: no command, and the text runs to the end.
        QCOMPARE(parser.Statements, (QStringList{"CREATE PROCEDURE p() BEGIN SELECT 1;\nEND", "DELIMITER $$\nselect 2$$"}));
        QCOMPARE(parser.Terminator, QStringLiteral(";"));
    }

    // Compacting and the other modes read comments and literals by the dialect as well.
    void dialectInEveryMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("statements");
        // The comment and the line break give one blank before the comma; the dollar quote hides
        // its ";", and the last piece holds only a comment, so it adds nothing.
        QTest::newRow("0 compact") << 0 << true << "select E'a;''b' -- x;\n,  $$;$$ ; /* c */;" << QStringList{"select E'a;''b' , $$;$$"};
        // The GO in the literal and in the line comment end nothing; the last batch holds only a
        // comment and gives no statement.
        QTest::newRow("1") << 1 << false << "select 'GO' -- GO\nGO\n/* only */ GO" << QStringList{"select 'GO' -- GO"};
        // The blank lines inside the dollar quote end nothing, and the final blank lines around
        // the lone comment add no statement.
        QTest::newRow("3") << 3 << false << "select $$\n\n$$;\n\n-- c\n\n" << QStringList{"select $$\n\n$$"};
    }
    void dialectInEveryMode()
    {
        QFETCH(int, mode);
        QFETCH(bool, compact);
        QFETCH(QString, text);
        QFETCH(QStringList, statements);
        QCOMPARE(SplitBothWays(TSQLDialect::PostgreSQL, mode, compact, text), statements);
    }

    void dialectTokens_data()
    {
        QTest::addColumn<int>("dialect");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("tokens");
        // In PostgreSQL an apostrophe inside a word ends it, so "it's" falls into the word "it"
        // and the quoted token "'s", kept as written.
        QTest::newRow("prefixed literal, no apostrophe inside words")
            << int(TSQLDialect::PostgreSQL) << "E'a\\'b' it's" << QStringList{"7:E'a\\'b'", "11: ", "9:it", "7:'s", "1:"};
        // The Generic dialect reads "--" as a line comment taking its text but not its line break,
        // while "//" is two slashes.
        QTest::newRow("dashes and slashes") << int(TSQLDialect::Generic) << "a--b\n//c" << QStringList{"9:a", "12:--b", "11:\n", "6:/", "6:/", "9:c", "1:"};
        // MySQL conditional comment marks come out as symbols so the code inside them is
        // tokenized, while "#" starts a comment.
        QTest::newRow("conditional comment marks") << int(TSQLDialect::MySQL) << "/*!40101 x */ # y"
                                                   << QStringList{"6:/*!40101", "11: ", "9:x", "11: ", "6:*/", "11: ", "12:# y", "1:"};
        // Brackets and backquotes quote names, and a doubled backquote stays inside the name.
        QTest::newRow("names in brackets and backquotes") << int(TSQLDialect::SQLite) << "[a b]`c``d`"
                                                          << QStringList{"7:[a b]", "7:`c``d`", "1:"};
        // The q-quote ends only at ">'", so the apostrophe inside it ends nothing; "2nd" joins
        // into one word as in the default rows.
        QTest::newRow("q-quote and numbers") << int(TSQLDialect::Oracle) << "q'<a'>' 1.5 2nd" << QStringList{"7:q'<a'>'", "11: ", "2:1.5", "11: ", "9:2nd", "1:"};
    }
    void dialectTokens()
    {
        QFETCH(int, dialect);
        QFETCH(QString, text);
        QFETCH(QStringList, tokens);
        TQVRTokenizer tokenizer;
        tokenizer.SetDialect(TSQLDialect(dialect));
        QCOMPARE(Render(tokenizer.Tokenize(text, 0)), tokens);
    }

    void dialectOfDriver()
    {
        // Driver names map onto dialects and unknown names fall back to Generic.
        QCOMPARE(SQLDialectOfDriver(u"sqlite"), TSQLDialect::SQLite);
        QCOMPARE(SQLDialectOfDriver(u"dbisam4"), TSQLDialect::SQLite);
        QCOMPARE(SQLDialectOfDriver(u"PostgreSQL"), TSQLDialect::PostgreSQL);
        QCOMPARE(SQLDialectOfDriver(u"mysql"), TSQLDialect::MySQL);
        QCOMPARE(SQLDialectOfDriver(u"interbase"), TSQLDialect::InterBase);
        QCOMPARE(SQLDialectOfDriver(u"oracle"), TSQLDialect::Oracle);
        QCOMPARE(SQLDialectOfDriver(u"mssqlserver"), TSQLDialect::SQLServer);
        QCOMPARE(SQLDialectOfDriver(u"msaccess2007"), TSQLDialect::Access);
        QCOMPARE(SQLDialectOfDriver(u"other"), TSQLDialect::Generic);
        // SkipSQLComments skips the leading comments and blanks of the dialect and returns a view
        // of the rest.
        QCOMPARE(SkipSQLComments(u"-- a\n /* b */ # c\nSELECT", TSQLDialect::MySQL), QStringView(u"SELECT"));
    }

    // The ";" mode reads the standard tokenizer by characters; a tokenizer of another type is
    // read token by token. Both must give the same statements and the same pending text.
    void characterReadingMatchesTokenReading_data()
    {
        QTest::addColumn<QString>("text");
        // These rows hold no expected statements: the test only asks both readings to agree.
        QTest::newRow("apostrophe inside a word is no quote") << "select it's; x 'a;b' ; don't;y";
        QTest::newRow("quote after a number or a symbol") << "1'a;b';_'c;d';x-'e;f';2.'g;h'";
        QTest::newRow("wide and latin-1 words") << QStringLiteral("\u00e9'a;b';\u65e5'c;d'; \u00d7'e;f'");
        QTest::newRow("comments of both kinds") << "a/*;*/b;c//;\n\nd;e//x\r\n  ;/;/*/;*/;";
        QTest::newRow("line comment ends the text") << "a; b //x\n\n\n  ";
        QTest::newRow("whitespace between comments") << "a /*1*/ /*2*/b;c/*1*/ d; \t e \n\n f";
        QTest::newRow("unterminated double quote") << "a; \"b;c  ";
        QTest::newRow("unterminated block comment") << "a; b /* ;";
        // The length keeps both NUL characters, which a plain literal would cut short.
        QTest::newRow("control characters") << QString::fromUtf16(u"\0a\x1f;\x7f b\x01;\0", 10);
        QTest::newRow("only blanks and terminators") << " ;\n; ;";
        QTest::newRow("nothing") << "";
    }
    void characterReadingMatchesTokenReading()
    {
        QFETCH(QString, text);
        // Parse is called without ParseEnd, so the pending text is compared too.
        for (bool compact : {false, true}) {
            TQVRSQLScriptParser byCharacters;
            byCharacters.Compact = compact;
            byCharacters.Parse(text);
            TQVRSQLScriptParser byTokens;
            byTokens.Compact = compact;
            byTokens.Tokenizer = std::make_shared<TTokenByTokenTokenizer>();
            byTokens.Parse(text);
            QCOMPARE(byCharacters.Statements, byTokens.Statements);
            QCOMPARE(byCharacters.PendingText, byTokens.PendingText);
        }
    }

    // Every other mode reads the standard tokenizer straight from the characters as well: the
    // same statements, pending text and terminator as token by token.
    void everyModeReadsCharactersAsTokens_data()
    {
        QTest::addColumn<QString>("text");
        // Whether "GO" is a separate token depends on how the token before it ends, such as a
        // number, a symbol or a word.
        QTest::newRow("GO after numbers and symbols") << "a 1GO b 1.GO c .5GO d -12go e -GO f _GO g x-GO h 2.5.6GO i";
        QTest::newRow("GO next to quotes and words") << QStringLiteral("'a'GO b GO'x' c GOx d xGO e \u00e9GO f \"q\"go g");
        QTest::newRow("whitespace before terminators") << "select 1 ;\n GO ; x ;  ;GO\n  ;";
        QTest::newRow("line comments and their line breaks") << "a //x\r b //y\n\r c //z\r\n d //w\n\n e\n\n\n f //v\n\n\ng";
        QTest::newRow("blank lines and blanks") << "a\n\nb \n \t\n c;\n\n;\n\n d ;\n\n\n";
        QTest::newRow("procedure under SET TERM") << "SET TERM ^ ;\nCREATE P AS BEGIN x = 1; END^\nSET TERM ; ^\nGO\n\nselect 1;";
        QTest::newRow("DELIMITER and a terminator over tokens") << "DELIMITER $$\nselect 1$$ x $ $ y$$$\ndelimiter ;\nz;";
        // One-character terminators, with "!" inside a literal and a comment that must not end
        // anything.
        QTest::newRow("terminators one character long") << "SET TERM ! ;\na 'x!' !b /*!*/ ! set term ; !\nc ;SET TERM # ;d#e;#";
        // Each new terminator is also a piece of other tokens here: "." of a number, "=" of "<="
        // and ">=", "-" of a negative number and "<" of "<>".
        QTest::newRow("terminators inside other tokens")
            << "SET TERM . ;\na 1.5 . b.SET TERM = .\nc <= d = e>=f=SET TERM - =\n-1 - x-y -\nSET TERM < -\ng <> h < i";
        QTest::newRow("unterminated quote after GO") << "select 1 GO select 'a\n\nb";
        QTest::newRow("unterminated comment") << "select 1 GO select /* x\n\n";
        QTest::newRow("trailing line comment") << "select 1 go\n  x //c\n\n  ";
        QTest::newRow("integer joined across a comment") << "select 1/*c*/GO 2//c\ngo";
    }
    void everyModeReadsCharactersAsTokens()
    {
        QFETCH(QString, text);
        // Mode 0 is compared in characterReadingMatchesTokenReading; here modes 1 to 3 are each
        // tried with and without compacting.
        for (int mode = 1; mode <= 3; ++mode)
            for (bool compact : {false, true}) {
                TQVRSQLScriptParser byCharacters;
                byCharacters.ParseMode = quint8(mode);
                byCharacters.Compact = compact;
                TQVRSQLScriptParser byTokens;
                byTokens.ParseMode = quint8(mode);
                byTokens.Compact = compact;
                byTokens.Tokenizer = std::make_shared<TTokenByTokenTokenizer>();
                // Twice, so that the second text starts with the first one's pending text.
                for (int round = 0; round < 2; ++round) {
                    byCharacters.Parse(text);
                    byTokens.Parse(text);
                    QCOMPARE(byCharacters.Statements, byTokens.Statements);
                    QCOMPARE(byCharacters.PendingText, byTokens.PendingText);
                    // The terminator is compared as well, since SET TERM and DELIMITER change it
                    // while text is read.
                    QCOMPARE(byCharacters.Terminator, byTokens.Terminator);
                }
            }
    }

    // A tokenizer changed after construction is read by its own rules.
    void changedTokenizerIsHonoured_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<QStringList>("statements");
        // With the quote read as a symbol the ";" inside the literal ends a statement, and the
        // empty piece between ";;" adds nothing.
        QTest::newRow("quote made a symbol") << 0 << QStringList{"select 'a", "b'", "x", "y"};
        // With ";" made a word character, only the first statement is ended; no statement follows
        // it.
        QTest::newRow("word takes the terminator") << 1 << QStringList{"select 'a;b'"};
        // ";;" is now one symbol, not the terminator, so "x;;y" stays one statement.
        QTest::newRow("two terminators made one symbol") << 2 << QStringList{"select 'a;b'", "x;;y"};
        QTest::newRow("no change") << 3 << QStringList{"select 'a;b'", "x", "y"};
    }
    void changedTokenizerIsHonoured()
    {
        QFETCH(int, change);
        QFETCH(QStringList, statements);
        // Parser.Tokenizer holds a shared pointer, so both parsers below use this one changed
        // tokenizer.
        auto tokenizer = std::make_shared<TQVRTokenizer>();
        if (change == 0)
            tokenizer->SetCharState('\'', '\'', tokenizer->SymbolState());
        else if (change == 1)
            tokenizer->WordState()->SetChars(';', ';', true);
        else if (change == 2)
            tokenizer->SymbolState()->AddSymbol(QStringLiteral(";;"));
        // IsStandard is false after any of the three changes and true only when the tokenizer is
        // left as made.
        QCOMPARE(tokenizer->IsStandard(), change == 3);
        for (bool compact : {false, true}) {
            TQVRSQLScriptParser parser;
            parser.Compact = compact;
            parser.Tokenizer = tokenizer;
            parser.Parse(QStringLiteral("select 'a;b';x;;y;"));
            QCOMPARE(parser.Statements, statements);
        }
    }

    void pendingTextCarriesIntoTheNextParse()
    {
        TQVRSQLScriptParser parser;
        parser.Compact = false;
        parser.Parse(QStringLiteral("select 1; select 2"));
        QCOMPARE(parser.Statements, QStringList{"select 1"});
        // The pending "select 2" and the new text are joined with a line break, since compacting
        // is off.
        parser.Parse(QStringLiteral("from t; select 3"));
        QCOMPARE(parser.Statements, QStringList{"select 2\nfrom t"});
        QCOMPARE(parser.Statement(0), QStringLiteral("select 2\nfrom t"));
        // An index past the last statement gives an empty string.
        QCOMPARE(parser.Statement(5), QString());

        // Compacting is switched on between calls and applies to the carried text too, so the line
        // break becomes one blank.
        parser.Compact = true;
        parser.Parse(QStringLiteral("\nfrom u;"));
        QCOMPARE(parser.Statements, QStringList{"select 3 from u"});
    }

    void resetAndMissingTokenizer()
    {
        TQVRSQLScriptParser parser;
        parser.ParseMode = 2;
        // "^;" with no blank between still sets "^" as the terminator.
        parser.Parse(QStringLiteral("SET TERM ^;\nselect 1"));
        QCOMPARE(parser.Terminator, QStringLiteral("^"));
        // Reset puts the terminator back to ";" and clears the pending text and the statements.
        parser.Reset();
        QCOMPARE(parser.Terminator, QStringLiteral(";"));
        QVERIFY(parser.PendingText.isEmpty());
        QVERIFY(parser.Statements.isEmpty());

        // Resetting the shared pointer leaves the parser with no tokenizer, so Parse raises.
        parser.Tokenizer.reset();
        QVERIFY_THROWS_EXCEPTION(EQVRException, parser.Parse(QStringLiteral("select 1;")));
        // Parse runs again to check the message; had it not raised, the check above would already
        // have failed.
        try {
            parser.Parse(QStringLiteral("select 1;"));
        } catch (const EQVRException &e) {
            QCOMPARE(e.Message(), QStringLiteral("Tokenizer is not defined"));
        }
    }

    // Script bytes that are no valid UTF-8, and NUL bytes: read as UTF-8 they give replacement
    // characters, read as 8-bit text they are letters; NUL is whitespace either way.
    void bytesThatAreNoText()
    {
        // The explicit length keeps the NUL byte inside the literal.
        const QByteArray bytes("select '\xff\xfe;' , \0 x;\xc3\x28 select 2;", 31);
        const QString utf8 = QString::fromUtf8(bytes);
        const QString latin1 = QString::fromLatin1(bytes);
        for (const QString &text : {utf8, latin1}) {
            TQVRSQLScriptParser parser;
            parser.Compact = false;
            parser.Parse(text);
            // The ";" inside the literal ends nothing, so the text gives exactly two statements.
            QCOMPARE(parser.Statements.size(), 2);
            // Plus one points at the ";" after "x", so the first statement runs up to and without
            // it.
            const qsizetype firstEnd = text.indexOf(QStringLiteral("x;")) + 1;
            QCOMPARE(parser.Statement(0), text.left(firstEnd));
            // The second statement starts right after that ";" and loses the final ";", so the
            // decoded bytes are kept as its first characters.
            QCOMPARE(parser.Statement(1), text.mid(firstEnd + 1).chopped(1));
            QVERIFY(parser.PendingText.isEmpty());
        }
        // The two decodings really differ: UTF-8 gives replacement characters, Latin-1 keeps the
        // byte as a letter.
        QVERIFY(utf8.contains(QChar(0xFFFD)));
        QVERIFY(latin1.contains(QChar(0xC3)));
    }

    // A long single line in every mode: splitting must stay linear in the text's length.
    void longSingleLine_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("compact");
        for (int mode = 0; mode < 4; ++mode)
            for (bool compact : {false, true})
                QTest::newRow(qPrintable(QStringLiteral("mode %1%2").arg(mode).arg(compact ? " compact" : ""))) << mode << compact;
    }
    void longSingleLine()
    {
        QFETCH(int, mode);
        QFETCH(bool, compact);
        // The piece holds a ";" only inside a literal, and one "$" alone, so no mode finds a
        // terminator: no "GO", no blank line and no "$$".
        const QString piece = QStringLiteral("a 'b;' /*c*/ 1.5 $ ");
        // The piece has 19 characters, so it is repeated 10485760 / 19 = 551882 times, giving
        // 10485758 characters on one line.
        const QString line = piece.repeated(10 * 1024 * 1024 / piece.size());
        TQVRSQLScriptParser parser;
        parser.ParseMode = quint8(mode);
        parser.Compact = compact;
        // "$$" is the terminator mode 2 would look for; blanks keep the lone dollars apart, so it
        // never occurs.
        parser.Terminator = QStringLiteral("$$");
        parser.Parse(line);
        // No terminator of any mode occurs outside the literals: everything is pending.
        QVERIFY(parser.Statements.isEmpty());
        // More than half, not all, since compacting drops comments and shortens the text.
        QVERIFY(parser.PendingText.size() > line.size() / 2);
        QVERIFY(parser.PendingText.startsWith(QStringLiteral("a 'b;'")));
    }
};

// Runs the tests with a core application only, as no widgets are needed.
QTEST_GUILESS_MAIN(TestParseScript)
#include "tst_parsescript.moc"
