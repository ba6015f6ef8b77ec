/*
 * Exercises loading database definition files into TQVRDatabaseSettings, along with the free
 * helpers that go with it. Each loading test writes one or more .def files and word lists through
 * a TDefinitionsFixture, sets DBMSID to the file's base name and calls Load. It then compares
 * fields, the parameter lists or the message of the raised EQVRException. Data-driven slots pair a
 * _data method, which declares columns and rows, with a test method that fetches them, so QtTest
 * runs the test once per row. The remaining slots call the quoting, parsing and integer-conversion
 * helpers directly, with no file involved.
 */
#include "definitionsfixture.h"
#include "zDatabaseSettings.h"
#include "zIniFile.h"
#include "zQVRException.h"
#include "zSettingsList.h"
#include "zTargetDatabases.h"

#include <QTest>
#include <QDir>
#include <QMap>

#include <functional>

namespace {

// Every plain key of the loaded definition as text, booleans as "1"/"0".
QMap<QString, QString> KeyValues(const TQVRDatabaseSettings &S)
{
    // The map is built from the QVR_DEF_*_KEYS X-macros, so a key added to those lists shows up
    // here without editing the test. QVR_X is redefined for each list because text, boolean and
    // integer keys need different conversions to text.
    QMap<QString, QString> M;
// #Key stringizes the field name, so each map key matches the field's spelling exactly, including
// its letter case, such as TERMINATOR or EnableSeqIncrement.
#define QVR_X(Section, Key, Default) M.insert(QStringLiteral(#Key), S.Key);
    QVR_DEF_TEXT_KEYS(QVR_X)
#undef QVR_X
#define QVR_X(Section, Key, Default) M.insert(QStringLiteral(#Key), S.Key ? QStringLiteral("1") : QStringLiteral("0"));
    QVR_DEF_BOOL_KEYS(QVR_X)
#undef QVR_X
#define QVR_X(Section, Key, Default) M.insert(QStringLiteral(#Key), QString::number(S.Key));
    QVR_DEF_INTEGER_KEYS(QVR_X)
#undef QVR_X
    return M;
}

// Builds the text Load is expected to raise for a missing definition. ID is inserted exactly as
// given, so for a path-like id the whole path appears before ".def".
QString MissingMessage(const QString &ID)
{
    return QStringLiteral("Database definition file \"%1.def\" not found. Project is based on a non existing target "
                          "DBMS. Did you remove a definition (*.def) file?")
        .arg(ID);
}

// Flattens a settings list into name=value strings in list order, so order, dropped duplicates and
// empty values can be checked in one QCOMPARE. Each value is fetched by name through GetValue, not
// by position.
QStringList Pairs(const TQVRSettingsList &L)
{
    QStringList Out;
    for (int I = 0; I < L.Count(); ++I)
        Out << L.GetName(I) + QLatin1Char('=') + L.GetValue(L.GetName(I));
    return Out;
}

} // namespace

// Each private slot is one QtTest case; a slot ending in _data supplies the rows for the slot of
// the same name without the suffix.
class TestDatabaseSettings : public QObject
{
    Q_OBJECT

private slots:
    void defaultsOfAnAlmostEmptyFile_data();
    void defaultsOfAnAlmostEmptyFile();
    void defaultCodeListsAndSets();
    void onlyIntegersCountAsBooleans_data();
    void onlyIntegersCountAsBooleans();
    void integerKeys_data();
    void integerKeys();
    void convertedKeys();
    void iniRules();
    void codeLists_data();
    void codeLists();
    void parameterLists();
    void templates();
    void missingFile_data();
    void missingFile();
    void failedLoadKeepsEarlierValues();
    void refusesFilesThatAreNotText_data();
    void refusesFilesThatAreNotText();
    void reservedWordsAndKeywords();
    void expandParamGroups_data();
    void expandParamGroups();
    void quoteString_data();
    void quoteString();
    void quoteDefaultValue_data();
    void quoteDefaultValue();
    void containsDefaultWord_data();
    void containsDefaultWord();
    void quoteNames_data();
    void quoteNames();
    void parseApplyPrefixTo_data();
    void parseApplyPrefixTo();
    void parseRefIntLetters_data();
    void parseRefIntLetters();
    void strToInt_data();
    void strToInt();
};

// One row per key that a definition holding only dbmsname must leave at its default. Booleans are
// written as "1"/"0" and integers as decimal text because KeyValues renders them that way.
void TestDatabaseSettings::defaultsOfAnAlmostEmptyFile_data()
{
    QTest::addColumn<QString>("Key");
    QTest::addColumn<QString>("Expected");
    // Row names are the key names, so a failing row reports the key directly.
    const QList<QPair<const char *, const char *>> Rows{
        {"dbmsname", "Only a name"},
        {"targettype", "SQL"},
        {"drivername", ""},
        {"reservedwordsfile", "reservedwords.txt"},
        {"keywordsfile", "keywords.txt"},
        {"comparisonrulesfile", "comparisonrules.txt"},
        {"BLOCKCOMMENTBEGIN", "//"},
        {"BLOCKCOMMENTEND", "//"},
        {"LINECOMMENT", "//"},
        {"QUOTE", "\""},
        {"TERMINATOR", ";"},
        {"BLOCKTERMINATOR", ";"},
        {"DELIMITERDDLBEGIN", ""},
        {"idxordercodes", ";ASC;DESC"},
        {"idxtypecodes", ";UNIQUE"},
        {"schemalabel", "Schema"},
        {"schemaslabel", "Schemas"},
        {"seqlabel", "Sequence"},
        {"seqslabel", "Sequences"},
        {"autoinclabel", "Identity"},
        {"precisionincludescale", "0"},
        {"uniquealwaysnotnull", "1"},
        {"pkimplicitunique", "1"},
        {"pkalwaysnotnull", "0"},
        {"enableindexes", "1"},
        {"enabletableoptions", "1"},
        {"enablepkconstraintoptions", "1"},
        {"enablefkconstraintoptions", "0"},
        {"enabletriggers", "0"},
        {"enablebeginendscripts", "1"},
        {"enableupdatemodel", "0"},
        {"EnableSeqIncrement", "1"},
        {"EnableSeqIntegerType", "1"},
        {"getdatabasenamessupported", "0"},
        {"maxtablenamelength", "30"},
        {"maxconstraintnamelength", "30"},
        {"simulateautonumber", "0"},
    };
    for (const auto &R : Rows)
        QTest::newRow(R.first) << QString::fromLatin1(R.first) << QString::fromUtf8(R.second);
}

void TestDatabaseSettings::defaultsOfAnAlmostEmptyFile()
{
    QFETCH(QString, Key);
    QFETCH(QString, Expected);
    TDefinitionsFixture F;
    // The file uses CR LF line ends, so these rows also show that Load reads Windows line breaks.
    // Only dbmsname is set; every other expected value must come from a default.
    F.Write(QStringLiteral("bare.def"), QStringLiteral("[general]\r\ndbmsname=Only a name\r\n"));
    TQVRDatabaseSettings S;
    // DBMSID is the base name of the definition file, without ".def", and must be set before Load.
    S.DBMSID = QStringLiteral("bare");
    S.Load();
    const QMap<QString, QString> Values = KeyValues(S);
    // Checked first so that a key missing from the X-macro lists fails with its name, instead of
    // being compared as an empty string.
    QVERIFY2(Values.contains(Key), qPrintable(Key));
    QCOMPARE(Values.value(Key), Expected);
}

// Checks the members derived from defaults rather than the plain keys. The idxordercodes default
// ";ASC;DESC" splits on ';' into an empty first code, then ASC and DESC. refintondelete defaults
// to all five actions, while refintonupdate holds only riaNone.
void TestDatabaseSettings::defaultCodeListsAndSets()
{
    TDefinitionsFixture F;
    F.Write(QStringLiteral("bare.def"), QStringLiteral("[general]\ndbmsname=x\n"));
    TQVRDatabaseSettings S;
    S.DBMSID = QStringLiteral("bare");
    S.Load();
    QCOMPARE(S.idxordercodesList, (QStringList{QString(), QStringLiteral("ASC"), QStringLiteral("DESC")}));
    QCOMPARE(S.idxtypecodesList, (QStringList{QString(), QStringLiteral("UNIQUE")}));
    QVERIFY(S.seqcyclecodesList.isEmpty());
    QCOMPARE(S.refintondelete, (TRefIntActions{riaNone, riaRestrict, riaCascade, riaSetNull, riaSetDefault}));
    QCOMPARE(S.refintonupdate, (TRefIntActions{riaNone}));
    QCOMPARE(S.applyprefixto, (TObjectKinds{okEntity}));
    QCOMPARE(S.internaltextformat, cmMixedCase);
    // REDBParams is dereferenced here, so it is expected to exist even when the definition names
    // no parameters.
    QCOMPARE(S.REDBParams->Count(), 0);
    QVERIFY(S.ReservedWords.isEmpty());
}

// The same value goes into enableindexes (default true) and enabletriggers (default false). Where
// the two columns differ, the value was not read as an integer and each key kept its own default.
void TestDatabaseSettings::onlyIntegersCountAsBooleans_data()
{
    QTest::addColumn<QString>("Value");
    QTest::addColumn<bool>("Indexes");  // enableindexes, default true
    QTest::addColumn<bool>("Triggers"); // enabletriggers, default false
    QTest::newRow("1") << "1" << true << true;
    QTest::newRow("0") << "0" << false << false;
    // Any nonzero integer counts as true, including -1 and the hexadecimal $10.
    QTest::newRow("-1") << "-1" << true << true;
    QTest::newRow("hex 0x0") << "0x0" << false << false;
    QTest::newRow("hex $10") << "$10" << true << true;
    // Words such as true or Yes, an empty value and a decimal fraction are not integers, so the
    // defaults show through.
    QTest::newRow("true") << "true" << true << false;
    QTest::newRow("yes") << "Yes" << true << false;
    QTest::newRow("empty") << "" << true << false;
    QTest::newRow("decimal point") << "1.0" << true << false;
}

void TestDatabaseSettings::onlyIntegersCountAsBooleans()
{
    QFETCH(QString, Value);
    QFETCH(bool, Indexes);
    QFETCH(bool, Triggers);
    TDefinitionsFixture F;
    F.Write(QStringLiteral("b.def"), QStringLiteral("[supported]\nenableindexes=%1\nenabletriggers=%1\n").arg(Value));
    TQVRDatabaseSettings S;
    S.DBMSID = QStringLiteral("b");
    S.Load();
    QCOMPARE(S.enableindexes, Indexes);
    QCOMPARE(S.enabletriggers, Triggers);
}

// Rows whose text is not a 32-bit integer expect 30, the default of maxtablenamelength. 4294967296
// is 2^32, one past the largest unsigned 32-bit value, so it does not fit.
void TestDatabaseSettings::integerKeys_data()
{
    QTest::addColumn<QString>("Value");
    QTest::addColumn<int>("Expected");
    QTest::newRow("decimal") << "64" << 64;
    // Both 0x and $ mark hexadecimal, so 0x40 and $40 each give 4*16 = 64.
    QTest::newRow("hex 0x") << "0x40" << 64;
    QTest::newRow("hex $") << "$40" << 64;
    QTest::newRow("negative") << "-5" << -5;
    QTest::newRow("word") << "long" << 30;
    QTest::newRow("fraction") << "1.5" << 30;
    QTest::newRow("beyond 32 bits") << "4294967296" << 30;
    QTest::newRow("empty") << "" << 30;
}

void TestDatabaseSettings::integerKeys()
{
    QFETCH(QString, Value);
    QFETCH(int, Expected);
    TDefinitionsFixture F;
    // The section and key are written in mixed case (NameLengths, MaxTableNameLength), unlike the
    // field name, so the lookup is expected to ignore case.
    F.Write(QStringLiteral("n.def"), QStringLiteral("[NameLengths]\nMaxTableNameLength=%1\n").arg(Value));
    TQVRDatabaseSettings S;
    S.DBMSID = QStringLiteral("n");
    S.Load();
    QCOMPARE(S.maxtablenamelength, Expected);
    // An unset neighbouring key keeps its default of 30, so a bad value in one key does not affect
    // another.
    QCOMPARE(S.maxcolumnnamelength, 30);
}

// Covers keys whose loaded value is transformed rather than copied. An empty QUOTE falls back to a
// double quote and internaltextformat must match its label exactly. applyprefixto and the refint
// letter strings become sets. #13#10 in the trigger and autonumber templates becomes CR LF.
void TestDatabaseSettings::convertedKeys()
{
    TDefinitionsFixture F;
    F.Write(QStringLiteral("c.def"), QStringLiteral("[scriptelements]\n"
                                                    "QUOTE=\n"
                                                    "internaltextformat=Upper case\n"
                                                    "[prefixes]\n"
                                                    "applyprefixto=Index;TRIGGER;sequence;View;table\n"
                                                    "[schemas]\n"
                                                    "schemalabel=   \n"
                                                    "schemaslabel=Owners\n"
                                                    "[sequences]\n"
                                                    "seqlabel=   \n"
                                                    "[triggers]\n"
                                                    "autonumbertriggertemplate=BEGIN#13#10x#13#10END\n"
                                                    "[autonumber]\n"
                                                    "autonumberdefaulttemplate=a#13#10b\n"
                                                    "simulateautonumber=2\n"
                                                    "[refint]\n"
                                                    "refintondelete=rc\n"
                                                    "refintonupdate=CD\n"
                                                    "[reverseengineering]\n"
                                                    "reInfoText=one#13#10two\n"));
    TQVRDatabaseSettings S;
    S.DBMSID = QStringLiteral("c");
    S.Load();
    // QUOTE= is present but empty, yet the result is the default double quote, so an empty QUOTE
    // is replaced rather than kept.
    QCOMPARE(S.QUOTE, QStringLiteral("\""));
    QCOMPARE(S.internaltextformat, cmUpperCase);
    // table is not a known kind and is dropped; the other four words are recognised whatever their
    // letter case.
    QCOMPARE(S.applyprefixto, (TObjectKinds{okIndex, okTrigger, okSequence, okView}));
    // A label of only blanks gives the default for schemalabel but an empty string for seqlabel,
    // so these two keys treat blank values differently.
    QCOMPARE(S.schemalabel, QStringLiteral("Schema"));
    QCOMPARE(S.schemaslabel, QStringLiteral("Owners"));
    QCOMPARE(S.seqlabel, QString());
    QCOMPARE(S.autonumbertriggertemplate, QStringLiteral("BEGIN\r\nx\r\nEND"));
    QCOMPARE(S.autonumberdefaulttemplate, QStringLiteral("a\r\nb"));
    QCOMPARE(S.simulateautonumber, 2);
    // Only upper-case letters count, so rc adds nothing and only riaNone remains. CD adds cascade
    // and set default.
    QCOMPARE(S.refintondelete, (TRefIntActions{riaNone}));
    QCOMPARE(S.refintonupdate, (TRefIntActions{riaNone, riaCascade, riaSetDefault}));
    // The information text is shown by the frame, which turns the marker into a line break.
    QCOMPARE(S.reInfoText, QStringLiteral("one#13#10two"));

    // Rewriting the file and calling Load again on the same object reloads it. The lower-case
    // label "upper case" does not match, so internaltextformat goes back to its default
    // cmMixedCase.
    F.Write(QStringLiteral("c.def"), QStringLiteral("[scriptelements]\ninternaltextformat=upper case\n"));
    S.Load();
    QCOMPARE(S.internaltextformat, cmMixedCase);
}

// Checks the INI reading rules, first through a definition and then directly on TQVRIniFile. A
// UTF-8 byte-order mark, comment lines and lines without '=' are skipped. Section and key names
// ignore case and surrounding blanks. A value is trimmed but keeps its quotes, semicolons and
// commas, and the first occurrence of a key wins.
void TestDatabaseSettings::iniRules()
{
    TDefinitionsFixture F;
    F.Write(QStringLiteral("i.def"), QString::fromUtf8("\xEF\xBB\xBF"
                                                       "; a comment line\r\n"
                                                       "[GENERAL]\r\n"
                                                       "  DBMSName =  Système, \"quoted\"; with ; and ,  \r\n"
                                                       "dbmsname=second\r\n"
                                                       ";drivername=commented\r\n"
                                                       "noequals\r\n"
                                                       "[scriptelements]\n"
                                                       "TERMINATOR=GO\n"
                                                       "[general]\n"
                                                       "drivername=sqlite\n"));
    TQVRDatabaseSettings S;
    S.DBMSID = QStringLiteral("i");
    S.Load();
    // The later dbmsname=second is ignored because the first value of the key wins.
    QCOMPARE(S.dbmsname, QString::fromUtf8("Système, \"quoted\"; with ; and ,"));
    // drivername comes from the second [general] block, which joins the earlier [GENERAL] block;
    // the line starting with ';' does not count.
    QCOMPARE(S.drivername, QStringLiteral("sqlite"));
    QCOMPARE(S.TERMINATOR, QStringLiteral("GO"));

    TQVRIniFile Ini;
    Ini.SetText(QStringLiteral("[a]\nk=1\n"));
    QVERIFY(Ini.SectionExists(QStringLiteral("A")));
    QVERIFY(Ini.ValueExists(QStringLiteral("a"), QStringLiteral("K")));
    QVERIFY(!Ini.ValueExists(QStringLiteral("b"), QStringLiteral("k")));
    // A key in a section that does not exist yields the supplied default.
    QCOMPARE(Ini.ReadString(QStringLiteral("b"), QStringLiteral("k"), QStringLiteral("dflt")), QStringLiteral("dflt"));

    // A section written twice is one section; its first value of a key wins, and keys of one
    // section are not found in another.
    Ini.SetText(QStringLiteral("k=0\n[a]\nk=1\n[b]\nk=2\nm=5\n[ A ]\nk=3\nj=4\n"));
    // k=0 comes before any section header, so it does not belong to section a.
    QCOMPARE(Ini.ReadString(QStringLiteral("a"), QStringLiteral("k"), QString()), QStringLiteral("1"));
    // [ A ] with blanks and upper case joins section a: its new key j is found, while its repeated
    // k=3 loses to the earlier k=1.
    QCOMPARE(Ini.ReadString(QStringLiteral("A"), QStringLiteral("J"), QString()), QStringLiteral("4"));
    QCOMPARE(Ini.ReadString(QStringLiteral("b"), QStringLiteral("k"), QString()), QStringLiteral("2"));
    QVERIFY(!Ini.ValueExists(QStringLiteral("a"), QStringLiteral("m")));
    QVERIFY(!Ini.ValueExists(QStringLiteral("b"), QStringLiteral("j")));
    // Keys before the first header do not form a section with an empty name.
    QVERIFY(!Ini.SectionExists(QString()));
}

// Splitting on ';' keeps empty codes at the start, at the end and in the middle. Only a wholly
// empty value gives an empty list rather than one empty code.
void TestDatabaseSettings::codeLists_data()
{
    QTest::addColumn<QString>("Value");
    QTest::addColumn<QStringList>("Expected");
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("leading") << ";ASC" << QStringList{"", "ASC"};
    QTest::newRow("trailing") << "A;B;" << QStringList{"A", "B", ""};
    QTest::newRow("inner empty") << "A;;B" << QStringList{"A", "", "B"};
}

void TestDatabaseSettings::codeLists()
{
    QFETCH(QString, Value);
    QFETCH(QStringList, Expected);
    TDefinitionsFixture F;
    // The same value is written to five list keys across four sections, so every derived list must
    // follow the same splitting rule.
    F.Write(QStringLiteral("l.def"), QStringLiteral("[indexes]\nidxordercodes=%1\nidxclustering=%1\n"
                                                    "[supported]\npkclustering=%1\n"
                                                    "[sequences]\nseqcachecodes=%1\n[rules]\nruletypes=%1\n")
                                         .arg(Value));
    TQVRDatabaseSettings S;
    S.DBMSID = QStringLiteral("l");
    S.Load();
    // The raw key keeps the text exactly as written, alongside its split list.
    QCOMPARE(S.idxordercodes, Value);
    QCOMPARE(S.idxordercodesList, Expected);
    QCOMPARE(S.idxclusteringList, Expected);
    QCOMPARE(S.pkclusteringList, Expected);
    QCOMPARE(S.seqcachecodesList, Expected);
    QCOMPARE(S.ruletypesList, Expected);
}

// Only redbparams goes through ExpandParamGroups. A value holding ((choices)(alternatives)) first
// gets a GRP-prefixed copy of the raw item. Then comes the key with its first choice, then one
// entry per name in the alternatives. Names without '=' get an empty value.
void TestDatabaseSettings::parameterLists()
{
    TDefinitionsFixture F;
    F.Write(QStringLiteral("p.def"),
            QStringLiteral("[reverseengineering]\n"
                           "redbparams=SERVERNAME;PORT=1433;AUTHENTICATIONMODE=((Windows|Server)(|USERNAME;PASSWORD))\n"
                           "[forwardengineering]\n"
                           "fedbparams=DATABASEFILE;X=((a|b)(c|d))\n"
                           "[modifydatabase]\n"
                           "moddbparams=DATABASEFILE=f.db;DATABASEFILE=other;\n"));
    TQVRDatabaseSettings S;
    S.DBMSID = QStringLiteral("p");
    S.Load();
    QCOMPARE(Pairs(*S.REDBParams),
             (QStringList{"SERVERNAME=", "PORT=1433", "GRPAUTHENTICATIONMODE=((Windows|Server)(|USERNAME;PASSWORD))",
                          "AUTHENTICATIONMODE=Windows", "USERNAME=", "PASSWORD="}));
    // No group expansion outside the reading parameters.
    QCOMPARE(Pairs(*S.FEDBParams), (QStringList{"DATABASEFILE=", "X=((a|b)(c|d))"}));
    // moddbparams names DATABASEFILE twice and ends with ';'. Only the first entry survives, and
    // the empty trailing item adds nothing.
    QCOMPARE(Pairs(*S.ModDBParams), (QStringList{"DATABASEFILE=f.db"}));

    // A reload starts from empty lists.
    F.Write(QStringLiteral("p.def"), QStringLiteral("[reverseengineering]\nredbparams=HOST\n"));
    S.Load();
    QCOMPARE(Pairs(*S.REDBParams), QStringList{"HOST="});
    QCOMPARE(S.FEDBParams->Count(), 0);
}

// SQL command keys are stored verbatim, #13#10 included, unlike the trigger and autonumber
// templates. SQLCommand reads a command by its enum value. SQLCommandIndex maps a key name to that
// index regardless of case and gives -1 for an unknown name.
void TestDatabaseSettings::templates()
{
    TDefinitionsFixture F;
    F.Write(QStringLiteral("t.def"), QStringLiteral("[sqlcommands]\n"
                                                    "SQLCreateTable=CREATE TABLE %tablename%#13#10(%columns%)\n"
                                                    "sqlendtransaction=COMMIT\n"));
    TQVRDatabaseSettings S;
    S.DBMSID = QStringLiteral("t");
    S.Load();
    QCOMPARE(S.SQLCreateTable, QStringLiteral("CREATE TABLE %tablename%#13#10(%columns%)"));
    QCOMPARE(S.SQLCommand(scSQLEndTransAction), QStringLiteral("COMMIT"));
    // A command the definition does not set reads as an empty string.
    QCOMPARE(S.SQLCommand(scSQLCreateColumn), QString());
    // Pins the number of commands and the positions of the first, one middle and the last entry,
    // so inserting or reordering a command shows up here.
    QCOMPARE(int(scSQLCommandCount), 96);
    QCOMPARE(TQVRDatabaseSettings::SQLCommandIndex(QStringLiteral("sqlcreatetable")), 0);
    QCOMPARE(TQVRDatabaseSettings::SQLCommandIndex(QStringLiteral("SQLCreateTempTable")), 17);
    QCOMPARE(TQVRDatabaseSettings::SQLCommandIndex(QStringLiteral("SQLEndTransAction")), 95);
    QCOMPARE(TQVRDatabaseSettings::SQLCommandIndex(QStringLiteral("SQLNothing")), -1);
}

// Ids that must not resolve to a file: an absent name, an empty id, an upward relative path, a
// subfolder written with either separator, and an absolute path. The ABSOLUTE row is turned into a
// path under the fixture root inside the test itself.
void TestDatabaseSettings::missingFile_data()
{
    QTest::addColumn<QString>("ID");
    QTest::newRow("absent") << "nosuch";
    QTest::newRow("empty") << "";
    QTest::newRow("up and out") << "../outside";
    QTest::newRow("sub folder") << "sub/inner";
    QTest::newRow("backslash") << "sub\\inner";
    QTest::newRow("absolute") << "ABSOLUTE";
}

void TestDatabaseSettings::missingFile()
{
    QFETCH(QString, ID);
    TDefinitionsFixture F;
    // Real definition files that an id must not reach: beside and below the folder.
    F.Write(QStringLiteral("outside.def"), QStringLiteral("[general]\ndbmsname=outside\n"), false);
    QDir(F.Folder()).mkpath(QStringLiteral("sub"));
    F.Write(QStringLiteral("sub/inner.def"), QStringLiteral("[general]\ndbmsname=inner\n"));
    // Builds an absolute id from the fixture root and the base name of outside.def. Load must
    // still raise the missing-file message, carrying this whole path as the id.
    if (ID == QLatin1String("ABSOLUTE"))
        ID = F.Root() + QStringLiteral("outside");

    TQVRDatabaseSettings S;
    S.DBMSID = ID;
    bool Loaded = false;
    // OnLoad records whether Load reached the point of announcing success; it must not fire when
    // Load raises.
    S.OnLoad = [&](TQVRDatabaseSettings *) { Loaded = true; };
    try {
        S.Load();
        // Reaching this line means the id resolved to a file instead of being refused.
        QFAIL("Load did not raise");
    } catch (const EQVRException &E) {
        QCOMPARE(E.Message(), MissingMessage(ID));
    }
    QVERIFY(!Loaded);
    // dbmsname stays empty, so no value from either real file was read.
    QCOMPARE(S.dbmsname, QString());
}

// A failed Load on an object that was loaded before leaves plain keys as they were, but empties
// the parameter lists, the word lists and the derived code lists. OnLoad is not called for the
// failed attempt.
void TestDatabaseSettings::failedLoadKeepsEarlierValues()
{
    TDefinitionsFixture F;
    F.Write(QStringLiteral("a.def"), QStringLiteral("[general]\ndbmsname=First\n[reverseengineering]\nredbparams=HOST\n"));
    F.Write(QStringLiteral("reservedwords.txt"), QStringLiteral("SELECT\n"));
    TQVRDatabaseSettings S;
    int Loads = 0;
    S.OnLoad = [&](TQVRDatabaseSettings *Sender) {
        // OnLoad passes the object that loaded as its sender.
        QCOMPARE(Sender, &S);
        ++Loads;
    };
    S.DBMSID = QStringLiteral("a");
    S.Load();
    QCOMPARE(Loads, 1);
    // reservedwords.txt is the default name of the reserved words file, so it is read even though
    // a.def does not name it.
    QCOMPARE(S.ReservedWords, QStringList{"SELECT"});

    S.DBMSID = QStringLiteral("b");
    // No b.def exists in the folder, so this Load raises.
    QVERIFY_THROWS_EXCEPTION(EQVRException, S.Load());
    QCOMPARE(Loads, 1);
    QCOMPARE(S.dbmsname, QStringLiteral("First"));
    QCOMPARE(S.REDBParams->Count(), 0);
    QVERIFY(S.ReservedWords.isEmpty());
    // idxordercodesList was filled from the default on the first load and is empty now.
    QVERIFY(S.idxordercodesList.isEmpty());
}

// A definition, or a words file it names, that is cut short or is not text is refused with the
// file and the line; a last line that lacks only its line break is a whole line.
void TestDatabaseSettings::refusesFilesThatAreNotText_data()
{
    QTest::addColumn<QString>("File"); // the file that gets the bytes
    QTest::addColumn<QByteArray>("Bytes");
    QTest::addColumn<QString>("Problem"); // empty: the definition loads
    const QByteArray Def = "[general]\ndbmsname=Broken\nreservedwordsfile=words.txt\nkeywordsfile=keys.txt\n";
    QTest::newRow("cut inside a key") << "x.def" << Def + "drivern" << "line 5: the file ends in the middle of this line.";
    QTest::newRow("cut inside a section name") << "x.def" << Def + "[supp" << "line 5: the file ends in the middle of this line.";
    // The explicit length 19 keeps the NUL and the bytes after it, which the C-string constructor
    // of QByteArray would cut off at the NUL.
    QTest::newRow("NUL byte") << "x.def" << Def + QByteArray("drivername=sql\0ite\n", 19) << "line 5: the line holds a NUL byte.";
    QTest::newRow("not UTF-8") << "x.def" << QByteArray("[general]\ndbmsname=Syst\xe8me\n") << "line 2: the line is not valid UTF-8 text.";
    // \xc3 opens a two-byte UTF-8 sequence that the end of the file cuts off. This is reported as
    // invalid UTF-8 rather than as a line cut short.
    QTest::newRow("cut inside a UTF-8 letter") << "x.def" << Def + "dbmsname=Syst\xc3" << "line 5: the line is not valid UTF-8 text.";
    QTest::newRow("reserved words with a NUL byte") << "words.txt" << QByteArray("SELECT\nFR\0M\n", 12)
                                                    << "line 2: the line holds a NUL byte.";
    QTest::newRow("keywords not UTF-8") << "keys.txt" << QByteArray("BEGIN\r\nEND\r\n\xff\xfe\r\n")
                                        << "line 3: the line is not valid UTF-8 text.";
    // Rows with an empty Problem expect Load to succeed.
    QTest::newRow("last key without line break") << "x.def" << Def + "drivername=sqlite" << "";
    QTest::newRow("last section without line break") << "x.def" << Def + "[supported]" << "";
    QTest::newRow("last comment without line break") << "x.def" << Def + "; the end" << "";
    QTest::newRow("last word without line break") << "words.txt" << QByteArray("SELECT\nFROM") << "";
}

// Every row first writes a valid set of files, then overwrites only File with the row's bytes, so
// exactly one file is broken per row.
void TestDatabaseSettings::refusesFilesThatAreNotText()
{
    QFETCH(QString, File);
    QFETCH(QByteArray, Bytes);
    QFETCH(QString, Problem);
    TDefinitionsFixture F;
    F.Write(QStringLiteral("x.def"), QStringLiteral("[general]\ndbmsname=Broken\nreservedwordsfile=words.txt\n"
                                                    "keywordsfile=keys.txt\ndrivername=sqlite\n"));
    F.Write(QStringLiteral("words.txt"), QStringLiteral("SELECT\n"));
    F.Write(QStringLiteral("keys.txt"), QStringLiteral("BEGIN\n"));
    // F.Write takes text, so bytes that are not valid text are written straight through QFile.
    QFile Out(F.Folder() + File);
    QVERIFY(Out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    Out.write(Bytes);
    Out.close();

    TQVRDatabaseSettings S;
    S.DBMSID = QStringLiteral("x");
    if (Problem.isEmpty()) {
        S.Load();
        QCOMPARE(S.dbmsname, QStringLiteral("Broken"));
        return;
    }
    // The message names the kind of file that File is.
    const QString Kind = File == QLatin1String("x.def")       ? QStringLiteral("Definition file")
                         : File == QLatin1String("words.txt") ? QStringLiteral("Reserved words file")
                                                               : QStringLiteral("Keywords file");
    // The path is expected with native separators, so on Windows the expected text contains
    // backslashes.
    const QString Expected =
        QStringLiteral("%1 \"%2\", %3").arg(Kind, QDir::toNativeSeparators(F.Folder() + File), Problem);
    // Returns the message of an EQVRException thrown by Action, or an empty string when nothing is
    // thrown. A missing exception therefore fails the comparison rather than ending the test
    // early.
    const auto MessageOf = [](const std::function<void()> &Action) {
        try {
            Action();
        } catch (const EQVRException &E) {
            return E.Message();
        }
        return QString();
    };
    QCOMPARE(MessageOf([&] { S.Load(); }), Expected);
    // The driver of such a definition is not looked up under a name read from half a file.
    QCOMPARE(MessageOf([] { GetDBMSDriverName(QStringLiteral("x")); }), Expected);
    // The list of all definitions still shows it, so that it can be told apart.
    TTargetDatabases Targets;
    TTargetDatabaseRec Rec;
    // FindByID fills Rec; the broken definition must still be listed under the id x.
    Targets.FindByID(QStringLiteral("x"), Rec);
    QCOMPARE(Rec.ID, QStringLiteral("x"));
}

// Word files are read line by line with CR LF removed. A reserved word starting with DEFAULT: in
// any case also adds the text after the colon, untrimmed, to DefaultWords. The same prefix in the
// keywords file stays a plain keyword.
void TestDatabaseSettings::reservedWordsAndKeywords()
{
    TDefinitionsFixture F;
    F.Write(QStringLiteral("words.txt"), QStringLiteral("SELECT\r\ndefault:CURRENT_DATE\r\nDEFAULT: GETDATE\r\nDEFAULT\r\n"));
    // keywordsfile is given as the full path that Write returns, so a word file may be named by an
    // absolute path as well as by a name in the folder.
    const QString KeywordsPath = F.Write(QStringLiteral("kw.txt"), QStringLiteral("DEFAULT:NOT_A_DEFAULT\nBEGIN\n"), false);
    F.Write(QStringLiteral("w.def"), QStringLiteral("[general]\nreservedwordsfile=words.txt\nkeywordsfile=%1\n").arg(KeywordsPath));
    // A word file that does not exist, and an empty keywordsfile, both give empty lists rather
    // than an error.
    F.Write(QStringLiteral("m.def"), QStringLiteral("[general]\nreservedwordsfile=missing.txt\nkeywordsfile=\n"));

    TQVRDatabaseSettings S;
    S.DBMSID = QStringLiteral("w");
    S.Load();
    QCOMPARE(S.ReservedWords, (QStringList{"SELECT", "default:CURRENT_DATE", "DEFAULT: GETDATE", "DEFAULT"}));
    // The bare DEFAULT line has no colon and adds no default word.
    QCOMPARE(S.DefaultWords, (QStringList{"CURRENT_DATE", " GETDATE"}));
    QCOMPARE(S.Keywords, (QStringList{"DEFAULT:NOT_A_DEFAULT", "BEGIN"}));

    S.DBMSID = QStringLiteral("m");
    S.Load();
    QVERIFY(S.ReservedWords.isEmpty());
    QVERIFY(S.DefaultWords.isEmpty());
    QVERIFY(S.Keywords.isEmpty());
}

// The text splits on ';' except inside a group. An item holding ((choices)(alternatives)) becomes
// GRP plus the item, then the key part with the first choice, then every name of every alternative
// in order. Empty alternatives are dropped.
void TestDatabaseSettings::expandParamGroups_data()
{
    QTest::addColumn<QString>("Text");
    QTest::addColumn<QStringList>("Lines");
    QTest::newRow("example") << "SERVERNAME;AUTHMODE=((Windows|Server)(|USERNAME;PASSWORD))"
                             << QStringList{"SERVERNAME", "GRPAUTHMODE=((Windows|Server)(|USERNAME;PASSWORD))",
                                            "AUTHMODE=Windows", "USERNAME", "PASSWORD"};
    QTest::newRow("no groups") << "HOST;PORT=5432" << QStringList{"HOST", "PORT=5432"};
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("two groups")
        << "A=((x|y)(P;Q|R));B;C=((u|v)(|S=1))"
        << QStringList{"GRPA=((x|y)(P;Q|R))", "A=x", "P", "Q", "R", "B", "GRPC=((u|v)(|S=1))", "C=u", "S=1"};
    // Identical groups expand independently, and repeated names are not merged.
    QTest::newRow("same group twice")
        << "A=((x|y)(P|Q));B=((x|y)(P|Q))"
        << QStringList{"GRPA=((x|y)(P|Q))", "A=x", "P", "Q", "GRPB=((x|y)(P|Q))", "B=x", "P", "Q"};
    // With no '=' the choice line is just the first choice, x, with nothing before it.
    QTest::newRow("group without equals") << "K((x|y)(P|Q))" << QStringList{"GRPK((x|y)(P|Q))", "x", "P", "Q"};
    // Parentheses that close before they open do not keep the following ';' inside a group, and
    // the item gets no expansion.
    QTest::newRow("closing before opening") << "A))((B;C" << QStringList{"A))((B", "C"};
    // A group with no alternatives part still yields its GRP line and the first choice.
    QTest::newRow("no alternatives") << "A=((x|y))" << QStringList{"GRPA=((x|y))", "A=x"};
}

void TestDatabaseSettings::expandParamGroups()
{
    QFETCH(QString, Text);
    QFETCH(QStringList, Lines);
    QCOMPARE(ExpandParamGroups(Text), Lines);
}

// QuoteString uses only the first character of QUOTE: the text is wrapped in it and each
// occurrence inside is doubled. A text of two or more characters already wrapped in that character
// or in double quotes loses the wrapper first. Empty text stays empty unless Force is set.
void TestDatabaseSettings::quoteString_data()
{
    QTest::addColumn<QString>("Quote");
    QTest::addColumn<QString>("Text");
    QTest::addColumn<bool>("Force");
    QTest::addColumn<QString>("Expected");
    QTest::newRow("apostrophe inside") << "'" << "O'Brien" << false << "'O''Brien'";
    // The outer apostrophes are removed before doubling, so only the inner pair is doubled, giving
    // four.
    QTest::newRow("already quoted") << "'" << "'O''Brien'" << false << "'O''''Brien'";
    QTest::newRow("double quoted") << "'" << "\"abc\"" << false << "'abc'";
    QTest::newRow("empty") << "'" << "" << false << "";
    QTest::newRow("empty forced") << "'" << "" << true << "''";
    // A single apostrophe is too short to be a wrapped text, so it is doubled and then wrapped,
    // giving four.
    QTest::newRow("lone apostrophe") << "'" << "'" << false << "''''";
    QTest::newRow("lone double quote") << "'" << "\"" << false << "'\"'";
    // With a two-character QUOTE, only its first character, the apostrophe, is used.
    QTest::newRow("first char of QUOTE") << "'x" << "a'b" << false << "'a''b'";
    QTest::newRow("double quote system") << "\"" << "say \"hi\" now" << false << "\"say \"\"hi\"\" now\"";
}

void TestDatabaseSettings::quoteString()
{
    QFETCH(QString, Quote);
    QFETCH(QString, Text);
    QFETCH(bool, Force);
    QFETCH(QString, Expected);
    TQVRDatabaseSettings S;
    S.QUOTE = Quote;
    QCOMPARE(S.QuoteString(Text, Force), Expected);
}

// Numeric groups and values that match a default word pass unquoted. Square brackets around a
// value are removed and the inside is left unquoted in any group. Text already in apostrophes or
// double quotes stays as it is; other text is quoted as a string.
void TestDatabaseSettings::quoteDefaultValue_data()
{
    QTest::addColumn<QString>("Value");
    QTest::addColumn<int>("Group");
    QTest::addColumn<QString>("Expected");
    QTest::newRow("numeric") << "0" << int(dtgExactNumeric) << "0";
    QTest::newRow("approximate") << "1.5" << int(dtgApproximateNumeric) << "1.5";
    QTest::newRow("bracketed") << "[getdate()]" << int(dtgDateAndTime) << "getdate()";
    QTest::newRow("bracketed numeric") << "[1+1]" << int(dtgExactNumeric) << "1+1";
    QTest::newRow("quoted") << "'abc'" << int(dtgString) << "'abc'";
    QTest::newRow("double quoted") << "\"abc\"" << int(dtgString) << "\"abc\"";
    QTest::newRow("plain text") << "abc" << int(dtgString) << "'abc'";
    // getdate() matches the default word GETDATE in the way containsDefaultWord shows, so it is
    // not quoted.
    QTest::newRow("default word") << "getdate()" << int(dtgDateAndTime) << "getdate()";
    QTest::newRow("empty") << "" << int(dtgString) << "";
    // A single [ is not a bracketed value and is quoted as text.
    QTest::newRow("lone bracket") << "[" << int(dtgString) << "'['";
}

void TestDatabaseSettings::quoteDefaultValue()
{
    QFETCH(QString, Value);
    QFETCH(int, Group);
    QFETCH(QString, Expected);
    TQVRDatabaseSettings S;
    S.QUOTE = QStringLiteral("'");
    // DefaultWords is set directly, so no definition file is needed.
    S.DefaultWords = QStringList{QStringLiteral("GETDATE")};
    QCOMPARE(S.QuoteDefaultValue(Value, TDataTypeGroup(Group)), Expected);
}

// Matching ignores case and checks the whole untrimmed text, then its parts between delimiters
// such as parentheses and minus. A word that is itself a delimiter also matches, while blank text
// never does.
void TestDatabaseSettings::containsDefaultWord_data()
{
    QTest::addColumn<QString>("Text");
    QTest::addColumn<QStringList>("Words");
    QTest::addColumn<bool>("Expected");
    QTest::newRow("part in parentheses") << "getdate()" << QStringList{"GETDATE"} << true;
    QTest::newRow("whole untrimmed text") << " now " << QStringList{" NOW "} << true;
    QTest::newRow("after minus") << "x-CURRENT_DATE" << QStringList{"current_date"} << true;
    QTest::newRow("delimiter as word") << "a-b" << QStringList{"-"} << true;
    QTest::newRow("no part") << "getdatex()" << QStringList{"GETDATE"} << false;
    QTest::newRow("blank text") << "  " << QStringList{"  "} << false;
    QTest::newRow("no words") << "getdate()" << QStringList{} << false;
}

void TestDatabaseSettings::containsDefaultWord()
{
    QFETCH(QString, Text);
    QFETCH(QStringList, Words);
    QFETCH(bool, Expected);
    QCOMPARE(ContainsDefaultWord(Text, Words), Expected);
}

// A name splits at dots that lie outside quotes. Each part loses any existing [], "", `` or ''
// quoting and is then wrapped in the DDL or DML delimiters.
void TestDatabaseSettings::quoteNames_data()
{
    QTest::addColumn<QString>("Name");
    QTest::addColumn<QString>("DDL");
    QTest::addColumn<QString>("DML");
    QTest::newRow("qualified") << "dbo.Orders" << "[dbo].[Orders]" << "\"dbo\".\"Orders\"";
    QTest::newRow("already quoted") << "[dbo].\"Orders\"" << "[dbo].[Orders]" << "\"dbo\".\"Orders\"";
    QTest::newRow("backquotes and apostrophes") << "`a`.'b'" << "[a].[b]" << "\"a\".\"b\"";
    QTest::newRow("empty") << "" << "" << "";
    // Quote characters inside a name stay, written the way each delimiter escapes itself.
    QTest::newRow("double quote inside") << "my\"col" << "[my\"col]" << "\"my\"\"col\"";
    // A closing bracket inside is doubled in the DDL form, while DML quotes leave it unchanged.
    QTest::newRow("closing bracket inside") << "a]b" << "[a]]b]" << "\"a]b\"";
    QTest::newRow("apostrophe inside") << "O'Brien" << "[O'Brien]" << "\"O'Brien\"";
    // A doubled " inside a quoted part is read as one quote, then doubled again for DML.
    QTest::newRow("doubled closer in a quoted part") << "\"my\"\"col\"" << "[my\"col]" << "\"my\"\"col\"";
    QTest::newRow("dot inside quotes") << "\"dbo\".\"my.table\"" << "[dbo].[my.table]" << "\"dbo\".\"my.table\"";
    QTest::newRow("dot inside brackets") << "[x.y]" << "[x.y]" << "\"x.y\"";
}

void TestDatabaseSettings::quoteNames()
{
    QFETCH(QString, Name);
    QFETCH(QString, DDL);
    QFETCH(QString, DML);
    TQVRDatabaseSettings S;
    S.DELIMITERDDLBEGIN = QStringLiteral("[");
    S.DELIMITERDDLEND = QStringLiteral("]");
    S.DELIMITERDMLBEGIN = QStringLiteral("\"");
    S.DELIMITERDMLEND = QStringLiteral("\"");
    QCOMPARE(S.QuoteDDLName(Name), DDL);
    QCOMPARE(S.QuoteDMLName(Name), DML);
    // Unquoting the quoted forms must give the same name as StripQuoteChars on the input, so
    // quoting and unquoting round-trip.
    QCOMPARE(S.UnquoteDDLName(DDL), StripQuoteChars(Name));
    QCOMPARE(S.UnquoteDMLName(DML), StripQuoteChars(Name));
    // Without delimiters a name only loses its quote characters.
    QCOMPARE(QuoteQualifiedName(Name, QString(), QString()), StripQuoteChars(Name));
}

// Words must match a kind exactly apart from case, so a leading blank stops " Index" from
// matching. The expected order differs from the written one, which pins the order in which the
// returned kinds are iterated.
void TestDatabaseSettings::parseApplyPrefixTo_data()
{
    QTest::addColumn<QString>("Text");
    QTest::addColumn<QList<int>>("Kinds");
    QTest::newRow("blank before Index") << "Entity; Index" << QList<int>{okEntity};
    QTest::newRow("all") << "entity;INDEX;Trigger;sequence;view" << QList<int>{okEntity, okTrigger, okSequence, okIndex, okView};
    QTest::newRow("unknown") << "Table;Domain" << QList<int>{};
    QTest::newRow("empty") << "" << QList<int>{};
}

void TestDatabaseSettings::parseApplyPrefixTo()
{
    QFETCH(QString, Text);
    QFETCH(QList<int>, Kinds);
    QList<int> Got;
    // Each kind is stored as an int so the result can be compared with a QList<int> row.
    for (const TObjectKind K : ParseApplyPrefixTo(Text))
        Got << K;
    QCOMPARE(Got, Kinds);
}

// Only the upper-case letters R, C, N and D count, wherever they appear in the text. riaNone is in
// every result, even for empty text, and actions come back in action order, not letter order.
void TestDatabaseSettings::parseRefIntLetters_data()
{
    QTest::addColumn<QString>("Text");
    QTest::addColumn<QList<int>>("Actions");
    QTest::newRow("all") << "RCND" << QList<int>{0, 1, 2, 3, 4};
    QTest::newRow("lower case") << "rcnd" << QList<int>{0};
    QTest::newRow("anywhere") << "xDxR" << QList<int>{0, 1, 4};
    QTest::newRow("empty") << "" << QList<int>{0};
}

void TestDatabaseSettings::parseRefIntLetters()
{
    QFETCH(QString, Text);
    QFETCH(QList<int>, Actions);
    QList<int> Got;
    for (const TRefIntAction A : ParseRefIntLetters(Text))
        Got << A;
    QCOMPARE(Got, Actions);
}

// Leading blanks and a plus sign are accepted, but a trailing blank is not. $FFFFFFFF sets all 32
// bits and reads as -1, while decimal 2147483648 is one past the int maximum and fails. A sign or
// hex prefix with no digits fails.
void TestDatabaseSettings::strToInt_data()
{
    QTest::addColumn<QString>("Text");
    QTest::addColumn<bool>("Ok");
    QTest::addColumn<int>("Value");
    QTest::newRow("plain") << "12" << true << 12;
    QTest::newRow("leading blanks") << "  12" << true << 12;
    QTest::newRow("trailing blank") << "12 " << false << 0;
    QTest::newRow("plus") << "+3" << true << 3;
    QTest::newRow("minimum") << "-2147483648" << true << int(-2147483647 - 1);
    QTest::newRow("above maximum") << "2147483648" << false << 0;
    QTest::newRow("hex all bits") << "$FFFFFFFF" << true << -1;
    QTest::newRow("hex 0X") << "0X1f" << true << 31;
    QTest::newRow("sign alone") << "-" << false << 0;
    QTest::newRow("hex prefix alone") << "$" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
}

// Every row checks both forms: TryStrToInt reports failure through its result, and StrToInt raises
// EQVRException with the text quoted in the message.
void TestDatabaseSettings::strToInt()
{
    QFETCH(QString, Text);
    QFETCH(bool, Ok);
    QFETCH(int, Value);
    // Got is compared only when Ok, so its value after a failed parse is not checked.
    qint32 Got = 0;
    QCOMPARE(TryStrToInt(Text, Got), Ok);
    if (Ok) {
        QCOMPARE(Got, Value);
        QCOMPARE(StrToInt(Text), Value);
    } else {
        try {
            StrToInt(Text);
            QFAIL("StrToInt did not raise");
        } catch (const EQVRException &E) {
            QCOMPARE(E.Message(), QStringLiteral("'%1' is not a valid integer value").arg(Text));
        }
    }
}

// QTEST_GUILESS_MAIN gives the test a main function without a GUI application; the moc include
// supplies the meta-object code for the Q_OBJECT class defined in this .cpp file.
QTEST_GUILESS_MAIN(TestDatabaseSettings)
#include "tst_databasesettings.moc"
