/*
 * Qt Test cases for ExpandNameTemplate and for model objects that take their names from templates.
 * Expand runs a table of rows. Each row gives a fixture object by key (looked up through Pick), a
 * template and the expected text. The other tests call SetNameTemplate, SetLiteralName and GetName
 * directly. Every test builds its own TDDLModelFixture, so no state carries between rows or test
 * functions. The rows fix which placeholders each kind of object knows, that unknown ones stay as
 * written, how "%%" collapses, and that inserted values are never expanded again.
 */
#include "ddlfixture.h"
#include "zNameTemplate.h"

#include <QTest>
#include <QHash>

class TestNameTemplate : public QObject
{
    Q_OBJECT

private:
    // Maps a row's key to the matching object in the given fixture. QHash::value returns a null
    // pointer for a key missing from the table, so a misspelt key in Expand_data reaches
    // ExpandNameTemplate as null. The "fk" key reaches the constraint held by the relationship,
    // which has no fixture field of its own.
    static TQVRDatabaseObject *Pick(TDDLModelFixture &F, const QString &Which)
    {
        const QHash<QString, TQVRDatabaseObject *> Objects = {
            {QStringLiteral("customers"), F.Customers}, {QStringLiteral("items"), F.Items},
            {QStringLiteral("code"), F.Code},           {QStringLiteral("index2"), F.SecondIndex},
            {QStringLiteral("rel"), F.Relationship},    {QStringLiteral("fk"), F.Relationship->FKConstraint.get()},
            {QStringLiteral("trigger"), F.Trigger},     {QStringLiteral("view"), F.View},
            {QStringLiteral("sequence"), F.Sequence},   {QStringLiteral("domain"), F.Domain},
            {QStringLiteral("check"), F.Check},         {QStringLiteral("unique"), F.Unique},
        };
        return Objects.value(Which);
    }

private slots:
    void Expand_data()
    {
        QTest::addColumn<QString>("Object");
        QTest::addColumn<QString>("Template");
        QTest::addColumn<QString>("Expected");
        // Table group of an entity: quoted forms carry the delimiters and the schema.
        QTest::newRow("table quoted qualified") << "customers" << "%quotedqualifiedtablename%" << "\"sales\".\"Customers\"";
        QTest::newRow("table non-quoted qualified") << "customers" << "%nonquotedqualifiedtablename%" << "sales.Customers";
        QTest::newRow("table quoted simple") << "customers" << "%quotedsimpletablename%" << "\"Customers\"";
        QTest::newRow("table plain forms") << "customers" << "%nonquotedsimpletablename%/%tablename%/%table%" << "Customers/Customers/Customers";
        // Both abbreviation spellings give the entity's stored abbreviation, CUS for Customers.
        QTest::newRow("table abbreviations") << "customers" << "%tableabbreviation%-%tableabb%" << "CUS-CUS";
        QTest::newRow("placeholders ignore case") << "customers" << "T_%TABLE%_%Table%" << "T_Customers_Customers";
        // An entity has no counter, so %counter% is copied through unchanged while %table% beside
        // it still expands.
        QTest::newRow("unknown placeholder stays") << "customers" << "%counter%_%table%" << "%counter%_Customers";
        // Index: table of its entity, its position and its first column.
        QTest::newRow("index counter") << "index2" << "IX_%table%_%counter%" << "IX_Order Items_2";
        QTest::newRow("index column") << "index2" << "IX_%tableabb%_%column%" << "IX_OI_code";
        // Relationship group.
        QTest::newRow("rel parent and child") << "rel" << "FK_%parent%_%child%" << "FK_Customers_Order Items";
        QTest::newRow("rel parent quoted") << "rel" << "%parentquotedqualifiedtablename%" << "\"sales\".\"Customers\"";
        QTest::newRow("rel columns") << "rel" << "%parentcolumn%>%childcolumn%" << "id>customer";
        QTest::newRow("rel abbreviations") << "rel" << "%parentabb%_%childtableabbreviation%" << "CUS_OI";
        QTest::newRow("rel long abbreviation wins") << "rel" << "%parenttableabbreviation%%parentabb%" << "CUS%parentabb%";
        // The relationship's counter is 1; %relname% gives R1 because Expand turns the
        // relationship's template off and stores that name.
        QTest::newRow("rel counter") << "rel" << "FK%counter%" << "FK1";
        QTest::newRow("rel names itself") << "rel" << "%relname%_X" << "R1_X";
        // The foreign-key constraint reads %relname% and %child% from the relationship that holds
        // it.
        QTest::newRow("fk constraint through its relationship") << "fk" << "%relname%_%child%" << "R1_Order Items";
        // Column group: names as stored.
        QTest::newRow("column") << "code" << "%table%.%column%#%counter%" << "Order Items.code#3";
        QTest::newRow("column quoted table") << "code" << "%quotedsimpletablename%" << "\"Order Items\"";
        // Trigger: every trigger form gives the plain name.
        QTest::newRow("trigger quoted gives plain") << "trigger" << "%quotedqualifiedtriggername%|%trigger%" << "trg items|trg items";
        QTest::newRow("trigger table") << "trigger" << "%tableabb%_%triggername%" << "OI_trg items";
        // View: no table group.
        QTest::newRow("view") << "view" << "%quotedqualifiedviewname%/%view%" << "\"rep\".\"Big Orders\"/Big Orders";
        // A view has no owning entity, so every table placeholder stays literal on it.
        QTest::newRow("view has no table") << "view" << "%tablename%" << "%tablename%";
        QTest::newRow("sequence") << "sequence" << "%quotedsimpleseqname%/%seqname%" << "\"seq items\"/seq items";
        QTest::newRow("domain") << "domain" << "%quotedqualifieddomainname%/%domainname%" << "\"Money\"/Money";
        // Entity constraints: counter, table and, for a one-column unique, the column.
        QTest::newRow("check counter") << "check" << "CK_%table%_%counter%" << "CK_Order Items_1";
        // The unique constraint covers one column, so both %column% and %columnname% give code,
        // while its counter is 2.
        QTest::newRow("unique column") << "unique" << "UQ_%tableabb%_%column%_%columnname%_%counter%" << "UQ_OI_code_code_2";
        QTest::newRow("check has no column") << "check" << "%column%" << "%column%";
        // "%%" is one "%"; placeholders next to each other stay two.
        QTest::newRow("doubled percent") << "customers" << "50%%_%%table%%_%table%" << "50%_%table%_Customers";
        QTest::newRow("lone percent stays") << "customers" << "50%_%table%_%" << "50%_Customers_%";
        // %table% and %counter% abut with no separator and both still expand; the trailing %%
        // becomes one percent sign.
        QTest::newRow("placeholders side by side") << "index2" << "%table%%counter%%%" << "Order Items2%";
    }

    void Expand()
    {
        QFETCH(QString, Object);
        QFETCH(QString, Template);
        QFETCH(QString, Expected);
        TDDLModelFixture F;
        // With its template off, the relationship answers %relname% from Name alone, so the
        // expected texts in the rows stay fixed.
        F.Relationship->UseNameTemplate = false;
        F.Relationship->Name = QStringLiteral("R1");
        QCOMPARE(ExpandNameTemplate(Pick(F, Object), Template), Expected);
    }

    void ObjectsTakeTheirNamesFromTemplates()
    {
        TDDLModelFixture F;
        F.SecondIndex->UseNameTemplate = true;
        F.SecondIndex->SetNameTemplate(QStringLiteral("IX_%tableabb%_%counter%"));
        // IX_%tableabb%_%counter% expands to IX_OI_2 from the entity abbreviation OI and the index
        // position 2; the quoted form wraps that result, not the template.
        QCOMPARE(F.SecondIndex->GetName(), QStringLiteral("IX_OI_2"));
        QCOMPARE(F.SecondIndex->GetQuotedSimpleName(), QStringLiteral("\"IX_OI_2\""));
        // A relationship whose template names itself gives its stored name there, no recursion.
        F.Relationship->Name = QStringLiteral("stored");
        F.Relationship->SetNameTemplate(QStringLiteral("FK_%relname%_%child%"));
        QCOMPARE(F.Relationship->GetName(), QStringLiteral("FK_stored_Order Items"));
        // Its foreign-key constraint named after the relationship sees the expanded name.
        F.Relationship->FKConstraint->UseNameTemplate = true;
        F.Relationship->FKConstraint->SetNameTemplate(QStringLiteral("%relname%"));
        // Here %relname% gives the relationship's expanded name, whereas the relationship's own
        // template got its stored Name.
        QCOMPARE(F.Relationship->FKConstraint->GetName(), QStringLiteral("FK_stored_Order Items"));
    }

    // A value goes in once: a name holding placeholders is never expanded in its turn.
    void ValuesAreNotReadAgain()
    {
        TDDLModelFixture F;
        F.Items->SetName(QStringLiteral("%counter% %tableabb% %%"));
        F.Items->SetAbbreviation(QStringLiteral("%table%"));
        // Trace: %table% inserts the name %counter% %tableabb% %%, %tableabb% inserts %table%, and
        // %counter% gives 2. None of the inserted text is scanned again, so its percent signs
        // survive as written.
        QCOMPARE(ExpandNameTemplate(F.SecondIndex, QStringLiteral("IX_%table%_%tableabb%_%counter%")),
                 QStringLiteral("IX_%counter% %tableabb% %%_%table%_2"));
    }

    // A name read from a catalogue or a script is that name, whatever it holds, on every object
    // that takes its name from a template, and its template text stays readable.
    void LiteralNamesAreNames_data()
    {
        QTest::addColumn<QString>("Name");
        // Each name is also the row's title, so the names must stay distinct.
        for (const char *Name : {"a'b\";--%tablename%_pkey", "%counter%", "%%", "50%", "%", "IX_%table%_%column%%",
                                 "/*%relname%*/ x;drop table v;#", "plain"})
            QTest::newRow(Name) << QString::fromUtf8(Name);
    }

    void LiteralNamesAreNames()
    {
        QFETCH(QString, Name);
        TDDLModelFixture F;
        for (TQVRDatabaseObject *O : std::initializer_list<TQVRDatabaseObject *>{
                 F.SecondIndex, F.Relationship, F.Relationship->FKConstraint.get(), F.Check, F.Items->PKConstraint.get()}) {
            O->UseNameTemplate = true;
            O->SetLiteralName(Name);
            QCOMPARE(O->GetName(), Name);
            // The stored template is the name with each percent sign doubled. For example, 50% is
            // stored as 50%%, which expansion turns back into 50%.
            QCOMPARE(O->NameTemplate, QString(Name).replace(QLatin1Char('%'), QStringLiteral("%%")));
            // LiteralNameTemplate must produce that same escaped form, so expanding it gives back
            // the exact name.
            QCOMPARE(ExpandNameTemplate(O, LiteralNameTemplate(Name)), Name);
        }
        // An object named as it is stored takes the name itself.
        F.View->SetLiteralName(Name);
        QCOMPARE(F.View->Name, Name);
        QCOMPARE(F.View->GetName(), Name);
    }

    // %column% on a column-level constraint expands only while the constraint lists exactly one
    // attribute.
    void ColumnConstraintOverTwoColumnsKeepsColumnPlaceholders()
    {
        TDDLModelFixture F;
        TQVRConstraint *C = F.Code->CheckConstraint.get();
        C->Level = clColumnConstraint;
        // Cleared first so the list holds Code alone, whatever the fixture put there.
        C->GetAttributeIDs().Clear();
        C->GetAttributeIDs().AddAttribute(F.Code);
        QCOMPARE(ExpandNameTemplate(C, QStringLiteral("CK_%column%")), QStringLiteral("CK_code"));
        C->GetAttributeIDs().AddAttribute(F.ItemID);
        // With Code and ItemID both listed there is no single column, so the placeholder is kept.
        QCOMPARE(ExpandNameTemplate(C, QStringLiteral("CK_%column%")), QStringLiteral("CK_%column%"));
    }
};

QTEST_GUILESS_MAIN(TestNameTemplate)
#include "tst_nametemplate.moc"
