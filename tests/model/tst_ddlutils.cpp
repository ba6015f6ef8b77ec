/*
 * Checks how TQVRTemplateFiller turns DDL templates into statement text for the objects of a
 * fixture model. Placeholders written as %name% take quoted or plain names, types, options and
 * comments. Parts in braces drop when their placeholders are empty, "#13#10" becomes a line break
 * and "<#"/"#>" become braces. Filling a constraint, index or comment also sets its generation
 * state to 2 so it is not written twice. Every test builds a fresh TDDLModelFixture and binds a
 * filler to its settings.
 */
#include "ddlfixture.h"
#include "zDDLUtils.h"
#include "zProcedure.h"
#include "zQVRException.h"

#include <QTest>

class TestDDLUtils : public QObject
{
    Q_OBJECT

private:
    // A filler bound to the fixture's definition.
    struct TBoundFiller : TQVRTemplateFiller
    {
        explicit TBoundFiller(TDDLModelFixture &F) { DatabaseSettings = F.Settings; }
    };

private slots:
    // Customers sits in schema "sales". %tablename% gives the quoted qualified name, and the
    // simple and non-quoted forms drop the quotes or the schema as their names say. A template
    // starting with "*" is skipped by default and gives empty text.
    void Table_data()
    {
        QTest::addColumn<QString>("Template");
        QTest::addColumn<QString>("Expected");
        QTest::newRow("name family") << "%tablename%|%quotedsimpletablename%|%nonquotedqualifiedtablename%|%tablename_nonfixed%"
                                     << "\"sales\".\"Customers\"|\"Customers\"|sales.Customers|Customers";
        QTest::newRow("schemas") << "%tableschema%/%mssqltableschema%" << "\"sales\"/sales";
        // The fixture has no old model, so the old-name placeholder is empty and its braced part
        // drops.
        QTest::newRow("old family without old model") << "x{ %oldtablename%}" << "x";
        QTest::newRow("abbreviation and terminator") << "%tableabbreviation%%terminator%" << "CUS;";
        QTest::newRow("line break and braces") << "A#13#10B <#x#>" << "A\r\nB {x}";
        QTest::newRow("empty option drops its part") << "T{ OPTIONS %tableoptions%}" << "T";
        QTest::newRow("star template") << "*CREATE %tablename%" << "";
    }

    void Table()
    {
        QFETCH(QString, Template);
        QFETCH(QString, Expected);
        TDDLModelFixture F;
        TBoundFiller T(F);
        QCOMPARE(T.FillTable(F.Customers, Template), Expected);
    }

    // With SkipStarTemplates off, the leading "*" is removed and the rest is filled normally.
    void StarTemplatesCanBeKept()
    {
        TDDLModelFixture F;
        TBoundFiller T(F);
        T.SkipStarTemplates = false;
        QCOMPARE(T.FillTable(F.Customers, QStringLiteral("*DROP TABLE %tablename%")), QStringLiteral("DROP TABLE \"sales\".\"Customers\""));
    }

    // %tablecolumns% joins the column texts with "," and no blank. %tableconstraints% joins the
    // selected check, unique and foreign key constraints the same way. The primary key has its own
    // placeholder, and its braced name part drops because the constraint has no name. riaCascade
    // becomes "ON DELETE CASCADE".
    void CreateTableWithColumnsAndConstraints()
    {
        TDDLModelFixture F;
        F.Settings->SQLCreateColumn = QStringLiteral("%columnname% %datatype%{ %notnull%}");
        F.Settings->SQLCreatePKConstraint = QStringLiteral("{CONSTRAINT %constraintname% }PRIMARY KEY (%constraintcolumns%)");
        F.Settings->SQLCreateCheckConstraint = QStringLiteral("CHECK (%constraint%)");
        F.Settings->SQLCreateUniqueConstraint = QStringLiteral("UNIQUE (%constraintcolumns%)");
        F.Settings->SQLCreateFKConstraint =
            QStringLiteral("FOREIGN KEY (%constraintcolumns%) REFERENCES %parenttablename% (%parentcolumns%){ %deleterule%}");
        F.ItemID->SetNotNull(true);
        F.Check->Selected = true;
        F.Unique->Selected = true;
        F.Relationship->FKConstraint->Selected = true;
        F.Relationship->DeleteRule = riaCascade;
        TBoundFiller T(F);
        const QString Text = T.FillTable(F.Items, QStringLiteral("CREATE TABLE %tablename% (%tablecolumns%{, %pkconstraint%}{, %tableconstraints%})%terminator%"));
        QCOMPARE(Text, QStringLiteral("CREATE TABLE \"Order Items\" (\"item id\" INTEGER NOT NULL,\"customer\" INTEGER,"
                                      "\"code\" VARCHAR(20), PRIMARY KEY (\"item id\"), CHECK (customer > 0),"
                                      "UNIQUE (\"code\"),FOREIGN KEY (\"customer\") REFERENCES \"sales\".\"Customers\" "
                                      "(\"id\") ON DELETE CASCADE);"));
        // Everything inside the table is marked, so nothing is generated twice.
        QCOMPARE(F.Items->PKConstraint->GenerationState, quint8(2));
        QCOMPARE(F.Check->GenerationState, quint8(2));
        QCOMPARE(F.Relationship->FKConstraint->GenerationState, quint8(2));
        // Called again on the primary key, already at state 2, FillConstraintOnce returns empty
        // text instead of a second clause.
        QCOMPARE(T.FillConstraintOnce(F.Items->PKConstraint.get(), F.Settings->SQLCreatePKConstraint), QString());
    }

    void NamedConstraintKeepsItsOptionalPart()
    {
        TDDLModelFixture F;
        TBoundFiller T(F);
        const QString Template = QStringLiteral("ADD {CONSTRAINT %constraintname% }CHECK (%constraint%)");
        // With the name template off, SetName sets the name used as written. An empty name drops
        // the whole "{CONSTRAINT ... }" part, and a set name comes out quoted.
        F.Check->UseNameTemplate = false;
        F.Check->SetName(QString());
        QCOMPARE(T.FillConstraint(F.Check, Template), QStringLiteral("ADD CHECK (customer > 0)"));
        F.Check->SetName(QStringLiteral("ck positive"));
        QCOMPARE(T.FillConstraint(F.Check, Template), QStringLiteral("ADD CONSTRAINT \"ck positive\" CHECK (customer > 0)"));
    }

    // %position% gives 2 for "code", the third column of Order Items, so positions count from 0
    // here. %prevcolumnname% names the preceding column with "AFTER"; the next test shows "FIRST"
    // for the first column.
    void Column_data()
    {
        QTest::addColumn<QString>("Template");
        QTest::addColumn<bool>("NotNull");
        QTest::addColumn<QString>("Expected");
        QTest::newRow("names") << "%columnname%|%columnname_nonfixed%|%tablename%|%position%" << false
                               << "\"code\"|code|\"Order Items\"|2";
        QTest::newRow("nullable column drops not null") << "%columnname% %datatype%{ %notnull%}" << false << "\"code\" VARCHAR(20)";
        QTest::newRow("required column") << "%columnname% %datatype%{ %notnull%}" << true << "\"code\" VARCHAR(20) NOT NULL";
        QTest::newRow("previous column") << "ADD %columnname% %prevcolumnname%" << false << "ADD \"code\" AFTER \"customer\"";
        // VARCHAR(20) gives length 20, while unsigned and autoincrement stay empty for a column
        // that uses neither.
        QTest::newRow("data type parts") << "%physicaldatatype%/%length%/%unsigned%/%autoincrement%" << false
                                         << "VARCHAR(20)/20//";
        QTest::newRow("no domain") << "x{ %domainname%}" << false << "x";
        // Order Items has no schema, and this schema placeholder then gives "dbo".
        QTest::newRow("mssql schema") << "%mssqltableschema%" << false << "dbo";
    }

    void Column()
    {
        QFETCH(QString, Template);
        QFETCH(bool, NotNull);
        QFETCH(QString, Expected);
        TDDLModelFixture F;
        // Not-null is set before the filler runs, so the braced " %notnull%" part appears only in
        // the required row.
        F.Code->SetNotNull(NotNull);
        TBoundFiller T(F);
        QCOMPARE(T.FillColumn(F.Code, Template), Expected);
    }

    // With autonumber on, the inline primary key placeholder writes "PRIMARY KEY AUTOINCREMENT"
    // and marks the table's primary key constraint as generated, so it is not written again.
    void FirstColumnAndAutoIncrement()
    {
        TDDLModelFixture F;
        F.ItemID->DataType->SetAutoNumber(true);
        TBoundFiller T(F);
        QCOMPARE(T.FillColumn(F.ItemID, QStringLiteral("%prevcolumnname% %sqliteautoincpk% %autoincrement%")),
                 QStringLiteral("FIRST PRIMARY KEY AUTOINCREMENT AUTOINCREMENT"));
        QCOMPARE(F.Items->PKConstraint->GenerationState, quint8(2));
    }

    // The comment loses its outer blanks, its quote is doubled and its line break becomes a blank.
    // Braces and the placeholder inside stay as text, and the table's comment state becomes 2.
    void CommentsAreQuotedAndEscaped()
    {
        TDDLModelFixture F;
        F.Customers->Comment = QStringLiteral("  O'Brien {list}\r\nsecond %tablename%  ");
        TBoundFiller T(F);
        QCOMPARE(T.FillTable(F.Customers, QStringLiteral("COMMENT ON TABLE %tablename% IS %tablecomment%")),
                 QStringLiteral("COMMENT ON TABLE \"sales\".\"Customers\" IS 'O''Brien {list} second %tablename%'"));
        QCOMPARE(F.Customers->CommentState, quint8(2));
    }

    // The second index is named IX2 with type UNIQUE and one column sorted DESC. The index column
    // template adds the sort option after the quoted column name.
    void Index_data()
    {
        QTest::addColumn<QString>("Template");
        QTest::addColumn<QString>("Expected");
        QTest::newRow("create") << "CREATE {%indextype% }INDEX %quotedsimpleindexname% ON %tablename% (%indexcolumns%)"
                                << "CREATE UNIQUE INDEX \"IX2\" ON \"Order Items\" (\"code\" DESC)";
        // The prefix placeholder is empty for this index, so its braced part drops.
        QTest::newRow("firebird prefix empty") << "x{ %ibfbidxprefix%}" << "x";
        QTest::newRow("no schema") << "{%tableschema%.}%indexname%" << "\"IX2\"";
    }

    void Index()
    {
        QFETCH(QString, Template);
        QFETCH(QString, Expected);
        TDDLModelFixture F;
        F.Settings->SQLIndexColumn = QStringLiteral("%indexcolumn%{ %indexcolumnsortoption%}");
        F.SecondIndex->UseNameTemplate = false;
        F.SecondIndex->SetName(QStringLiteral("IX2"));
        F.SecondIndex->IndexType = QStringLiteral("UNIQUE");
        F.SecondIndex->Column(0)->SortOption = QStringLiteral("DESC");
        TBoundFiller T(F);
        QCOMPARE(T.FillIndexAndMark(F.SecondIndex, Template), Expected);
        QCOMPARE(F.SecondIndex->GenerationState, quint8(2));
    }

    // The cache code is written as given and, when it is "CACHE", followed by the cache size 20.
    // An empty cache code drops the braced part. An empty maximum gives "NOMAXVALUE", and "
    // nomaxvalue " is trimmed and upper-cased to the same word.
    void Sequence_data()
    {
        QTest::addColumn<QString>("CacheCode");
        QTest::addColumn<QString>("MaxValue");
        QTest::addColumn<QString>("Expected");
        QTest::newRow("nocache") << "nocache" << "" << "nocache NOMAXVALUE";
        QTest::newRow("cache 20") << "CACHE" << "999" << "CACHE 20 MAXVALUE 999";
        QTest::newRow("no cache code") << "" << " nomaxvalue " << "NOMAXVALUE";
    }

    void Sequence()
    {
        QFETCH(QString, CacheCode);
        QFETCH(QString, MaxValue);
        QFETCH(QString, Expected);
        TDDLModelFixture F;
        F.Sequence->CacheCode = CacheCode;
        F.Sequence->Cache = QStringLiteral("20");
        F.Sequence->MaxValue = MaxValue;
        TBoundFiller T(F);
        QCOMPARE(T.FillSequence(F.Sequence, QStringLiteral("{%oraseqcache% }%oraseqmax%")), Expected);
        // The fixture's sequence starts with seed 0 and increment 1.
        QCOMPARE(T.FillSequence(F.Sequence, QStringLiteral("%seqname% %seqseed% %seqincrement%")),
                 QStringLiteral("\"seq items\" 0 1"));
    }

    // A start outside the default range of its direction brings its bound along, so that the
    // statement runs where START WITH is checked against the default bounds.
    void SequenceBounds_data()
    {
        QTest::addColumn<int>("Seed");
        QTest::addColumn<int>("Increment");
        QTest::addColumn<QString>("MinValue");
        QTest::addColumn<QString>("MaxValue");
        QTest::addColumn<QString>("Expected");
        // Ascending sequences have a default minimum of 1 in these rows: seed 0 adds "MINVALUE 0"
        // in both forms, seed 1 needs no bound and %seqmin% stays empty.
        QTest::newRow("ascending from 0") << 0 << 1 << "" << "" << "MINVALUE 0 NOMAXVALUE|MINVALUE 0";
        QTest::newRow("ascending from 1") << 1 << 1 << "" << "" << "NOMINVALUE NOMAXVALUE|";
        // A minimum set on the sequence is written as given. The word "nominvalue" is replaced by
        // the seed -3, which lies below an ascending sequence's default start.
        QTest::newRow("own minimum") << 0 << 1 << "-5" << "" << "MINVALUE -5 NOMAXVALUE|MINVALUE -5";
        QTest::newRow("no minimum word") << -3 << 2 << "nominvalue" << "" << "MINVALUE -3 NOMAXVALUE|MINVALUE -3";
        // Descending sequences mirror this around -1: seed 0 brings "MAXVALUE 0", seed -1 needs
        // none, and a set maximum of 10 is kept.
        QTest::newRow("descending from 0") << 0 << -1 << "" << "" << "NOMINVALUE MAXVALUE 0|MAXVALUE 0";
        QTest::newRow("descending from -1") << -1 << -1 << "" << "" << "NOMINVALUE NOMAXVALUE|";
        QTest::newRow("own maximum") << 0 << -1 << "" << "10" << "NOMINVALUE MAXVALUE 10|MAXVALUE 10";
    }

    void SequenceBounds()
    {
        QFETCH(int, Seed);
        QFETCH(int, Increment);
        QFETCH(QString, MinValue);
        QFETCH(QString, MaxValue);
        QFETCH(QString, Expected);
        TDDLModelFixture F;
        F.Sequence->Seed = Seed;
        F.Sequence->Increment = Increment;
        F.Sequence->MinValue = MinValue;
        F.Sequence->MaxValue = MaxValue;
        TBoundFiller T(F);
        QCOMPARE(T.FillSequence(F.Sequence, QStringLiteral("%oraseqmin% %oraseqmax%|{MINVALUE %seqmin%}{MAXVALUE %seqmax%}")),
                 Expected);
    }

    // The rule text replaces each whole word "value", in any letter case, with "@value". Words
    // inside quoted literals, including doubled quotes, inside brackets, or longer words such as
    // "values_ok" stay as they are. The rule is named after the domain plus "_RULE".
    void Domain_data()
    {
        QTest::addColumn<QString>("Check");
        QTest::addColumn<QString>("Template");
        QTest::addColumn<QString>("Expected");
        QTest::newRow("rule skips literals and quoted names")
            << "value > 0 AND [value] <> 'value' AND value<>'a''value'" << "%mssqlrule%"
            << "CREATE RULE \"Money_RULE\" AS @value > 0 AND [value] <> 'value' AND @value<>'a''value'";
        QTest::newRow("rule keeps words containing value") << "values_ok(VALUE)" << "%mssqlrule%" << "CREATE RULE \"Money_RULE\" AS values_ok(@value)";
        QTest::newRow("rule names one variable in every letter case")
            << "VALUE > 0 AND Value < 9 AND vAlUe <> 5" << "%mssqlrule%"
            << "CREATE RULE \"Money_RULE\" AS @value > 0 AND @value < 9 AND @value <> 5";
        // An empty check drops both the rule and the bind rule parts.
        QTest::newRow("no check no rule") << "" << "x{ %mssqlrule%}{ %mssqlbindrule%}" << "x";
        QTest::newRow("bind rule") << "value > 0" << "%mssqlbindrule%;%mssqlunbindrule%" << "EXEC sp_bindrule '\"Money_RULE\"', '\"Money\"';EXEC sp_unbindrule '\"Money\"'";
        // The add-type text carries the domain's full type DECIMAL(10,2) and 'NULL'.
        QTest::newRow("add type with length") << "" << "%mssqladdtype%" << "EXEC sp_addtype \"Money\", 'DECIMAL(10,2)','NULL'";
        QTest::newRow("create domain") << "value > 0" << "CREATE DOMAIN %domainname% AS %datatype%{ CHECK (%checkconstraint%)}"
                                       << "CREATE DOMAIN \"Money\" AS DECIMAL(10,2) CHECK (value > 0)";
    }

    void Domain()
    {
        QFETCH(QString, Check);
        QFETCH(QString, Template);
        QFETCH(QString, Expected);
        TDDLModelFixture F;
        F.Domain->SetCheck(Check);
        TBoundFiller T(F);
        QCOMPARE(T.FillDomain(F.Domain, Template), Expected);
    }

    // A trigger's name takes its table's schema: unqualified while Order Items has none,
    // "sales"-qualified once Items has one. The view sits in schema "rep", and its comment comes
    // out as a quoted literal.
    void TriggerAndView()
    {
        TDDLModelFixture F;
        F.Trigger->Code = QStringLiteral("BEGIN END");
        F.Customers->SchemaName.clear();
        TBoundFiller T(F);
        QCOMPARE(T.FillTrigger(F.Trigger, QStringLiteral("CREATE TRIGGER %triggername% ON %tablename% %triggercode%")),
                 QStringLiteral("CREATE TRIGGER \"trg items\" ON \"Order Items\" BEGIN END"));
        F.Items->SchemaName = QStringLiteral("sales");
        QCOMPARE(T.FillTrigger(F.Trigger, QStringLiteral("%triggername%")), QStringLiteral("\"sales\".\"trg items\""));
        F.View->Code = QStringLiteral("SELECT 1");
        F.View->Comment = QStringLiteral("big");
        QCOMPARE(T.FillView(F.View, QStringLiteral("CREATE VIEW %viewname% AS %viewcode%%terminator% -- %viewcomment%")),
                 QStringLiteral("CREATE VIEW \"rep\".\"Big Orders\" AS SELECT 1; -- 'big'"));
    }

    // A new trigger's, procedure's and view's code begins with its name placeholder: the code is
    // the object's own template, filled once with its names; what else it holds (braces, "%",
    // "#13#10", "<#") is the user's text and stays as written, and a name holding a placeholder
    // is not read again.
    void CodeObjectsFillTheirOwnNames()
    {
        TDDLModelFixture F;
        TBoundFiller T(F);
        // A new trigger's code starts with its own name placeholder and a line break.
        QCOMPARE(F.Trigger->Code, QStringLiteral("CREATE TRIGGER %triggername%\r\n"));
        F.Trigger->Code += QStringLiteral("FOR %tablename% AS BEGIN x = '{a}#13#10<#b#> 50%'; END");
        QCOMPARE(T.FillTrigger(F.Trigger, QStringLiteral("%triggercode%")),
                 QStringLiteral("CREATE TRIGGER \"trg items\"\r\nFOR \"Order Items\" AS BEGIN x = '{a}#13#10<#b#> 50%'; END"));
        // The new name holds a placeholder and braces. Both name forms write them inside the
        // quotes, unfilled.
        F.Trigger->SetName(QStringLiteral("trg %tablename% {x}"));
        QCOMPARE(T.FillTrigger(F.Trigger, QStringLiteral("-- %quotedsimpletriggername%#13#10%triggercode%")),
                 QStringLiteral("-- \"trg %tablename% {x}\"\r\nCREATE TRIGGER \"trg %tablename% {x}\"\r\nFOR \"Order Items\" "
                                "AS BEGIN x = '{a}#13#10<#b#> 50%'; END"));

        auto *P = static_cast<TQVRProcedure *>(F.Model->AddObject(&TQVRProcedure::ClassInfo, true));
        // The procedure's name names its own code placeholder; it is written as text inside the
        // quotes and not expanded again.
        P->SetName(QStringLiteral("fill %proccode%"));
        P->Code += QStringLiteral("AS BEGIN EXIT; END");
        QCOMPARE(T.FillProcedure(P, QStringLiteral("%proccode%")), QStringLiteral("CREATE PROCEDURE \"fill %proccode%\"\r\nAS BEGIN EXIT; END"));

        QCOMPARE(F.View->Code, QStringLiteral("CREATE VIEW %viewname% AS\r\n"));
        // The quoted '%viewcode%' stays as written, while the simple-name placeholder in the code
        // is filled with "Big Orders".
        F.View->Code += QStringLiteral("SELECT '%viewcode%' AS %nonquotedsimpleviewname%");
        QCOMPARE(T.FillView(F.View, QStringLiteral("%viewcode%")),
                 QStringLiteral("CREATE VIEW \"rep\".\"Big Orders\" AS\r\nSELECT '%viewcode%' AS Big Orders"));
    }

    // Code read from a catalogue or a script is text: it goes into the statement exactly as it
    // was read, a "%", braces and the filler's marks included, apart from the one name
    // placeholder its reader put in place of the name, which takes the object's quoted name. A
    // name or a body holding placeholders and quotes is never filled a second time.
    void CodeReadFromACatalogueIsText_data()
    {
        QTest::addColumn<QString>("Kind");
        QTest::addColumn<QString>("Name");
        QTest::addColumn<int>("Form");
        QTest::addColumn<QString>("Code");
        QTest::addColumn<QString>("Expected");
        // Text keeps the read code exactly. TextWithName also fills the name placeholder its
        // reader left in the head.
        const int Text = int(TCodeForm::Text);
        const int Named = int(TCodeForm::TextWithName);
        const QString Body = QStringLiteral(" '%viewname% %triggername% %procname% %tablename% %quotedsimpleviewname% "
                                            "%quotedqualifiedtriggername% %proccode% {x} #13#10 <#y#> &^ 50%'");
        QTest::newRow("view as stored") << "view" << "x';drop table v;--" << Text
                                        << "CREATE VIEW \"x';drop table v;--\" AS SELECT '%viewname%' AS y"
                                        << "CREATE VIEW \"x';drop table v;--\" AS SELECT '%viewname%' AS y";
        // %VIEWNAME% in capitals still takes the quoted qualified view name, while the body's
        // placeholders, braces and marks stay.
        QTest::newRow("view named in its head") << "view" << "/*%viewname%*/ as select 1;drop table v;#" << Named
                                                << "CREATE VIEW %VIEWNAME%\r\nAS SELECT" + Body
                                                << "CREATE VIEW \"rep\".\"/*%viewname%*/ as select 1;drop table v;#\"\r\nAS SELECT" + Body;
        QTest::newRow("trigger as stored") << "trigger" << "/*%triggername%*/ after delete;--" << Text
                                           << "CREATE TRIGGER \"/*%triggername%*/ after delete;--\" AFTER INSERT ON \"Order Items\" "
                                              "BEGIN SELECT" + Body + "; END"
                                           << "CREATE TRIGGER \"/*%triggername%*/ after delete;--\" AFTER INSERT ON \"Order Items\" "
                                              "BEGIN SELECT" + Body + "; END";
        // The double quote in the trigger's name is doubled inside the quoted identifier. The
        // backquoted table text in the head stays untouched.
        QTest::newRow("trigger named in its head") << "trigger" << "g`'\"%triggername%;--/*#" << Named
                                                   << "CREATE TRIGGER %triggername%\r\nBEFORE INSERT ON `/*%tablename%*/ do 0;#`\r\n"
                                                      "FOR EACH ROW SET @a =" + Body
                                                   << "CREATE TRIGGER \"g`'\"\"%triggername%;--/*#\"\r\nBEFORE INSERT ON "
                                                      "`/*%tablename%*/ do 0;#`\r\nFOR EACH ROW SET @a =" + Body;
        // A table placeholder in the head takes the table's quoted name; the same placeholder
        // later in the body stays as written.
        QTest::newRow("trigger and its table named in its head")
            << "trigger" << "t'\"%tablename%" << Named
            << "CREATE TRIGGER %triggername% FOR %quotedsimpletablename%\r\nBEFORE INSERT\r\nAS BEGIN x =" + Body
                   + " %quotedsimpletablename%; END"
            << "CREATE TRIGGER \"t'\"\"%tablename%\" FOR \"Order Items\"\r\nBEFORE INSERT\r\nAS BEGIN x =" + Body
                   + " %quotedsimpletablename%; END";
        // The head spans more than one line here, and the table placeholder on its second line is
        // still filled.
        QTest::newRow("trigger and its table on a later line of its head")
            << "trigger" << "t" << Named
            << "CREATE TRIGGER %triggername%\r\nAFTER INSERT ON %quotedsimpletablename%\r\nBEGIN SELECT" + Body
                   + " %quotedsimpletablename%; END"
            << "CREATE TRIGGER \"t\"\r\nAFTER INSERT ON \"Order Items\"\r\nBEGIN SELECT" + Body + " %quotedsimpletablename%; END";
        QTest::newRow("trigger named by its simple name")
            << "trigger" << "t\"%triggername%" << Named
            << "CREATE TRIGGER %quotedsimpletriggername% BEFORE INSERT ON s.%quotedsimpletablename% FOR EACH ROW EXECUTE "
               "FUNCTION f('%triggername%')"
            << "CREATE TRIGGER \"t\"\"%triggername%\" BEFORE INSERT ON s.\"Order Items\" FOR EACH ROW EXECUTE "
               "FUNCTION f('%triggername%')";
        QTest::newRow("procedure named in its head") << "procedure" << "p'\"%procname%;--" << Named
                                                     << "CREATE FUNCTION %procname% (a int) RETURNS text AS $$ SELECT" + Body + " $$"
                                                     << "CREATE FUNCTION \"p'\"\"%procname%;--\" (a int) RETURNS text AS $$ SELECT" + Body + " $$";
        QTest::newRow("procedure as stored") << "procedure" << "p" << Text << "CREATE PROCEDURE p AS SELECT" + Body
                                             << "CREATE PROCEDURE p AS SELECT" + Body;
    }

    void CodeReadFromACatalogueIsText()
    {
        QFETCH(QString, Kind);
        QFETCH(QString, Name);
        QFETCH(int, Form);
        QFETCH(QString, Code);
        QFETCH(QString, Expected);
        TDDLModelFixture F;
        // Without a schema on Order Items, the trigger's expected names carry no qualifier.
        F.Items->SchemaName.clear();
        TBoundFiller T(F);
        TQVRCodeObject *Object = F.View;
        if (Kind == QLatin1String("trigger"))
            Object = F.Trigger;
        else if (Kind == QLatin1String("procedure"))
            Object = static_cast<TQVRCodeObject *>(F.Model->AddObject(&TQVRProcedure::ClassInfo, true));
        Object->SetName(Name);
        // SetReadCode stores the code together with its form, which decides whether any name
        // placeholder is filled.
        Object->SetReadCode(Code, TCodeForm(Form));
        const auto Fill = [&](const QString &Template) {
            if (Object == F.View)
                return T.FillView(F.View, Template);
            if (Object == F.Trigger)
                return T.FillTrigger(F.Trigger, Template);
            return T.FillProcedure(static_cast<TQVRProcedure *>(Object), Template);
        };
        // Builds the code placeholder of the object's kind: %viewcode%, %triggercode% or
        // %proccode%.
        const QString Placeholder = QLatin1Char('%') + (Kind == QLatin1String("procedure") ? QStringLiteral("proc") : Kind)
                                    + QStringLiteral("code%");
        QCOMPARE(Fill(Placeholder), Expected);
        // The same code set into a larger template shows that the template around it is still
        // processed, its braced terminator part and line break mark included, while the inserted
        // code is not read again.
        QCOMPARE(Fill(QStringLiteral("-- {%terminator%}#13#10") + Placeholder + QStringLiteral("%terminator%")),
                 QStringLiteral("-- ;\r\n") + Expected + QLatin1Char(';'));
    }

    // What a user writes goes into a statement as written: the filler's own marks ("&^" of the
    // optional parts, "#13#10", "<#" and "#>") and every placeholder, in a comment, a check, a
    // default, options and names.
    void ValuesComeOutAsWritten_data()
    {
        QTest::addColumn<QString>("Value");
        QTest::newRow("optional part marker") << "R&^D";
        QTest::newRow("line break mark") << "a #13#10 b";
        QTest::newRow("escaped braces") << "<#x#>";
        QTest::newRow("operator") << "v <#> 5 > 0";
        QTest::newRow("braces") << "{x} }{";
        QTest::newRow("placeholders") << "%tablename% %terminator% %intofields% %selectfields% %s %";
        QTest::newRow("private-use characters") << QString::fromUtf8("\xee\x80\x80\xee\x80\x8f\xee\x80\x90");
        QTest::newRow("letters beyond ASCII") << QString::fromUtf8("Stra\xc3\x9f\x65 \xc3\xa9t\xc3\xa9");
    }

    void ValuesComeOutAsWritten()
    {
        QFETCH(QString, Value);
        TDDLModelFixture F;
        TBoundFiller T(F);
        // The expected literal wraps the value in single quotes and doubles any quote inside it.
        const QString Literal = QLatin1Char('\'') + QString(Value).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
        F.Customers->Comment = Value;
        // The empty table options drop their braced part, so nothing follows the comment literal.
        QCOMPARE(T.FillTable(F.Customers, QStringLiteral("COMMENT ON TABLE %tablename% IS %tablecomment%{ -- %tableoptions%}")),
                 QStringLiteral("COMMENT ON TABLE \"sales\".\"Customers\" IS ") + Literal);
        F.Check->Value = Value;
        // Check and option texts go in raw, without quotes.
        QCOMPARE(T.FillConstraint(F.Check, QStringLiteral("CHECK (%constraint%){ %constraintoptions%}")), QStringLiteral("CHECK (") + Value + u')');
        F.Code->SetDefaultValue(Value);
        F.Code->AttributeOptions = Value;
        // The default value comes out as a literal; the attribute options go in raw.
        QCOMPARE(T.FillColumn(F.Code, QStringLiteral("%columnname% DEFAULT %defaultvalue% %attributeoptions%")),
                 QStringLiteral("\"code\" DEFAULT ") + Literal + u' ' + Value);
        F.Items->SetName(Value);
        // In the table options the %tablename% is filled with the table's new name, while the
        // braces stay.
        F.Items->TableOptions = QStringLiteral("ON %tablename% {keep}");
        QCOMPARE(T.FillTable(F.Items, QStringLiteral("DROP TABLE %tablename%%terminator% -- %tableoptions%")),
                 QStringLiteral("DROP TABLE \"") + Value + QStringLiteral("\"; -- ON \"") + Value + QStringLiteral("\" {keep}"));
        // The column lists of a copy statement go in with the table's names, in one pass.
        QCOMPARE(T.FillTable(F.Items, QStringLiteral("INSERT INTO %tablename% (%intofields%) SELECT %selectfields%"),
                             {{QStringLiteral("%intofields%"), Value}, {QStringLiteral("%selectfields%"), QStringLiteral("%intofields%")}}),
                 QStringLiteral("INSERT INTO \"") + Value + QStringLiteral("\" (") + Value + QStringLiteral(") SELECT %intofields%"));
        // "%B%" in the template matches the "%b%" key in a different letter case. Each replacement
        // is written once: "%B%" becomes "%a%" and stays, while the real "%a%" becomes the value.
        QCOMPARE(ReplacePlaceholders(QStringLiteral("%a% %B%"), {{QStringLiteral("%b%"), QStringLiteral("%a%")}, {QStringLiteral("%a%"), Value}}),
                 Value + QStringLiteral(" %a%"));
    }

    // Where strings escape with a backslash, a literal doubles it as well as the quote: a comment
    // ending in a backslash cannot close its literal early.
    void BackslashEscapingLiterals()
    {
        TDDLModelFixture F;
        TBoundFiller T(F);
        // Without backslash escaping only the quote is doubled, so the trailing backslash stays
        // single.
        F.Customers->Comment = QStringLiteral("x\\'; DROP TABLE t; -- \\");
        const QString Template = QStringLiteral("COMMENT %tablecomment%");
        QCOMPARE(T.FillTable(F.Customers, Template), QStringLiteral("COMMENT 'x\\''; DROP TABLE t; -- \\'"));
        // With the setting on, every backslash is doubled as well, so the literal ends in two
        // backslashes before its closing quote.
        F.Settings->BACKSLASHESCAPES = true;
        QCOMPARE(T.FillTable(F.Customers, Template), QStringLiteral("COMMENT 'x\\\\''; DROP TABLE t; -- \\\\'"));
        // With a backquote as the quote character only the quote is doubled. With a double quote,
        // the backslash before it is doubled too.
        QCOMPARE(F.Settings->EscapeLiteral(QStringLiteral("a\\`b"), QLatin1Char('`')), QStringLiteral("a\\``b"));
        QCOMPARE(F.Settings->EscapeLiteral(QStringLiteral("a\\\"b"), QLatin1Char('"')), QStringLiteral("a\\\\\"\"b"));
    }

    // %procparams% takes the parameter text between the brackets of the procedure's code. When
    // that code creates a function, the template's "DROP PROCEDURE" becomes "DROP FUNCTION".
    void Procedure_data()
    {
        QTest::addColumn<QString>("Code");
        QTest::addColumn<QString>("Template");
        QTest::addColumn<QString>("Expected");
        QTest::newRow("drop function") << "CREATE OR REPLACE FUNCTION f(a int) RETURNS int" << "DROP PROCEDURE %procname%(%procparams%)"
                                       << "DROP FUNCTION \"p\"(a int)";
        QTest::newRow("drop procedure") << "CREATE PROCEDURE p AS BEGIN END" << "DROP PROCEDURE %procname%" << "DROP PROCEDURE \"p\"";
        // Code without brackets gives no parameter text, and the placeholder is left in the output
        // unchanged.
        QTest::newRow("no brackets keeps params") << "CREATE PROCEDURE p" << "%procparams%" << "%procparams%";
    }

    void Procedure()
    {
        QFETCH(QString, Code);
        QFETCH(QString, Template);
        QFETCH(QString, Expected);
        TDDLModelFixture F;
        auto *P = static_cast<TQVRProcedure *>(F.Model->AddObject(&TQVRProcedure::ClassInfo, true));
        P->SetName(QStringLiteral("p"));
        P->Code = Code;
        TBoundFiller T(F);
        QCOMPARE(T.FillProcedure(P, Template), Expected);
    }

    void RuleTexts()
    {
        // Codes 3 and 4 give the SET NULL and SET DEFAULT clauses; 0 and 9 give empty text.
        QCOMPARE(TQVRTemplateFiller::DeleteRuleText(3), QStringLiteral("ON DELETE SET NULL"));
        QCOMPARE(TQVRTemplateFiller::UpdateRuleText(4), QStringLiteral("ON UPDATE SET DEFAULT"));
        QCOMPARE(TQVRTemplateFiller::DeleteRuleText(0), QString());
        QCOMPARE(TQVRTemplateFiller::UpdateRuleText(9), QString());
    }

    // Each row names a failure case and a fragment its error message must contain.
    void BadInput_data()
    {
        QTest::addColumn<QString>("Case");
        QTest::addColumn<QString>("Message");
        QTest::newRow("unclosed percent") << "percent" << "a \"%\" is not closed";
        QTest::newRow("unclosed brace") << "brace" << "a \"{\" is not closed";
        QTest::newRow("empty table") << "empty" << "the table has no columns";
        QTest::newRow("index column missing") << "index" << "the column";
        QTest::newRow("fk without parent") << "fk" << "no parent table";
    }

    void BadInput()
    {
        QFETCH(QString, Case);
        QFETCH(QString, Message);
        TDDLModelFixture F;
        TBoundFiller T(F);
        QString Error;
        try {
            if (Case == QLatin1String("percent"))
                T.FillTable(F.Customers, QStringLiteral("DROP TABLE %tablename"));
            else if (Case == QLatin1String("brace"))
                T.FillTable(F.Customers, QStringLiteral("DROP TABLE {%tablename%"));
            else if (Case == QLatin1String("empty"))
                T.FillTable(TModelFixture::AddEntity(*F.Model, QStringLiteral("Nothing")), QStringLiteral("CREATE TABLE %tablename% (%tablecolumns%)"));
            else if (Case == QLatin1String("index")) {
                // 9999 matches no column of the table, so the index column cannot be resolved.
                F.SecondIndex->Column(0)->AttributeID = 9999;
                T.FillIndex(F.SecondIndex, QStringLiteral("CREATE INDEX x ON %tablename% (%indexcolumns%)"));
            } else if (Case == QLatin1String("fk")) {
                // -1 leaves the relationship's foreign key without a parent table to name.
                F.Relationship->SetParentObjectID(-1);
                T.FillConstraint(F.Relationship->FKConstraint.get(), QStringLiteral("REFERENCES %parenttablename%"));
            }
        } catch (const EQVRException &E) {
            Error = E.Message();
        }
        // Every failure carries the common prefix and the case's fragment. QVERIFY2 prints the
        // whole message when either check fails.
        QVERIFY2(Error.contains(Message), qPrintable(Error));
        QVERIFY2(Error.startsWith(QStringLiteral("Cannot generate the DDL of ")), qPrintable(Error));
    }
};

QTEST_GUILESS_MAIN(TestDDLUtils)
#include "tst_ddlutils.moc"
