/*
 * Tests the named-object model with Qt Test. It covers getting and setting properties by name,
 * writing and reading XML tag text, settings export, problem reporting, assignment and class-info
 * references. It also covers the named-object list: lookups, unique-name generation, sorting,
 * cascading deletion and case conversion. Two local connection classes hand back stored parent and
 * child IDs, so the cascade tests can wire up relationships by ID alone. TListGuard creates plain
 * objects owned by its list, and the scoped list frees them. Each slot builds its own objects, and
 * each data-driven slot reads the rows its _data function fills.
 */
#include "zNamedObject.h"
#include "zQVRException.h"
#include "zSettingsList.h"
#include "zXMLUtils.h"

#include <QTest>

#include <memory>

namespace {

// A diagram connection between two objects, as the model's connection classes answer the
// cascade's question.
class TTestConnection : public TQVRNamedObject
{
public:
    QVR_CLASS(TTestConnection)
    using TQVRNamedObject::TQVRNamedObject;
    // Stays -1 unless a test sets it; the mutual-reference cascade test leaves one end of each
    // connection at this value.
    qint32 ParentID = -1;
    qint32 ChildID = -1;
    // Always reports success and copies out the two stored IDs, so each test decides exactly which
    // objects the cascade treats as this connection's ends.
    bool GetConnectedIDs(qint32 &P, qint32 &C) const override
    {
        P = ParentID;
        C = ChildID;
        return true;
    }
};
// Registers TQVRNamedObject as the base, giving the chain TTestRelationship, TTestConnection,
// TQVRNamedObject that the InheritsFrom checks and class-filtered searches walk.
QVR_CLASS_IMPL(TTestConnection, TQVRNamedObject)

class TTestRelationship : public TTestConnection
{
public:
    QVR_CLASS(TTestRelationship)
    using TTestConnection::TTestConnection;
};
// Lets the class-filtered searches show that a TTestConnection search also matches this subclass,
// while a TTestRelationship search skips a plain connection.
QVR_CLASS_IMPL(TTestRelationship, TTestConnection)

// Frees whatever a test left in a list.
struct TListGuard : TQVRScopedObjectsList
{
    // The list is both owner and container, so the scoped list frees the object when the test
    // ends; ID defaults to 0 for tests that only care about names.
    TQVRNamedObject *Add(const QString &Name, qint32 ID = 0)
    {
        auto *O = new TQVRNamedObject(&List);
        O->Name = Name;
        O->ID = ID;
        List.Add(O);
        return O;
    }
};

// GetNames keeps list order, so comparing against a literal list also checks ordering after sorts
// and deletes.
QStringList NamesOf(const TQVRNamedObjectsList &List)
{
    QStringList Names;
    List.GetNames(Names);
    return Names;
}

} // namespace

class TestNamedObject : public QObject
{
    Q_OBJECT

private slots:
    void propertyRoundTrip_data();
    void propertyRoundTrip();
    void propertyPrefixesAreCaseSensitive();
    void nonNumericPositionOrIdRaises();
    void setNameKeepsTheTextAndFiresOnlyOnChange();
    void nameFromTemplate();
    void tagTextRoundTrip();
    void tagTextOmitsEmptyParts();
    void loadReadsOwnLevelOnly();
    void loadFromOwnBlock();
    void loadDefaultsAndBadNumbers();
    void nameTemplateIsReadBehindName();
    void ownElements_data();
    void ownElements();
    void saveToSettings();
    void reportProblem();
    void assignObject();
    void classReferences();
    void containsAnyChar_data();
    void containsAnyChar();
    void idCounter();
    void findByIdUnsorted();
    void findByNameAndClass();
    void makeUniqueName_data();
    void makeUniqueName();
    void getUniqueNameShortensBase();
    void getUniqueNameStopsWhenCounterAloneIsTooLong();
    void sorting();
    void cascadeDelete();
    void cascadeDeleteOfConnectionsNamingEachOther();
    void applyCaseMode();
    void listXmlFiltersByClass();
};

// Property names match in any case. Brackets in Labels are dropped while a trailing comma stays.
// Marked and Selected read Yes only for a case-blind yes and No for anything else. An unknown name
// reads back empty.
void TestNamedObject::propertyRoundTrip_data()
{
    QTest::addColumn<QString>("Prop");
    QTest::addColumn<QString>("Value");
    QTest::addColumn<QString>("ReadBack");

    QTest::newRow("name") << "ObjectName" << "Orders" << "Orders";
    QTest::newRow("name any case") << "objectname" << "Orders" << "Orders";
    QTest::newRow("template") << "NameTemplate" << "PK_%table%" << "PK_%table%";
    QTest::newRow("position") << "PosNR" << "-7" << "-7";
    QTest::newRow("id") << "ID" << "42" << "42";
    QTest::newRow("todo") << "ToDo" << "check it" << "check it";
    QTest::newRow("labels bracketed") << "Labels" << "[a],b" << "a,b";
    QTest::newRow("labels trailing comma") << "Labels" << "a," << "a,";
    QTest::newRow("labels empty") << "Labels" << "" << "";
    QTest::newRow("marked yes any case") << "Marked" << "yEs" << "Yes";
    QTest::newRow("marked other text") << "Marked" << "1" << "No";
    QTest::newRow("selected") << "Selected" << "YES" << "Yes";
    QTest::newRow("extra property") << "ep_Owner" << "dbo" << "dbo";
    QTest::newRow("user property") << "udp_Colour" << "red" << "red";
    QTest::newRow("unknown") << "Whatever" << "x" << "";
}

void TestNamedObject::propertyRoundTrip()
{
    QFETCH(QString, Prop);
    QFETCH(QString, Value);
    QFETCH(QString, ReadBack);
    TQVRNamedObject O(nullptr);
    O.SetPropertyValue(Prop, Value);
    QCOMPARE(O.GetPropertyValue(Prop), ReadBack);
}

void TestNamedObject::propertyPrefixesAreCaseSensitive()
{
    TQVRNamedObject O(nullptr);
    // The values are stored under capital prefixes directly, bypassing SetPropertyValue.
    O.ExtraProperties->SetValue(QStringLiteral("EP_OWNER"), QStringLiteral("dbo"));
    O.UserDefinedProperties->SetValue(QStringLiteral("UDP_X"), QStringLiteral("1"));
    // Lookup by property name needs the lower-case ep_ or udp_ prefix, but the stored key is then
    // matched without case, so ep_owner finds EP_OWNER.
    QCOMPARE(O.GetPropertyValue(QStringLiteral("ep_owner")), QStringLiteral("dbo"));
    QCOMPARE(O.GetPropertyValue(QStringLiteral("EP_OWNER")), QString());
    QCOMPARE(O.GetPropertyValue(QStringLiteral("udp_x")), QStringLiteral("1"));
    QCOMPARE(O.GetPropertyValue(QStringLiteral("Udp_x")), QString());

    // Setting through a capital prefix changes nothing, setting a new "ep_" name appends it.
    O.SetPropertyValue(QStringLiteral("EP_OWNER"), QStringLiteral("sys"));
    O.SetPropertyValue(QStringLiteral("ep_Table"), QStringLiteral("t1"));
    // Names keeps insertion order: the untouched EP_OWNER first, the appended ep_Table after it.
    QCOMPARE(O.ExtraProperties->Names(), (QStringList{QStringLiteral("EP_OWNER"), QStringLiteral("ep_Table")}));
    QCOMPARE(O.ExtraProperties->GetValue(QStringLiteral("EP_OWNER")), QStringLiteral("dbo"));
    QVERIFY(O.UserDefinedProperties->IndexOf(QStringLiteral("ep_Table")) < 0);
}

void TestNamedObject::nonNumericPositionOrIdRaises()
{
    TQVRNamedObject O(nullptr);
    O.PosNR = 3;
    O.ID = 4;
    // An unparsable value raises, and so does an empty string; the checks below show both fields
    // keep their earlier values.
    QVERIFY_THROWS_EXCEPTION(EQVRException, O.SetPropertyValue(QStringLiteral("PosNR"), QStringLiteral("x1")));
    QVERIFY_THROWS_EXCEPTION(EQVRException, O.SetPropertyValue(QStringLiteral("ID"), QString()));
    QCOMPARE(O.PosNR, 3);
    QCOMPARE(O.ID, 4);
}

// A name read from a catalogue or a script keeps its blanks; one typed (set as the property)
// loses those at its ends.
void TestNamedObject::setNameKeepsTheTextAndFiresOnlyOnChange()
{
    TQVRNamedObject O(nullptr);
    QStringList Events;
    O.OnNameChange = [&](TQVRNamedObject *S) { Events << QStringLiteral("name:") + S->Name; };
    O.OnChange = [&](TQVRNamedObject *S) { Events << QStringLiteral("change:") + S->Name; };

    // SetName stores the text exactly, blanks and line breaks included.
    O.SetName(QStringLiteral(" \tOrders\r\n"));
    QCOMPARE(O.Name, QStringLiteral(" \tOrders\r\n"));
    O.SetNameTemplate(QStringLiteral(" T"));
    QCOMPARE(O.NameTemplate, QStringLiteral(" T"));
    O.SetPropertyValue(QStringLiteral("ObjectName"), QStringLiteral(" \tOrders\r\n"));
    QCOMPARE(O.Name, QStringLiteral("Orders"));
    // Three real changes (name, template, trimmed name), each firing both handlers: 3 × 2 = 6.
    QCOMPARE(Events.size(), 6);

    Events.clear();
    O.SetName(QStringLiteral("Orders"));
    O.SetPropertyValue(QStringLiteral("ToDo"), QStringLiteral("x"));
    O.SetPropertyValue(QStringLiteral("ep_a"), QStringLiteral("x"));
    QVERIFY(Events.isEmpty());

    // The property path trims both ends, so " T " becomes T, which differs from " T" and fires
    // both handlers once.
    O.SetPropertyValue(QStringLiteral("NameTemplate"), QStringLiteral(" T "));
    QCOMPARE(O.NameTemplate, QStringLiteral("T"));
    QCOMPARE(Events.size(), 2);
}

void TestNamedObject::nameFromTemplate()
{
    TQVRNamedObject O(nullptr);
    O.Name = QStringLiteral("Stored");
    O.NameTemplate = QStringLiteral("FromTemplate");
    QCOMPARE(O.GetName(), QStringLiteral("Stored"));
    // Once the flag is set, GetName, GetDisplayName and the ObjectName property all answer the
    // template instead of the stored Name.
    O.UseNameTemplate = true;
    QCOMPARE(O.GetName(), QStringLiteral("FromTemplate"));
    QCOMPARE(O.GetDisplayName(), QStringLiteral("FromTemplate"));
    QCOMPARE(O.GetPropertyValue(QStringLiteral("ObjectName")), QStringLiteral("FromTemplate"));
}

void TestNamedObject::tagTextRoundTrip()
{
    TQVRNamedObject O(nullptr);
    O.Name = QStringLiteral("A<B & \"C\"");
    O.ID = 17;
    O.PosNR = 3;
    O.ToDo = QStringLiteral("check <all> & then\r\nsome");
    O.AOID = 9;
    O.ExtraProperties->SetValue(QStringLiteral("ep_Owner"), QStringLiteral("a<b"));
    O.Links->SetValue(QStringLiteral("Link1"), QStringLiteral("x"));
    O.UserDefinedProperties->SetValue(QStringLiteral("udp_Note"), QStringLiteral("&amp;"));
    O.Labels = QStringList{QStringLiteral("one"), QStringLiteral("t<wo")};

    const QString Xml = O.GetXML(QStringLiteral("OBJ"));
    // Layout: a CRLF before the opening tag and before each element, NAME then ID, with <, & and "
    // written as entities.
    QVERIFY(Xml.startsWith(QStringLiteral("\r\n<OBJ>\r\n<NAME>A&lt;B &amp; &quot;C&quot;</NAME>\r\n<ID>17</ID>")));
    // Labels are joined with CRLF inside OBJLABELS, each label escaped on its own.
    QVERIFY(Xml.contains(QStringLiteral("<OBJLABELS>one\r\nt&lt;wo</OBJLABELS>")));

    TQVRNamedObject R(nullptr);
    R.SetXML(Xml);
    QCOMPARE(R.Name, O.Name);
    QCOMPARE(R.ID, 17);
    // Reading records the ID a second time in LoadedID.
    QCOMPARE(R.LoadedID, 17);
    QCOMPARE(R.PosNR, 3);
    QCOMPARE(R.ToDo, O.ToDo);
    QCOMPARE(R.AOID, 9);
    // After reading, keys are found in any case.
    QCOMPARE(R.ExtraProperties->GetValue(QStringLiteral("ep_owner")), QStringLiteral("a<b"));
    QCOMPARE(R.Links->GetValue(QStringLiteral("link1")), QStringLiteral("x"));
    // A value that already holds an entity keeps it literally: escaping on write and unescaping on
    // read cancel out.
    QCOMPARE(R.UserDefinedProperties->GetValue(QStringLiteral("UDP_NOTE")), QStringLiteral("&amp;"));
    QCOMPARE(R.Labels, O.Labels);
    // Writing what was read gives the same bytes.
    R.ExtraProperties->Clear();
    // The three lists are refilled with the exact original keys before the byte-for-byte
    // comparison.
    R.ExtraProperties->SetValue(QStringLiteral("ep_Owner"), QStringLiteral("a<b"));
    R.Links->Clear();
    R.Links->SetValue(QStringLiteral("Link1"), QStringLiteral("x"));
    R.UserDefinedProperties->Clear();
    R.UserDefinedProperties->SetValue(QStringLiteral("udp_Note"), QStringLiteral("&amp;"));
    QCOMPARE(R.GetXML(QStringLiteral("OBJ")), Xml);
}

void TestNamedObject::tagTextOmitsEmptyParts()
{
    TQVRNamedObject O(nullptr);
    O.Name = QStringLiteral("N");
    O.NameTemplate = QStringLiteral("T");
    QString Text;
    O.WriteXMLContent(Text);
    QCOMPARE(Text, QStringLiteral("\r\n<NAME>N</NAME>\r\n<ID>0</ID>\r\n<POSNR>0</POSNR>"));

    O.UseNameTemplate = true;
    Text.clear();
    O.WriteXMLContent(Text);
    // With the flag, NAME carries the template text (GetName) and NAMETEMPLATE follows it.
    QCOMPARE(Text, QStringLiteral("\r\n<NAME>T</NAME>\r\n<NAMETEMPLATE>T</NAMETEMPLATE>\r\n<ID>0</ID>\r\n<POSNR>0</POSNR>"));
}

void TestNamedObject::loadReadsOwnLevelOnly()
{
    // A parent without TODO, AOID or labels whose nested child block carries them.
    TQVRNamedObject Child(nullptr);
    Child.Name = QStringLiteral("Child");
    Child.ID = 8;
    Child.PosNR = 5;
    Child.ToDo = QStringLiteral("child's note");
    Child.AOID = 3;
    Child.Labels = QStringList{QStringLiteral("c")};
    Child.ExtraProperties->SetValue(QStringLiteral("ep_child"), QStringLiteral("1"));

    // No wrapper of the parent's own: a CHILDREN block holding the child's tag text comes first,
    // then the parent's NAME and ID.
    const QString Content = QStringLiteral("\r\n<CHILDREN>") + Child.GetXML(QStringLiteral("CHILD"))
                            + QStringLiteral("\r\n</CHILDREN>") + MakeXMLElement(QStringLiteral("NAME"), QStringLiteral("Parent"))
                            + MakeXMLElement(QStringLiteral("ID"), QStringLiteral("2"));

    TQVRNamedObject Parent(nullptr);
    Parent.LoadFromXML(Content);
    QCOMPARE(Parent.Name, QStringLiteral("Parent"));
    QCOMPARE(Parent.ID, 2);
    QCOMPARE(Parent.ToDo, QString());
    QCOMPARE(Parent.AOID, -1);
    QCOMPARE(Parent.PosNR, 0);
    QVERIFY(Parent.Labels.isEmpty());
    QCOMPARE(Parent.ExtraProperties->Count(), 0);
}

void TestNamedObject::loadFromOwnBlock()
{
    // The object's own block, tag included, reads like its content; a child block inside it
    // still gives nothing away.
    TQVRNamedObject Child(nullptr);
    Child.Name = QStringLiteral("Child");
    Child.ToDo = QStringLiteral("child's note");
    // The ENT tag around everything is taken as the object's own wrapper, so NAME and ID inside it
    // are read as the object's own.
    const QString Block = MakeXMLBlock(QStringLiteral("ENT"), MakeXMLElement(QStringLiteral("NAME"), QStringLiteral("Own"))
                                                                  + MakeXMLElement(QStringLiteral("ID"), QStringLiteral("12"))
                                                                  + Child.GetXML(QStringLiteral("ATTR")));
    TQVRNamedObject O(nullptr);
    O.LoadFromXML(Block);
    QCOMPARE(O.Name, QStringLiteral("Own"));
    QCOMPARE(O.ID, 12);
    QCOMPARE(O.ToDo, QString());
}

void TestNamedObject::loadDefaultsAndBadNumbers()
{
    TQVRNamedObject O(nullptr);
    O.ToDo = QStringLiteral("old");
    O.ExtraProperties->SetValue(QStringLiteral("ep_kept"), QStringLiteral("1"));
    O.LoadFromXML(QStringLiteral("\r\n<ID>abc</ID>\r\n<AOID>x</AOID>"));
    QCOMPARE(O.ID, 1);
    QCOMPARE(O.LoadedID, 1);
    QCOMPARE(O.AOID, -1);
    QCOMPARE(O.ToDo, QString());
    QCOMPARE(O.ExtraProperties->GetValue(QStringLiteral("ep_kept")), QStringLiteral("1"));

    TQVRNamedObject Empty(nullptr);
    // Empty text still sets ID to 1.
    Empty.LoadFromXML(QString());
    QCOMPARE(Empty.ID, 1);

    // Unlike ID and AOID, an unparsable POSNR raises rather than falling back.
    QVERIFY_THROWS_EXCEPTION(EQVRException, O.LoadFromXML(QStringLiteral("\r\n<POSNR>two</POSNR>")));
}

void TestNamedObject::nameTemplateIsReadBehindName()
{
    // NAMETEMPLATE comes before NAME in the text, yet it is still found when read; it is taken
    // only when UseNameTemplate is already set on the object being loaded.
    const QString Text = MakeXMLElement(QStringLiteral("NAMETEMPLATE"), QStringLiteral("T"))
                         + MakeXMLElement(QStringLiteral("NAME"), QStringLiteral("N"));
    TQVRNamedObject Plain(nullptr);
    Plain.LoadFromXML(Text);
    QCOMPARE(Plain.NameTemplate, QString());
    TQVRNamedObject Templated(nullptr);
    Templated.UseNameTemplate = true;
    Templated.LoadFromXML(Text);
    QCOMPARE(Templated.NameTemplate, QStringLiteral("T"));
}

void TestNamedObject::ownElements_data()
{
    QTest::addColumn<QString>("Text");
    QTest::addColumn<QString>("Tag");
    QTest::addColumn<int>("From");
    QTest::addColumn<QString>("Value");
    QTest::addColumn<int>("PositionAfter");
    // PositionAfter is the position just past the closing tag, counted from 1; for <N>x</N> the 8
    // characters give 9, and 0 means Pos must stay at From.
    const QString Nested = QStringLiteral("<A><B>in</B></A><B>out</B>");
    // Tag b matches B in any case; the B nested in A is skipped, and the 26-character text gives
    // 27.
    QTest::newRow("skips nested") << Nested << "b" << 0 << "out" << int(Nested.size()) + 1;
    // Asking for the block tag returns its inner text raw, inner tags included.
    QTest::newRow("block itself") << Nested << "A" << 0 << "<B>in</B>" << 17;
    // Starting at 2 is past the first element's opening bracket, so the second element is the one
    // read.
    QTest::newRow("from behind") << "<B>1</B><B>2</B>" << "B" << 2 << "2" << 17;
    // The OBJ wrapper around the whole text counts as the object's own, so its direct N gives x
    // and the N inside C is ignored.
    QTest::newRow("own wrapper") << "\r\n<OBJ><N>x</N><C><N>y</N></C></OBJ>\r\n" << "N" << 0 << "x" << 16;
    // A lone element is not taken for a wrapper, so its own value is read.
    QTest::newRow("single element is no wrapper") << "<N>x</N>" << "N" << 0 << "x" << 9;
    // Missing tag: the default comes back and Pos is left at From.
    QTest::newRow("absent") << Nested << "C" << 0 << "dflt" << 0;
    // Entities in the value are decoded.
    QTest::newRow("escaped") << "<V>a&lt;b</V>" << "V" << 0 << "a<b" << 14;
    // Stray brackets: a tag runs from the last "<" before a ">" to it.
    QTest::newRow("stray < before a tag") << "a < b<B>x</B>" << "B" << 0 << "x" << 14;
    // The > inside A's value is plain text; B is still found at top level.
    QTest::newRow("stray > in a value") << "<A>1 > 0</A><B>x</B>" << "B" << 0 << "x" << 21;
    QTest::newRow("double <") << "<<B>x</B>" << "B" << 0 << "x" << 10;
    // A closing tag with no opener is passed over.
    QTest::newRow("closing of nothing") << "</Z><B>x</B>" << "B" << 0 << "x" << 13;
    // </A> closes A even though the B inside it never closed, so the later B is at top level.
    QTest::newRow("outer closing ends inner") << "<A><B>in</A><B>out</B>" << "B" << 0 << "out" << 23;
    // A never closes, so everything after <A> counts as nested and the default comes back.
    QTest::newRow("unclosed block hides the rest") << "<A><B>in</B>" << "B" << 0 << "dflt" << 0;
    // A closing tag matches its opener in any case.
    QTest::newRow("closing in other case") << "<a><B>in</B></A><b>out</b>" << "B" << 0 << "out" << 27;
}

void TestNamedObject::ownElements()
{
    QFETCH(QString, Text);
    QFETCH(QString, Tag);
    QFETCH(int, From);
    QFETCH(QString, Value);
    QFETCH(int, PositionAfter);
    // ReadValue takes Pos by reference: on a hit it moves Pos past the closing tag, on a miss it
    // leaves Pos alone and returns the default.
    const TQVROwnXMLElements Own(Text);
    int Pos = From;
    QCOMPARE(Own.ReadValue(Tag, Pos, QStringLiteral("dflt")), Value);
    QCOMPARE(Pos, PositionAfter == 0 ? From : PositionAfter);
}

void TestNamedObject::saveToSettings()
{
    TQVRNamedObject O(nullptr);
    O.Name = QStringLiteral("N");
    O.Labels = QStringList{QStringLiteral("a"), QStringLiteral("b")};
    TQVRSettingsList S;
    O.SaveToSettings(&S);
    // Every field is written, in this fixed order, even when empty or at its default.
    QCOMPARE(S.Names(), (QStringList{"NAME", "NAMETEMPLATE", "ID", "TODO", "AOID", "POSNR", "EXTRAPROPS", "LINKS",
                                      "USERDEFPROPS", "OBJLABELS"}));
    // AOID's default is written as -1.
    QCOMPARE(S.GetValue(QStringLiteral("AOID")), QStringLiteral("-1"));
    // Labels are joined by commas here, unlike the CRLF used in XML.
    QCOMPARE(S.GetValue(QStringLiteral("OBJLABELS")), QStringLiteral("a,b"));
    // A list property is stored as its full XML block, even when empty.
    QCOMPARE(S.GetValue(QStringLiteral("LINKS")), QStringLiteral("\r\n<LINKS>\r\n</LINKS>"));
}

void TestNamedObject::reportProblem()
{
    TQVRNamedObject O(nullptr);
    // Without a handler a warning is dropped, while an error raises EQVRException whose message is
    // the given text.
    O.ReportProblem(psWarning, QStringLiteral("dropped"), nullptr);
    QVERIFY_THROWS_EXCEPTION(EQVRException, O.ReportProblem(psError, QStringLiteral("bad"), nullptr));
    try {
        O.ReportProblem(psError, QStringLiteral("bad name"), nullptr);
    } catch (const EQVRException &E) {
        QCOMPARE(E.Message(), QStringLiteral("bad name"));
    }

    QList<int> Seen;
    // With a handler nothing is raised: the handler gets the object as both sender and subject,
    // plus the severity and text.
    O.ReportProblem(psError, QStringLiteral("handled"),
                    [&](TQVRObject *Sender, TProblemSeverity Severity, TQVRNamedObject *Obj, const QString &Text) {
                        QCOMPARE(Sender, &O);
                        QCOMPARE(Obj, &O);
                        QCOMPARE(Text, QStringLiteral("handled"));
                        Seen << Severity;
                    });
    QCOMPARE(Seen, QList<int>{psError});
    // ProblemSeverityNames is indexed by severity value.
    QCOMPARE(QString::fromLatin1(ProblemSeverityNames[psInfo]), QStringLiteral("Info"));
}

void TestNamedObject::assignObject()
{
    TQVRNamedObject Source(nullptr);
    Source.Name = QStringLiteral("S");
    Source.NameTemplate = QStringLiteral("T");
    Source.UseNameTemplate = true;
    Source.ID = 5;
    Source.AOID = 2;
    Source.Labels = QStringList{QStringLiteral("l")};
    Source.ExtraProperties->SetValue(QStringLiteral("ep_a"), QStringLiteral("1"));
    TQVRNamedObject Other(nullptr);
    // Objects holds references to other objects; only an assign with true copies them.
    Source.Objects << &Other;

    TQVRNamedObject Owner(nullptr);
    TQVRNamedObject Dest(&Owner);
    Dest.ExtraProperties->SetValue(QStringLiteral("ep_old"), QStringLiteral("x"));
    int Events = 0;
    Dest.OnChange = [&](TQVRNamedObject *) { ++Events; };
    // With false: fields, lists and labels are copied and ep_old is replaced rather than merged.
    // Owner and UseNameTemplate stay as they were, Objects is untouched and OnChange never fires.
    Dest.AssignObject(&Source, false);
    QCOMPARE(Dest.Name, QStringLiteral("S"));
    QCOMPARE(Dest.NameTemplate, QStringLiteral("T"));
    QVERIFY(!Dest.UseNameTemplate);
    QCOMPARE(Dest.Owner, &Owner);
    QCOMPARE(Dest.ID, 5);
    QCOMPARE(Dest.AOID, 2);
    QCOMPARE(Dest.Labels, Source.Labels);
    QCOMPARE(Dest.ExtraProperties->Names(), QStringList{QStringLiteral("ep_a")});
    QVERIFY(Dest.Objects.isEmpty());
    QCOMPARE(Events, 0);
    Dest.AssignObject(&Source, true);
    QCOMPARE(Dest.Objects, Source.Objects);

    TQVRPersistent NotNamed;
    // A source that is not a named object raises.
    QVERIFY_THROWS_EXCEPTION(EQVRException, Dest.AssignObject(&NotNamed, false));
}

void TestNamedObject::classReferences()
{
    TQVRNamedObjectsList Owner;
    // CreateNamedObject builds an instance of the described class and sets its owner without
    // adding it to Owner's list, so the unique_ptr frees it.
    std::unique_ptr<TQVRNamedObject> O(CreateNamedObject(&TTestRelationship::ClassInfo, &Owner));
    QCOMPARE(O->ClassName(), QStringLiteral("TTestRelationship"));
    QCOMPARE(O->Owner, &Owner);
    QCOMPARE(O->AOID, -1);
    QVERIFY(O->InheritsFrom(&TTestConnection::ClassInfo));
    QVERIFY(O->InheritsFrom(&TQVRNamedObject::ClassInfo));
    QVERIFY(!O->InheritsFrom(&TQVRNamedObjectsList::ClassInfo));

    // Class info for a class that is not a named object, or none at all, raises.
    QVERIFY_THROWS_EXCEPTION(EQVRException, CreateNamedObject(&TQVRNamedObjectsList::ClassInfo, nullptr));
    QVERIFY_THROWS_EXCEPTION(EQVRException, CreateNamedObject(nullptr, nullptr));

    // The root owner is the first owner up the chain that is not a named object.
    TQVRNamedObject Middle(&Owner);
    TQVRNamedObject Leaf(&Middle);
    QCOMPARE(Leaf.GetRootOwner(), &Owner);
    TQVRNamedObject Alone(nullptr);
    // With no owner at all the root owner is null.
    QCOMPARE(Alone.GetRootOwner(), nullptr);
}

void TestNamedObject::containsAnyChar_data()
{
    QTest::addColumn<QString>("Text");
    QTest::addColumn<QString>("Chars");
    QTest::addColumn<bool>("Expected");
    // True when any character of Chars occurs in Text; empty Chars or empty Text give false.
    QTest::newRow("hit") << "Order Lines" << " ." << true;
    QTest::newRow("miss") << "Orders" << " ." << false;
    QTest::newRow("no chars") << "Orders" << "" << false;
    QTest::newRow("empty text") << "" << "x" << false;
}

void TestNamedObject::containsAnyChar()
{
    QFETCH(QString, Text);
    QFETCH(QString, Chars);
    QFETCH(bool, Expected);
    QCOMPARE(ContainsAnyChar(Text, Chars), Expected);
}

void TestNamedObject::idCounter()
{
    TListGuard G;
    // A fresh list already answers 2 from NextID, and recalculating an empty list sets LastID to
    // 1.
    QCOMPARE(G.List.NextID(), 2);
    G.List.RecalcLastID();
    QCOMPARE(G.List.LastID, 1);
    G.Add(QStringLiteral("a"), 5);
    G.Add(QStringLiteral("b"), 9);
    G.Add(QStringLiteral("c"), 7);
    // RecalcLastID takes the largest ID whatever the insertion order (9), and NextID answers 9 + 1
    // = 10.
    G.List.RecalcLastID();
    QCOMPARE(G.List.NextID(), 10);
    G.List.FreeAll();
    G.Add(QStringLiteral("neg"), -4);
    G.List.RecalcLastID();
    // A negative ID gives no value below 1.
    QCOMPARE(G.List.LastID, 1);
}

void TestNamedObject::findByIdUnsorted()
{
    TListGuard G;
    // IDs are added out of order; FindByID still finds each one, with no sort needed.
    for (const qint32 ID : {3, 1, 9, 4, 2})
        G.Add(QString::number(ID), ID);
    for (const qint32 ID : {3, 1, 9, 4, 2})
        QCOMPARE(G.List.FindByID(ID)->Name, QString::number(ID));
    // An absent ID gives null; HasID answers the same question as a bool.
    QCOMPARE(G.List.FindByID(5), nullptr);
    QVERIFY(G.List.HasID(9));
    QVERIFY(!G.List.HasID(8));
}

void TestNamedObject::findByNameAndClass()
{
    TListGuard G;
    G.Add(QStringLiteral("Orders"), 2);
    auto *Rel = new TTestRelationship(&G.List);
    Rel->Name = QStringLiteral("orders");
    G.List.Add(Rel);
    auto *Conn = new TTestConnection(&G.List);
    Conn->Name = QStringLiteral("Line");
    G.List.Add(Conn);

    // Name lookup ignores case and returns the first match in list order, the plain object added
    // before Rel.
    QCOMPARE(G.List.FindByName(QStringLiteral("ORDERS"))->ClassName(), QStringLiteral("TQVRNamedObject"));
    // The class filter includes subclasses, so a TTestConnection search finds the relationship
    // named orders.
    QCOMPARE(G.List.FindByNameOfClass(&TTestConnection::ClassInfo, QStringLiteral("ORDERS")), Rel);
    // The reverse does not hold: Line is a plain connection, not a relationship.
    QCOMPARE(G.List.FindByNameOfClass(&TTestRelationship::ClassInfo, QStringLiteral("Line")), nullptr);
    QVERIFY(G.List.HasName(QStringLiteral("line")));
    QVERIFY(!G.List.HasName(QStringLiteral("lines")));
    QCOMPARE(G.List.FindFirstOfClass(&TTestConnection::ClassInfo), Rel);
    // The start index counts itself: indexes are 0 plain, 1 Rel, 2 Conn, so starting at 2 finds
    // Conn and at 3 nothing is left.
    QCOMPARE(G.List.FindNextOfClass(2, &TTestConnection::ClassInfo), Conn);
    QCOMPARE(G.List.FindNextOfClass(3, &TTestConnection::ClassInfo), nullptr);
    // IsNameUnique compares without case and skips the object passed as its second argument.
    QVERIFY(!G.List.IsNameUnique(QStringLiteral("LINE"), nullptr));
    QVERIFY(G.List.IsNameUnique(QStringLiteral("LINE"), Conn));
}

void TestNamedObject::makeUniqueName_data()
{
    QTest::addColumn<QStringList>("Existing");
    QTest::addColumn<bool>("FromOne");
    QTest::addColumn<QString>("Expected");
    // Without FromOne the bare base is used when free; with it numbering starts at 1. Taken names
    // compare in any case, so entity blocks Entity and Entity1 blocks 1, giving Entity2.
    QTest::newRow("free base") << QStringList{} << false << "Entity";
    QTest::newRow("free base from one") << QStringList{} << true << "Entity1";
    QTest::newRow("taken, any case") << QStringList{"entity", "Entity1"} << false << "Entity2";
    QTest::newRow("from one taken") << QStringList{"ENTITY1", "Entity2"} << true << "Entity3";
}

void TestNamedObject::makeUniqueName()
{
    QFETCH(QStringList, Existing);
    QFETCH(bool, FromOne);
    QFETCH(QString, Expected);
    TListGuard G;
    for (const QString &N : Existing)
        G.Add(N);
    QCOMPARE(G.List.MakeUniqueName(QStringLiteral("Entity"), FromOne, nullptr), Expected);
    // A length limit of 0 gives the same answer as MakeUniqueName.
    QCOMPARE(G.List.GetUniqueName(QStringLiteral("Entity"), 0, FromOne, nullptr), Expected);
}

void TestNamedObject::getUniqueNameShortensBase()
{
    TListGuard G;
    // Limit 6 with FromOne: the base is cut to 6 − 1 = 5 characters to leave room for one digit,
    // giving ABCDE1.
    QCOMPARE(G.List.GetUniqueName(QStringLiteral("ABCDEFGH"), 6, true, nullptr), QStringLiteral("ABCDE1"));
    G.Add(QStringLiteral("ABCDE1"));
    // ABCDE1 is taken, so the counter moves to 2 with the same cut.
    QCOMPARE(G.List.GetUniqueName(QStringLiteral("ABCDEFGH"), 6, true, nullptr), QStringLiteral("ABCDE2"));
    // A free base that fits is returned whole when FromOne is false.
    QCOMPARE(G.List.GetUniqueName(QStringLiteral("ABC"), 6, false, nullptr), QStringLiteral("ABC"));
}

void TestNamedObject::getUniqueNameStopsWhenCounterAloneIsTooLong()
{
    TListGuard G;
    for (int I = 1; I <= 9; ++I)
        G.Add(QString::number(I));
    G.Add(QStringLiteral("A1"));
    G.Add(QStringLiteral("A"));
    // Limit 1 cuts the base to nothing, the bare counters 1 to 9 are all taken, and 10 alone
    // exceeds the limit, so the call raises.
    QVERIFY_THROWS_EXCEPTION(EQVRException, G.List.GetUniqueName(QStringLiteral("A"), 1, true, nullptr));
    // Limit 2 leaves room for A plus one digit; A1 is taken, so the answer is A2.
    QCOMPARE(G.List.GetUniqueName(QStringLiteral("A"), 2, true, nullptr), QStringLiteral("A2"));
}

void TestNamedObject::sorting()
{
    TListGuard G;
    const QList<QPair<QString, int>> Items{{"b", 2}, {"A", 1}, {"c", 2}, {"a", 0}};
    for (const auto &I : Items)
        G.Add(I.first)->PosNR = I.second;
    // The exchanges of the selection sort may reorder equal positions: b and c swap places.
    G.List.SortByPosNR();
    // Trace: the first exchange moves a (position 0) from index 3 to the front, sending b to index
    // 3 behind c; c and b tie at 2 and are left as they stand.
    QCOMPARE(NamesOf(G.List), (QStringList{"a", "A", "c", "b"}));
    // Among equal names the last one found is moved forward first.
    G.List.SortByName();
    // Trace: a at index 0 and A at index 1 tie without case and A is swapped to the front; then b
    // at index 3 swaps ahead of c.
    QCOMPARE(NamesOf(G.List), (QStringList{"A", "a", "b", "c"}));
}

void TestNamedObject::cascadeDelete()
{
    TListGuard G;
    TQVRNamedObject *Entity = G.Add(QStringLiteral("Orders"), 2);
    G.Add(QStringLiteral("Customers"), 3);
    auto AddConnection = [&](const QString &Name, qint32 ID, qint32 Parent, qint32 Child) {
        auto *C = new TTestRelationship(&G.List);
        C->Name = Name;
        C->ID = ID;
        C->ParentID = Parent;
        C->ChildID = Child;
        G.List.Add(C);
        return C;
    };
    AddConnection(QStringLiteral("R1"), 4, 3, 2);
    AddConnection(QStringLiteral("R2"), 5, 2, 3);
    TQVRNamedObject *Alias = G.Add(QStringLiteral("OrdersAlias"), 6);
    // AOID set to Orders' ID 2 ties the alias to it, and the alias goes right after Orders.
    Alias->AOID = 2;
    // A subcategory between Orders and Customers: left without parent and child once the
    // lines around it go.
    TQVRNamedObject *Sub = G.Add(QStringLiteral("Sub"), 7);
    Sub->DeleteWhenNotParent = true;
    Sub->DeleteWhenNotChild = true;
    // Sub is parent in S1 (child Orders) and child in S2 (parent Customers).
    AddConnection(QStringLiteral("S1"), 8, 7, 2);
    AddConnection(QStringLiteral("S2"), 9, 3, 7);

    QStringList Deleted;
    // The handler records each object as it is deleted, giving the order checked below.
    G.List.OnObjectDeleted = [&](TQVRNamedObject *O) { Deleted << O->Name; };
    G.List.DeleteObject(Entity);

    // The lines go first; the subcategory follows its last parent line (taking its other
    // line along), then the entity itself and its alias.
    QCOMPARE(Deleted, (QStringList{"R1", "R2", "S1", "S2", "Sub", "Orders", "OrdersAlias"}));
    // Customers is an end of R1, R2 and S2 but has no delete flags, so it stays.
    QCOMPARE(NamesOf(G.List), QStringList{"Customers"});
}

void TestNamedObject::cascadeDeleteOfConnectionsNamingEachOther()
{
    TListGuard G;
    auto *A = new TTestConnection(&G.List);
    A->Name = QStringLiteral("A");
    A->ID = 2;
    A->ParentID = 3;
    auto *B = new TTestConnection(&G.List);
    B->Name = QStringLiteral("B");
    B->ID = 3;
    B->ChildID = 2;
    G.List.Add(A);
    G.List.Add(B);
    G.Add(QStringLiteral("Other"), 4);
    QStringList Deleted;
    G.List.OnObjectDeleted = [&](TQVRNamedObject *O) { Deleted << O->Name; };
    G.List.DeleteObject(A);
    // B names A and goes first; A also names B, yet each is reported once, so the mutual reference
    // causes no repeat.
    QCOMPARE(Deleted, (QStringList{"B", "A"}));
    QCOMPARE(NamesOf(G.List), QStringList{"Other"});
}

void TestNamedObject::applyCaseMode()
{
    TListGuard G;
    TQVRNamedObject *O = G.Add(QStringLiteral("order_LINES"));
    O->NameTemplate = QStringLiteral("pk_ORDER");
    // cmMixedCase leaves the name as it is.
    G.List.ApplyCaseMode(cmMixedCase);
    QCOMPARE(O->Name, QStringLiteral("order_LINES"));
    G.List.ApplyCaseMode(cmFirstCharAfterUnderscoreUpperCase);
    // A letter that starts the name or follows an underscore becomes upper case and the rest lower
    // case; NameTemplate is converted too.
    QCOMPARE(O->Name, QStringLiteral("Order_Lines"));
    QCOMPARE(O->NameTemplate, QStringLiteral("Pk_Order"));
}

void TestNamedObject::listXmlFiltersByClass()
{
    TListGuard G;
    G.Add(QStringLiteral("Plain"), 2);
    auto *C = new TTestConnection(&G.List);
    C->Name = QStringLiteral("Line");
    G.List.Add(C);
    // Only objects of the given class are written, inside the named block, so the plain object is
    // left out.
    const QString Xml = G.List.GetXML(&TTestConnection::ClassInfo, QStringLiteral("CONNS"));
    QVERIFY(Xml.startsWith(QStringLiteral("\r\n<CONNS>")));
    QVERIFY(Xml.contains(QStringLiteral("<NAME>Line</NAME>")));
    QVERIFY(!Xml.contains(QStringLiteral("Plain")));
}

// Creates a QCoreApplication rather than a GUI application and runs every slot.
QTEST_GUILESS_MAIN(TestNamedObject)
#include "tst_namedobject.moc"
