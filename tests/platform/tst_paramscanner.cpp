/*
 * Checks the scanner that finds :name placeholders in SQL text and the query binding built on it.
 * ScanParams gives the placeholders found outside literals, quoted names, comments and dollar
 * bodies, with options for backslash escapes, hash comments and bracketed names. ReplaceParams
 * turns those occurrences into "?". HideFromPlaceholderSearch rewrites text in place, keeping its
 * length in every row here. A query with no connection then shows how BindStatement chooses
 * between raw text and bound values, and how the parameter list follows edits to the SQL text.
 */
#include "zParamScanner.h"
#include "zQVRException.h"
#include "zRecordingConnection.h"

#include <QTest>

namespace {

// Opens the statement-binding step of a query to the test.
class TProbeQuery : public TRecordingQuery
{
public:
    using TRecordingQuery::TRecordingQuery;
    using TNativeQuery::BindStatement;
    using TNativeQuery::TBoundStatement;
};

// Names of all occurrences in order, duplicates kept, joined by commas; no occurrence gives an
// empty string, matching the rows that expect no parameter.
QString Names(const QList<TParamOccurrence> &occurrences)
{
    QStringList names;
    for (const TParamOccurrence &o : occurrences)
        names.append(o.Name);
    return names.join(QLatin1Char(','));
}

// Stored as int in the data columns, so the enum needs no meta-type registration.
enum Dialect { Standard, MySQL, Brackets };

// Standard keeps the default options, MySQL turns on backslash escapes in literals and # comments,
// and Brackets lets [..] quote a name; any other value gives the defaults.
TParamScanOptions OptionsOf(int dialect)
{
    TParamScanOptions options;
    if (dialect == MySQL) {
        options.BackslashEscapes = true;
        options.HashComments = true;
    }
    if (dialect == Brackets)
        options.BracketNames = true;
    return options;
}

} // namespace

class TestParamScanner : public QObject
{
    Q_OBJECT

private slots:
    void scan_data();
    void scan();
    void distinctNamesFoldAsciiCaseOnly();
    void hideFromPlaceholderSearch_data();
    void hideFromPlaceholderSearch();
    void binding_data();
    void binding();
    void emptySqlRaises_data();
    void emptySqlRaises();
    void collectionFollowsSqlText();
};

void TestParamScanner::scan_data()
{
    // Each row holds the dialect, the statement, the expected names one per occurrence, and the
    // text with each occurrence replaced by "?".
    QTest::addColumn<int>("dialect");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("names");
    QTest::addColumn<QString>("rewritten");

    QTest::newRow("plain names") << int(Standard) << "select * from t where a=:a and b = :b_2"
                                 << "a,b_2" << "select * from t where a=? and b = ?";
    QTest::newRow("repeated name binds each occurrence")
        << int(Standard) << "update t set x=:v where y=:v" << "v,v" << "update t set x=? where y=?";
    QTest::newRow("no parameter") << int(Standard) << "select 1 from t" << "" << "select 1 from t";
    QTest::newRow("literal") << int(Standard) << "select ':x', a from t where b=:b" << "b"
                             << "select ':x', a from t where b=?";
    QTest::newRow("doubled quote in literal") << int(Standard) << "select 'it''s :x' where c=:c" << "c"
                                              << "select 'it''s :x' where c=?";
    QTest::newRow("time literal") << int(Standard) << "select '12:30:00', :t" << "t" << "select '12:30:00', ?";
    // An E'' string takes backslash escapes in every dialect, so \' does not end it. A plain
    // literal ends at the quote after a backslash unless the MySQL options are on.
    QTest::newRow("escape string") << int(Standard) << "select E'a\\':x', :y" << "y" << "select E'a\\':x', ?";
    QTest::newRow("backslash is plain in standard literals")
        << int(Standard) << "select 'C:\\', :y" << "y" << "select 'C:\\', ?";
    QTest::newRow("backslash escapes in MySQL literals")
        << int(MySQL) << "select 'a\\':x', :y" << "y" << "select 'a\\':x', ?";
    QTest::newRow("quoted name") << int(Standard) << "select \"a:b\" from t where c=:c" << "c"
                                 << "select \"a:b\" from t where c=?";
    QTest::newRow("backtick name") << int(MySQL) << "select `a:b` from t where c=:c" << "c"
                                   << "select `a:b` from t where c=?";
    QTest::newRow("bracket name") << int(Brackets) << "select [a:b] from t where c=:c" << "c"
                                  << "select [a:b] from t where c=?";
    // Without BracketNames a bracket quotes nothing, so in a[1:n] the colon starts :n and the
    // rewrite gives a[1?].
    QTest::newRow("brackets are not names elsewhere") << int(Standard) << "select a[1:n] from t" << "n"
                                                      << "select a[1?] from t";
    QTest::newRow("line comment") << int(Standard) << "select a -- :x\nfrom t where b=:b" << "b"
                                  << "select a -- :x\nfrom t where b=?";
    QTest::newRow("block comment") << int(Standard) << "select /* :x\n:y */ a where b=:b" << "b"
                                   << "select /* :x\n:y */ a where b=?";
    QTest::newRow("hash comment in MySQL") << int(MySQL) << "select a # :x\n, :b" << "b" << "select a # :x\n, ?";
    // A double colon is a cast: a::int yields nothing, while :b::text yields b and keeps the cast
    // after the "?".
    QTest::newRow("cast") << int(Standard) << "select a::int from t where b=:b::text" << "b"
                          << "select a::int from t where b=?::text";
    // ":=" is an assignment, not a placeholder.
    QTest::newRow("assignment") << int(Standard) << "begin x := 1; end" << "" << "begin x := 1; end";
    // A $$ body hides :x; the :y after the body is found.
    QTest::newRow("dollar body")
        << int(Standard) << "create function f() returns int as $$ select :x $$ language sql; select :y" << "y"
        << "create function f() returns int as $$ select :x $$ language sql; select ?";
    // Inside $body$ the inner $$ pair does not end the body; only the matching $body$ tag does, so
    // :x and :z stay hidden.
    QTest::newRow("tagged dollar body") << int(Standard) << "do $body$ begin :x; $$ :z $$ end $body$; select :y"
                                        << "y" << "do $body$ begin :x; $$ :z $$ end $body$; select ?";
    // A dollar sign inside a word opens no body, so :n after such names is still found.
    QTest::newRow("dollar inside names is no body")
        << int(Standard) << "select RDB$FIELD$X from RDB$RELATIONS where RDB$RELATION_NAME = :n" << "n"
        << "select RDB$FIELD$X from RDB$RELATIONS where RDB$RELATION_NAME = ?";
    // A quoted parameter name may hold blanks, and a doubled quote inside it stands for one quote.
    QTest::newRow("quoted parameter names") << int(Standard) << "select :\"ORDER DATE\", :\"a\"\"b\" from t"
                                            << "ORDER DATE,a\"b" << "select ?, ? from t";
    // An unterminated literal or quoted name hides the rest of the text, so nothing is found and
    // the text stays unchanged.
    QTest::newRow("unterminated literal") << int(Standard) << "select ':a" << "" << "select ':a";
    QTest::newRow("unterminated quoted parameter") << int(Standard) << "select :\"a" << "" << "select :\"a";
    QTest::newRow("lone colon") << int(Standard) << "select a : b" << "" << "select a : b";
}

void TestParamScanner::scan()
{
    QFETCH(int, dialect);
    QFETCH(QString, sql);
    QFETCH(QString, names);
    QFETCH(QString, rewritten);

    // ReplaceParams works from the occurrences ScanParams returned, so the rewrite check depends
    // on the scan being right.
    const QList<TParamOccurrence> found = ScanParams(sql, OptionsOf(dialect));
    QCOMPARE(Names(found), names);
    QCOMPARE(ReplaceParams(sql, found), rewritten);
}

void TestParamScanner::distinctNamesFoldAsciiCaseOnly()
{
    // NAME repeats Name after ASCII case folding and is dropped, keeping the first spelling. The
    // two accented letters differ only outside ASCII, so both stay.
    const QList<TParamOccurrence> found = ScanParams(QStringLiteral(":Name, :b, :NAME, :\u00e9, :\u00c9"));
    QCOMPARE(DistinctParamNames(found), QStringList({"Name", "b", "\u00e9", "\u00c9"}));
}

void TestParamScanner::hideFromPlaceholderSearch_data()
{
    QTest::addColumn<int>("dialect");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("blanked");

    // Colons in comments become blanks, one for one, while the "?", the literal, the quoted name
    // and the cast stay untouched.
    QTest::newRow("comments lose their colons, the rest stays")
        << int(Standard) << "select ?, ':c', \"d:e\", a::int -- :b\n/* x:y */ from t"
        << "select ?, ':c', \"d:e\", a::int --  b\n/* x y */ from t";
    QTest::newRow("hash comment in MySQL") << int(MySQL) << "select ? # :x\n" << "select ? #  x\n";
    QTest::newRow("hash is no comment elsewhere") << int(Standard) << "select a # :x" << "select a # :x";
    QTest::newRow("comment marks inside a literal") << int(Standard) << "select '-- :x', ?" << "select '-- :x', ?";
    // A backslash-escaped quote becomes a doubled quote of the same length; an escaped backslash
    // and \n are kept as written.
    QTest::newRow("escaped quote in MySQL literal") << int(MySQL) << "select 'a\\':x', ?, 'b\\\\', '\\n'"
                                                    << "select 'a'':x', ?, 'b\\\\', '\\n'";
    QTest::newRow("escape string") << int(Standard) << "select E'a\\':x', ?" << "select E'a'':x', ?";
    QTest::newRow("plain literal keeps its backslash") << int(Standard) << "select 'a\\', ?" << "select 'a\\', ?";
}

void TestParamScanner::hideFromPlaceholderSearch()
{
    QFETCH(int, dialect);
    QFETCH(QString, sql);
    QFETCH(QString, blanked);
    QCOMPARE(HideFromPlaceholderSearch(sql, OptionsOf(dialect)), blanked);
}

void TestParamScanner::binding_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("assigned"); // name=value, "name=" for NULL
    QTest::addColumn<bool>("raw");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("values"); // one per occurrence, "<null>" for NULL

    // a occurs twice and b once, so the bound values list a's value in both of its places.
    const QString update = QStringLiteral("update t set a=:a, b=:b where a=:a");
    QTest::newRow("nothing assigned runs raw") << update << QStringList() << true << update << "";
    // B=x finds b, so FindParam ignores case. Once any parameter is assigned, the text is
    // rewritten with "?" and every occurrence gets a value.
    QTest::newRow("every occurrence bound") << update << QStringList({"a=1", "B=x"}) << false
                                            << "update t set a=?, b=? where a=?" << "1,x,1";
    QTest::newRow("unassigned parameter binds NULL") << update << QStringList({"a=1"}) << false
                                                     << "update t set a=?, b=? where a=?" << "1,<null>,1";
    // Clear marks b as assigned with NULL. a, never touched, binds NULL too, so all three values
    // are NULL and the statement is not raw.
    QTest::newRow("NULL counts as assigned") << update << QStringList({"b="}) << false
                                             << "update t set a=?, b=? where a=?" << "<null>,<null>,<null>";
    // FindParam returns null for zz, nothing is assigned, and the text runs raw.
    QTest::newRow("unknown name is ignored") << update << QStringList({"zz=9"}) << true << update << "";
    QTest::newRow("cast stays in raw text") << "select '1'::int where :x is null" << QStringList() << true
                                            << "select '1'::int where :x is null" << "";
}

void TestParamScanner::binding()
{
    QFETCH(QString, sql);
    QFETCH(QStringList, assigned);
    QFETCH(bool, raw);
    QFETCH(QString, text);
    QFETCH(QString, values);

    // No connection is needed: binding works from the text and the parameter list alone.
    TProbeQuery query(nullptr);
    query.SetSQLText(sql);
    for (const QString &entry : assigned) {
        // Splits at the first "="; the value is everything after it, and an empty value means NULL
        // through Clear.
        const QString name = entry.section(QLatin1Char('='), 0, 0);
        const QString value = entry.section(QLatin1Char('='), 1);
        TNativeParam *param = query.FindParam(name);
        // zz is the one name absent from the statement, and it must not be found.
        if (name == QLatin1String("zz")) {
            QVERIFY(param == nullptr);
            continue;
        }
        QVERIFY2(param, qPrintable(name));
        if (value.isEmpty())
            param->Clear();
        else
            param->SetValue(value);
    }
    const TProbeQuery::TBoundStatement statement = query.BindStatement();
    QCOMPARE(statement.Raw, raw);
    QCOMPARE(statement.Text, text);
    QStringList bound;
    // One entry per occurrence, in order, so a repeated name appears as many times as it occurs in
    // the text.
    for (const TNativeParam *param : statement.Values)
        bound.append(param->IsNull() ? QStringLiteral("<null>") : param->Value.toString());
    QCOMPARE(bound.join(QLatin1Char(',')), values);
}

void TestParamScanner::emptySqlRaises_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("empty") << "";
    QTest::newRow("blanks and line breaks") << "  \n\t ";
}

void TestParamScanner::emptySqlRaises()
{
    QFETCH(QString, sql);
    // Empty text and blank-only text both fail at binding, and the message is compared word for
    // word.
    TProbeQuery query(nullptr);
    query.SetSQLText(sql);
    try {
        query.BindStatement();
        QFAIL("no exception");
    } catch (const EQVRException &e) {
        QCOMPARE(e.Message(), QStringLiteral("SQL statement is empty."));
    }
}

void TestParamScanner::collectionFollowsSqlText()
{
    TProbeQuery query(nullptr);
    // Appending lines to SQL() updates the parameter list: a from the first line and b from the
    // second.
    query.SQL().append(QStringLiteral("select * from t where a = :a"));
    query.SQL().append(QStringLiteral("and b = :b"));
    QCOMPARE(query.ParamCount(), 2);
    // The value and the type are set through two spellings of the same name, and both reach the
    // one parameter.
    query.FindParam(QStringLiteral("B"))->SetValue(7);
    query.FindParam(QStringLiteral("b"))->DataType = ftInteger;

    // A changed text keeps what was set on names that stay and drops the others.
    query.SQL().clear();
    query.SQL().append(QStringLiteral("delete from t where b = :b or c = :c"));
    TNativeParams &params = query.Params();
    QCOMPARE(params.Count(), 2);
    // b stays first with its value, type and Bound flag; c is new and not bound; a is gone.
    QCOMPARE(params.Item(0).Name, QStringLiteral("b"));
    QCOMPARE(params.Item(0).Value, QVariant(7));
    QCOMPARE(params.Item(0).DataType, ftInteger);
    QVERIFY(params.Item(0).Bound);
    QCOMPARE(params.Item(1).Name, QStringLiteral("c"));
    QVERIFY(!params.Item(1).Bound);
    QVERIFY(query.FindParam(QStringLiteral("a")) == nullptr);

    // ClearValues sets every value to NULL and marks each parameter Bound, so at binding all of
    // them count as assigned.
    params.ClearValues();
    QVERIFY(params.Item(0).IsNull() && params.Item(0).Bound && params.Item(1).Bound);
}

QTEST_GUILESS_MAIN(TestParamScanner)
#include "tst_paramscanner.moc"
