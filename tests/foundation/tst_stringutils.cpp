/*
 * Pins down the shared string helpers: line splitting, ASCII-only case folding and comparison, yes
 * and true parsing, integer checks, case conversion modes, 1-based searches, delimiter splitting
 * and tokens, and file reading and searching. Most tests are data-driven, each row giving an input
 * and its expected result. FDir is a temporary directory that lives as long as the test object,
 * and WriteFile puts fixture bytes into it so the file functions read real files.
 */
#include <QTest>
#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>

#include "zQVRException.h"
#include "zStringUtils.h"

class TestStringUtils : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;

    // Returns the full path and overwrites any earlier file of that name. A failed or short write
    // stops the whole run through qFatal rather than letting a test read the wrong fixture.
    QString WriteFile(const QString &Name, const QByteArray &Content)
    {
        const QString path = FDir.filePath(Name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(Content) != Content.size())
            qFatal("cannot write the fixture file");
        return path;
    }

private slots:
    // Lines end at CR LF, CR or LF, as the text editors of every system write them.
    void splitLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        // Empty text gives one empty line, not an empty list.
        QTest::newRow("empty") << QString() << QStringList{QString()};
        QTest::newRow("one line") << QStringLiteral("a") << QStringList{"a"};
        QTest::newRow("break at the end") << QStringLiteral("a\n") << QStringList{"a", ""};
        QTest::newRow("mixed breaks") << QStringLiteral("a\r\nb\rc\nd") << QStringList{"a", "b", "c", "d"};
        // Only CR followed by LF forms one break. LF then CR are two breaks with an empty line
        // between them.
        QTest::newRow("LF CR is two breaks") << QStringLiteral("a\n\rb") << QStringList{"a", "", "b"};
        QTest::newRow("CR at the end") << QStringLiteral("a\r") << QStringList{"a", ""};
        QTest::newRow("blank lines kept") << QStringLiteral("\r\n\r\n") << QStringList{"", "", ""};
    }
    void splitLines()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QCOMPARE(SplitLines(text), lines);
        // One leading U+FEFF is dropped, and text without it comes back unchanged.
        QCOMPARE(WithoutByteOrderMark(QChar(0xFEFF) + text), text);
        QCOMPARE(WithoutByteOrderMark(text), text);
    }

    // Only A-Z and a-z fold: é and É differ, ß is not SS, and the dotless ı is not i.
    void asciiFolding_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("letters") << "Host" << "hOST" << true;
        QTest::newRow("length") << "abc" << "ab" << false;
        QTest::newRow("non-ascii not folded") << QStringLiteral("é") << QStringLiteral("É") << false;
        QTest::newRow("sharp s is not ss") << QStringLiteral("straße") << "STRASSE" << false;
        QTest::newRow("dotless i is not i") << QStringLiteral("\u0131d") << "ID" << false;
        QTest::newRow("empty") << "" << "" << true;
    }
    void asciiFolding()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(SameText(a, b), same);
        QCOMPARE(CompareText(a, b) == 0, same);
        // IndexOfText gives the index of the first entry that matches after folding: 1 for a match
        // and -1 otherwise.
        QCOMPARE(IndexOfText({QStringLiteral("x"), a}, b), same ? 1 : -1);
    }

    void asciiCaseChangesOnlyAsciiLetters()
    {
        // Only ASCII letters change case, so ß, ä and Ä stay as they are.
        QCOMPARE(UpperCase(QStringLiteral("straße_ä1")), QStringLiteral("STRAßE_ä1"));
        QCOMPARE(LowerCase(QStringLiteral("ÄBC")), QStringLiteral("Äbc"));
        // The comparison runs after folding: raw "a" sorts after "A", yet "abc" sorts before "ABD"
        // because c comes before d.
        QVERIFY(CompareText(QStringLiteral("abc"), QStringLiteral("ABD")) < 0);
        QVERIFY(CompareText(QStringLiteral("b"), QStringLiteral("A")) > 0);
        // The search ignores case, so both "X" and "x" are replaced.
        QCOMPARE(ReplaceText(QStringLiteral("aXbxc"), QStringLiteral("x"), QStringLiteral("--")), QStringLiteral("a--b--c"));
    }

    // IsYes accepts only "yes" in any case. IsOneOrYes adds "1". IsTrueText also accepts "true"
    // and "y". Blanks are not trimmed and "01" is not 1.
    void booleanTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("oneOrYes");
        QTest::addColumn<bool>("trueText");
        QTest::newRow("Yes") << "Yes" << true << true << true;
        QTest::newRow("yEs") << "yEs" << true << true << true;
        QTest::newRow("1") << "1" << false << true << true;
        QTest::newRow("true") << "true" << false << false << true;
        QTest::newRow("y") << "y" << false << false << true;
        QTest::newRow("blank before yes") << " yes" << false << false << false;
        QTest::newRow("0") << "0" << false << false << false;
        QTest::newRow("empty") << "" << false << false << false;
        QTest::newRow("01") << "01" << false << false << false;
    }
    void booleanTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, yes);
        QFETCH(bool, oneOrYes);
        QFETCH(bool, trueText);
        QCOMPARE(IsYes(text), yes);
        QCOMPARE(IsOneOrYes(text), oneOrYes);
        QCOMPARE(IsTrueText(text), trueText);
    }

    void booleanWriters()
    {
        // The writers give "1"/"0", "TRUE"/"FALSE" and "Yes"/"No".
        QCOMPARE(BoolToDigit(true) + BoolToDigit(false), QStringLiteral("10"));
        QCOMPARE(BoolToTrueFalse(true) + BoolToTrueFalse(false), QStringLiteral("TRUEFALSE"));
        QCOMPARE(BoolToYesNo(true) + BoolToYesNo(false), QStringLiteral("YesNo"));
    }

    // IsInteger takes an optional leading '-' and then ASCII digits, and it even accepts a lone
    // '-'. It rejects '+', blanks, decimals and other digits. StrToIntIfNumeric gives 0 for
    // anything it cannot convert, including 2147483648, which IsInteger accepts but which is past
    // the int range. IsDigitsOnly needs at least one ASCII digit and nothing else.
    void numbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isInteger");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("digitsOnly");
        QTest::newRow("lone minus") << "-" << true << 0 << false;
        QTest::newRow("minus 5") << "-5" << true << -5 << false;
        QTest::newRow("5 minus") << "5-" << false << 0 << false;
        QTest::newRow("empty") << "" << false << 0 << false;
        QTest::newRow("123") << "123" << true << 123 << true;
        QTest::newRow("leading zeros") << "007" << true << 7 << true;
        QTest::newRow("max") << "2147483647" << true << 2147483647 << true;
        QTest::newRow("min") << "-2147483648" << true << int(-2147483648LL) << false;
        QTest::newRow("beyond 32 bits") << "2147483648" << true << 0 << true;
        QTest::newRow("plus sign") << "+5" << false << 0 << false;
        QTest::newRow("blank") << " 5" << false << 0 << false;
        QTest::newRow("decimal") << "1.5" << false << 0 << false;
        QTest::newRow("arabic-indic digit") << QStringLiteral("\u0663") << false << 0 << false;
    }
    void numbers()
    {
        QFETCH(QString, text);
        QFETCH(bool, isInteger);
        QFETCH(int, value);
        QFETCH(bool, digitsOnly);
        QCOMPARE(IsInteger(text), isInteger);
        QCOMPARE(StrToIntIfNumeric(text), value);
        QCOMPARE(IsDigitsOnly(text), digitsOnly);
    }

    // Mode 0 keeps the text. Mode 1 raises the ASCII letters and mode 2 lowers them. Mode 3 raises
    // the first character and lowers the rest. Mode 4 also raises each letter after an underscore:
    // "CUSTOMER_ORDER_id" gives "Customer_Order_Id". A non-ASCII first character stays, and the
    // rest is still lowered.
    void convertCase_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("after underscore") << 4 << "CUSTOMER_ORDER_id" << "Customer_Order_Id";
        QTest::newRow("after underscore, doubled") << 4 << "_a__b_" << "_A__B_";
        QTest::newRow("first char") << 3 << "cUSTOMER" << "Customer";
        QTest::newRow("first char keeps underscores low") << 3 << "A_B" << "A_b";
        QTest::newRow("mixed") << 0 << "aB" << "aB";
        QTest::newRow("upper, ascii only") << 1 << QStringLiteral("äb_c") << QStringLiteral("äB_C");
        QTest::newRow("lower, ascii only") << 2 << QStringLiteral("ÄB") << QStringLiteral("Äb");
        QTest::newRow("first char non-ascii") << 3 << QStringLiteral("éA") << QStringLiteral("éa");
        // Empty text stays empty in every mode from 0 to 4.
        for (int mode = 0; mode <= 4; ++mode)
            QTest::addRow("empty, mode %d", mode) << mode << "" << "";
    }
    void convertCase()
    {
        QFETCH(int, mode);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(ConvertCase(mode, text), expected);
    }

    // Only the exact names, in exact letter case, map to 1 to 4. Every other name maps to 0.
    void caseModeIndex_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        QTest::newRow("upper") << "Upper case" << 1;
        QTest::newRow("lower") << "Lower case" << 2;
        QTest::newRow("first char") << "First char upper case" << 3;
        QTest::newRow("underscore") << "First char after \"_\" upper case" << 4;
        QTest::newRow("other letter case") << "upper case" << 0;
        QTest::newRow("unknown") << "Title case" << 0;
    }
    void caseModeIndex()
    {
        QFETCH(QString, name);
        QFETCH(int, index);
        QCOMPARE(int(CaseModeIndex(name)), index);
        // Entries 1 to 4 of CaseModeNames are these names, and entry 0 is neither unmatched name.
        QCOMPARE(CaseModeNames().at(index) == name, index != 0);
    }

    // Results are 1-based, and 0 means not found. A start below 1 acts as 1, and a start past the
    // end or an empty sub gives 0. "AAB" in "xaaaBy" gives 3: the failed try at 2 does not skip
    // the match at 3. Only ASCII letters fold, so é does not match É.
    void posTextFrom_data()
    {
        QTest::addColumn<QString>("sub");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("expected");
        QTest::newRow("case ignored") << "B" << "abcb" << 1 << 2;
        QTest::newRow("from start") << "b" << "abcb" << 3 << 4;
        QTest::newRow("at start") << "b" << "abcb" << 4 << 4;
        QTest::newRow("below 1") << "b" << "abcb" << -3 << 2;
        QTest::newRow("past end") << "b" << "abcb" << 5 << 0;
        QTest::newRow("absent") << "x" << "abcb" << 1 << 0;
        QTest::newRow("empty sub") << "" << "abc" << 1 << 0;
        QTest::newRow("partial match first") << "AAB" << "xaaaBy" << 1 << 3;
        QTest::newRow("at the very end") << "Cb" << "abcb" << 2 << 3;
        QTest::newRow("runs past the end") << "bcbx" << "abcb" << 1 << 0;
        QTest::newRow("only ASCII letters fold") << QString::fromUtf8("\xc3\xa9") << QString::fromUtf8("a\xc3\x89") << 1
                                                 << 0;
    }
    void posTextFrom()
    {
        QFETCH(QString, sub);
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, expected);
        QCOMPARE(PosTextFrom(sub, text, start), expected);
    }

    void startsEnds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("piece");
        QTest::addColumn<bool>("starts");
        QTest::addColumn<bool>("ends");
        // Both checks ignore case. A piece longer than the text matches neither end.
        QTest::newRow("both, other case") << "abcAB" << "AB" << true << true;
        QTest::newRow("neither") << "abc" << "x" << false << false;
        QTest::newRow("longer piece") << "ab" << "abc" << false << false;
        QTest::newRow("end only") << "xbc" << "BC" << false << true;
    }
    void startsEnds()
    {
        QFETCH(QString, text);
        QFETCH(QString, piece);
        QFETCH(bool, starts);
        QFETCH(bool, ends);
        QCOMPARE(StartsWithText(text, piece), starts);
        QCOMPARE(EndsWithText(text, piece), ends);
    }

    // Gives the 1-based start of the last match that ends at or before position n, with case
    // respected. "ab" in "abab" with n=3 gives 1, because the match at 3 ends at 4. An n past the
    // end searches the whole text.
    void lastPosBefore_data()
    {
        QTest::addColumn<QString>("sub");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("expected");
        QTest::newRow("whole") << "ab" << "abab" << 4 << 3;
        QTest::newRow("must end inside") << "ab" << "abab" << 3 << 1;
        QTest::newRow("case-sensitive") << "AB" << "abab" << 4 << 0;
        QTest::newRow("n zero") << "a" << "abab" << 0 << 0;
        QTest::newRow("n past end") << "b" << "abab" << 10 << 4;
    }
    void lastPosBefore()
    {
        QFETCH(QString, sub);
        QFETCH(QString, text);
        QFETCH(int, n);
        QFETCH(int, expected);
        QCOMPARE(LastPosBefore(sub, text, n), expected);
    }

    void countOccurrences_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sub");
        QTest::addColumn<int>("expected");
        // Overlapping matches count: "aa" occurs in "aaaa" at 1, 2 and 3. An empty sub counts 0.
        QTest::newRow("overlapping") << "aaaa" << "aa" << 3;
        QTest::newRow("case-sensitive") << "aAaa" << "aa" << 1;
        QTest::newRow("none") << "abc" << "x" << 0;
        QTest::newRow("empty sub") << "abc" << "" << 0;
    }
    void countOccurrences()
    {
        QFETCH(QString, text);
        QFETCH(QString, sub);
        QFETCH(int, expected);
        QCOMPARE(CountOccurrences(text, sub), expected);
    }

    void pieces()
    {
        // Empty input stays empty for both.
        QCOMPARE(DropLastChar(QStringLiteral("ab;")), QStringLiteral("ab"));
        QCOMPARE(DropLastChar(QString()), QString());
        QCOMPARE(IncludeTrailingBackslash(QString()), QString());
        // A backslash is added only when it is missing.
        QCOMPARE(IncludeTrailingBackslash(QStringLiteral("C:\\a")), QStringLiteral("C:\\a\\"));
        QCOMPARE(IncludeTrailingBackslash(QStringLiteral("C:\\a\\")), QStringLiteral("C:\\a\\"));
        // All of the quote marks [ ] " ' and ` are removed.
        QCOMPARE(RemoveQuoteChars(QStringLiteral("[a]\"b\"'c'`d`")), QStringLiteral("abcd"));
        // Spaces, CR and LF are trimmed from both ends, but tabs are kept.
        QCOMPARE(TrimBlanks(QStringLiteral("\r\n \tab c\t \r\n")), QStringLiteral("\tab c\t"));
        QCOMPARE(TrimBlanks(QStringLiteral(" \r\n ")), QString());
    }

    // A trailing backslash is added unless it is there already or the text is empty. A space may
    // follow an inner backslash: with limit 0 every inner backslash gets one, and with 100 none
    // does. The "count restarts" and "first part not counted" rows fix how the part lengths count
    // toward the limit.
    void wrapPathText_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("expected");
        QTest::newRow("large limit") << "C:\\a\\b" << 100 << "C:\\a\\b\\";
        QTest::newRow("limit 0") << "C:\\a\\b" << 0 << "C:\\ a\\ b\\";
        QTest::newRow("trailing backslash") << "C:\\a\\" << 100 << "C:\\a\\";
        QTest::newRow("count restarts") << "C:\\ab\\cd\\e" << 3 << "C:\\ab\\ cd\\e\\";
        QTest::newRow("first part not counted") << "longdrive\\ab" << 2 << "longdrive\\ab\\";
        QTest::newRow("empty") << "" << 5 << "";
    }
    void wrapPathText()
    {
        QFETCH(QString, path);
        QFETCH(int, limit);
        QFETCH(QString, expected);
        QCOMPARE(WrapPathText(path, limit), expected);
    }

    // The placeholder is found in any case and replaced everywhere. When it sits inside a brace
    // block, that is, after a '{' with no '}' between them and before a '}' with no '{' between
    // them, the first such block loses its braces. An empty value empties that block. Later blocks
    // keep their braces.
    void resolveOptionalBlock_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("placeholder");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("value") << "orders {comment '%c%'}" << "%c%" << "x" << "orders comment 'x'";
        QTest::newRow("empty value") << "orders {comment '%c%'}" << "%c%" << "" << "orders ";
        QTest::newRow("placeholder case") << "{where id=%ID%}" << "%id%" << "5" << "where id=5";
        QTest::newRow("only first block") << "t {a %v} {b %v}" << "%v" << "1" << "t a 1 {b 1}";
        QTest::newRow("only first block, empty") << "t {a %v} {b %v}" << "%v" << "" << "t  {b }";
        QTest::newRow("no braces") << "x=%v" << "%v" << "" << "x=";
        QTest::newRow("closed block before") << "{a} %v}" << "%v" << "" << "{a} }";
        QTest::newRow("block opens after") << "{ %v {b}" << "%v" << "" << "{  {b}";
        QTest::newRow("no placeholder") << "{a}" << "%v" << "" << "{a}";
    }
    void resolveOptionalBlock()
    {
        QFETCH(QString, text);
        QFETCH(QString, placeholder);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(ResolveOptionalBlock(text, placeholder, value), expected);
    }

    // Both functions replace the list's contents, dropping "stale". Empty text gives no parts,
    // while ";" alone gives two empty parts. Matching respects case. JoinStrings rebuilds each
    // text from its parts.
    void splitting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<QStringList>("parts");
        QTest::newRow("empty parts") << "a;;b;" << ";" << QStringList{"a", "", "b", ""};
        QTest::newRow("empty text") << "" << ";" << QStringList{};
        QTest::newRow("leading") << ";a" << ";" << QStringList{"", "a"};
        QTest::newRow("only delimiter") << ";" << ";" << QStringList{"", ""};
        QTest::newRow("no delimiter") << "abc" << ";" << QStringList{"abc"};
        QTest::newRow("long delimiter") << "a<>b<>" << "<>" << QStringList{"a", "b", ""};
        QTest::newRow("case-sensitive") << "aXbxc" << "x" << QStringList{"aXb", "c"};
    }
    void splitting()
    {
        QFETCH(QString, text);
        QFETCH(QString, delimiter);
        QFETCH(QStringList, parts);
        QStringList list{QStringLiteral("stale")};
        SplitDelimited(text, list, delimiter);
        QCOMPARE(list, parts);
        list = QStringList{QStringLiteral("stale")};
        ParseDelimited(list, text, delimiter);
        QCOMPARE(list, parts);
        QCOMPARE(JoinStrings(parts, delimiter), text);
    }

    // Gives the text before the first ';' and removes it and the ';' from text. Without a ';' the
    // whole text is taken and the rest is empty.
    void takeToken_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("rest");
        QTest::newRow("first") << "a;b;c" << "a" << "b;c";
        QTest::newRow("none") << "abc" << "abc" << "";
        QTest::newRow("leading") << ";x" << "" << "x";
    }
    void takeToken()
    {
        QFETCH(QString, text);
        QFETCH(QString, token);
        QFETCH(QString, rest);
        QCOMPARE(TakeToken(text, QStringLiteral(";")), token);
        QCOMPARE(text, rest);
    }

    // Takes the token before the earliest delimiter and reports that delimiter, with CR LF
    // reported as "**" and an empty string when none occurs. When two match at the same place, the
    // earlier one in the list wins. found is always overwritten.
    void takeTokenBeforeDelimiters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("delimiters");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<QString>("rest");
        const QStringList sql{" ", "(", ")", ",", ";", "\r\n"};
        QTest::newRow("earliest wins") << "ab(c d" << sql << "ab" << "(" << "c d";
        QTest::newRow("line break marker") << "ab\r\ncd" << sql << "ab" << "**" << "cd";
        QTest::newRow("at first character") << "(x" << sql << "" << "(" << "x";
        QTest::newRow("none") << "abc" << sql << "abc" << "" << "";
        QTest::newRow("tie goes to the list order") << "xab" << QStringList{"ab", "a", "\r\n"} << "x" << "ab" << "";
        QTest::newRow("case-sensitive") << "aXbx" << QStringList{"x", "\r\n"} << "aXb" << "x" << "";
    }
    void takeTokenBeforeDelimiters()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, delimiters);
        QFETCH(QString, token);
        QFETCH(QString, delimiter);
        QFETCH(QString, rest);
        QString found = QStringLiteral("stale");
        QCOMPARE(TakeTokenBeforeDelimiters(text, delimiters, found), token);
        QCOMPARE(found, delimiter);
        QCOMPARE(text, rest);
    }

    // Tokens and the delimiters that end them come out in text order, with CR LF shown as "**".
    // The rows fix how empty tokens appear at the start and the end.
    void splitByDelimiters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("parts");
        QTest::newRow("words and line break") << "a b\r\nc" << QStringList{"a", " ", "b", "**", "c", "", ""};
        QTest::newRow("ends with delimiter") << "(x)" << QStringList{"(", "x", ")", ""};
        QTest::newRow("empty") << "" << QStringList{""};
    }
    void splitByDelimiters()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, parts);
        QStringList list;
        SplitByDelimiters(text, list, QStringList{" ", "(", ")", ",", ";", "\r\n"});
        QCOMPARE(list, parts);
    }

    // Offsets are 0-based and include both ends: 2 to 4 gives "234". A from past to gives empty
    // text.
    void readFileRange_data()
    {
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<QString>("expected");
        QTest::newRow("middle") << qint64(2) << qint64(4) << "234";
        QTest::newRow("one byte") << qint64(0) << qint64(0) << "0";
        QTest::newRow("reversed") << qint64(4) << qint64(2) << "";
    }
    void readFileRange()
    {
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(QString, expected);
        const QString path = WriteFile(QStringLiteral("range.txt"), "0123456789");
        QCOMPARE(ReadFileRange(path, from, to), expected);
    }

    // A missing file throws, and the message holds the quoted path.
    void readFileRangeOfMissingFile()
    {
        const QString path = FDir.filePath(QStringLiteral("missing.txt"));
        try {
            ReadFileRange(path, 0, 1);
            QFAIL("no exception");
        } catch (const EQVRException &e) {
            QCOMPARE(e.Message(), QStringLiteral("File \"%1\" does not exist.").arg(path));
        }
    }

    // Gives the 0-based offset of the first match at or after start, or -1, with case respected.
    // "aab" in "aaab" is found at 1 after the failed partial match at 0. The 2046 fixture puts its
    // match over bytes 2046 to 2049, across offset 2048, and the 2047 fixture's match starts at
    // 2045, so matches spanning those offsets must be found.
    void findTextInFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("failed partial resumes") << QByteArray("aaab") << "aab" << qint64(0) << qint64(1);
        QTest::newRow("at start offset") << QByteArray("abcabc") << "abc" << qint64(3) << qint64(3);
        QTest::newRow("after start offset") << QByteArray("abcabc") << "abc" << qint64(1) << qint64(3);
        QTest::newRow("none after start") << QByteArray("abcabc") << "abc" << qint64(4) << qint64(-1);
        QTest::newRow("case-sensitive") << QByteArray("ABC") << "abc" << qint64(0) << qint64(-1);
        QTest::newRow("across a block") << QByteArray(2046, 'x') + "abcd" << "abcd" << qint64(0) << qint64(2046);
        QTest::newRow("failed partial across a block")
            << QByteArray(2047, 'a') + "b" << "aab" << qint64(0) << qint64(2045);
        QTest::newRow("marker in a later block")
            << QByteArray(5000, '<') + "<REPOSITORYVERSIONNUMBER>" << "<REPOSITORYVERSIONNUMBER>" << qint64(0)
            << qint64(5000);
    }
    void findTextInFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, text);
        QFETCH(qint64, start);
        QFETCH(qint64, expected);
        const QString path = WriteFile(QStringLiteral("find.txt"), content);
        QCOMPARE(FindTextInFile(path, text, start), expected);
    }

    // Unlike ReadFileRange, a missing file gives -1 instead of an exception.
    void findTextInMissingFile()
    {
        QCOMPARE(FindTextInFile(FDir.filePath(QStringLiteral("missing.txt")), QStringLiteral("a"), 0), qint64(-1));
    }

    // RemoveLineIndent drops one leading tab per line. TrimLineEnds drops trailing spaces and
    // tabs. Both write every break as CR LF and keep a final break.
    void lineWise_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("unindented");
        QTest::addColumn<QString>("trimmed");
        QTest::newRow("no final break") << "\ta \r\n\t\tb\t" << "a \r\n\tb\t" << "\ta\r\n\t\tb";
        QTest::newRow("final break kept") << "\ta \r\n" << "a \r\n" << "\ta\r\n";
        QTest::newRow("mixed breaks") << "a\nb\rc " << "a\r\nb\r\nc " << "a\r\nb\r\nc";
        QTest::newRow("empty lines") << "\r\n\r\n" << "\r\n\r\n" << "\r\n\r\n";
        QTest::newRow("empty") << "" << "" << "";
    }
    void lineWise()
    {
        QFETCH(QString, text);
        QFETCH(QString, unindented);
        QFETCH(QString, trimmed);
        QCOMPARE(RemoveLineIndent(text), unindented);
        QCOMPARE(TrimLineEnds(text), trimmed);
    }
};

QTEST_MAIN(TestStringUtils)
#include "tst_stringutils.moc"
