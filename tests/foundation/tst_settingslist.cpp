/*
 * Checks the name/value list behind the settings. Names match ignoring ASCII letter case only, the
 * first spelling of a name is kept, and entries keep their insertion order. PairsOf reads the list
 * back as ordered pairs, and Fill adds pairs one at a time through SetValue, so duplicate names in
 * a fixture collapse the way the list does. The tests cover lookup, OnChange, the ';'-separated
 * text form, the XML block form with uppercase tags, and Assign, SetValues and Merge.
 */
#include <QTest>

#include "zQVRException.h"
#include "zSettingsList.h"
#include "zXMLUtils.h"

using TPairs = QList<QPair<QString, QString>>;

// Pairs the name and value at each index, so comparisons check order as well as content.
static TPairs PairsOf(const TQVRSettingsList &List)
{
    TPairs pairs;
    for (int i = 0; i < List.Count(); ++i)
        pairs.append({List.Names().at(i), List.Values().at(i)});
    return pairs;
}

// Adds through SetValue, so a name already present in another case updates the first entry.
static void Fill(TQVRSettingsList &List, const TPairs &Pairs)
{
    for (const auto &[name, value] : Pairs)
        List.SetValue(name, value);
}

class TestSettingsList : public QObject
{
    Q_OBJECT
private slots:
    void namesFoundInAnyCase()
    {
        TQVRSettingsList list;
        list.SetValue(QStringLiteral("Host"), QStringLiteral("a"));
        // HOST finds the existing Host. The value changes, but the first spelling stays.
        list.AddOrUpdate(QStringLiteral("HOST"), QStringLiteral("b"));
        QCOMPARE(PairsOf(list), (TPairs{{"Host", "b"}}));
        QCOMPARE(list.GetValue(QStringLiteral("host")), QStringLiteral("b"));
        QCOMPARE(list.IndexOf(QStringLiteral("hOsT")), 0);
        QCOMPARE(list.IndexOf(QStringLiteral("port")), -1);
        QCOMPARE(list.GetValue(QStringLiteral("port")), QString());
        QCOMPARE(list.GetName(0), QStringLiteral("Host"));
        // An index out of range gives an empty name, with no exception.
        QCOMPARE(list.GetName(1), QString());
        QCOMPARE(list.GetName(-1), QString());
        // Only the ASCII letters are folded.
        list.SetValue(QStringLiteral("gr\u00f6\u00dfe"), QStringLiteral("1"));
        // The sharp s is not read as SS and ö is not folded to Ö, so no entry matches.
        QCOMPARE(list.IndexOf(QStringLiteral("GR\u00d6SSE")), -1);
        // Only the ASCII letters differ here, so this finds the entry at index 1.
        QCOMPARE(list.IndexOf(QStringLiteral("GR\u00f6\u00dfE")), 1);
    }

    // told says whether OnChange fires. It fires when the value differs by exact comparison, so a
    // change in letter case counts, or when a new name is added. The same value under a name in
    // other case fires nothing.
    void changeEvent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("told");
        QTest::newRow("same value") << "k" << "abc" << false;
        QTest::newRow("same value, name in other case") << "K" << "abc" << false;
        QTest::newRow("value in other case") << "k" << "ABC" << true;
        QTest::newRow("empty value") << "k" << "" << true;
        QTest::newRow("new name") << "other" << "abc" << true;
        QTest::newRow("new name, empty value") << "other" << "" << true;
    }
    void changeEvent()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(bool, told);
        TQVRSettingsList list;
        list.SetValue(QStringLiteral("k"), QStringLiteral("abc"));
        QList<TQVRSettingsList *> senders;
        list.OnChange = [&senders](TQVRSettingsList *Sender) { senders << Sender; };
        list.SetValue(name, value);
        QCOMPARE(senders, told ? QList<TQVRSettingsList *>{&list} : QList<TQVRSettingsList *>{});
        QCOMPARE(list.GetValue(name), value);
        // Clear must not fire OnChange: the count is the same as before.
        list.Clear();
        QCOMPARE(senders.size(), told ? 1 : 0);
        QCOMPARE(list.Count(), 0);
    }

    // Pairs are written as name=value and joined with ';', with no escaping. An empty list gives
    // an empty string, and an empty name still writes "=".
    void asText_data()
    {
        QTest::addColumn<TPairs>("pairs");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty value") << TPairs{{"a", "1"}, {"b", ""}} << "a=1;b=";
        QTest::newRow("empty list") << TPairs{} << "";
        QTest::newRow("nothing escaped") << TPairs{{"a", "x;y=z"}} << "a=x;y=z";
        QTest::newRow("empty name") << TPairs{{"", ""}} << "=";
    }
    void asText()
    {
        QFETCH(TPairs, pairs);
        QFETCH(QString, text);
        TQVRSettingsList list;
        Fill(list, pairs);
        QCOMPARE(list.AsText(), text);
    }

    // The text is split at each ';', and each piece at its first '=' ("x=1=2" gives "1=2"). A
    // repeated name keeps its first value. A piece without '=' or with an empty name becomes an
    // empty pair, and so does the empty piece after a trailing ';'. Existing entries are updated,
    // not cleared, and new names are appended.
    void fromText_data()
    {
        QTest::addColumn<TPairs>("initial");
        QTest::addColumn<QString>("text");
        QTest::addColumn<TPairs>("expected");
        QTest::newRow("first value wins") << TPairs{} << "a=1;b=2;a=3" << TPairs{{"a", "1"}, {"b", "2"}};
        QTest::newRow("first value wins, other case") << TPairs{} << "A=1;a=2" << TPairs{{"A", "1"}};
        QTest::newRow("value with equals") << TPairs{} << "x=1=2" << TPairs{{"x", "1=2"}};
        QTest::newRow("trailing semicolon") << TPairs{} << "a=1;" << TPairs{{"a", "1"}, {"", ""}};
        QTest::newRow("empty text") << TPairs{} << "" << TPairs{};
        QTest::newRow("line without equals") << TPairs{} << "flag;b=2" << TPairs{{"", ""}, {"b", "2"}};
        QTest::newRow("empty name keeps no value") << TPairs{} << "=v" << TPairs{{"", ""}};
        QTest::newRow("not cleared first") << TPairs{{"a", "5"}, {"c", "7"}} << "a=1" << TPairs{{"a", "1"}, {"c", "7"}};
        QTest::newRow("new names appended") << TPairs{{"c", "7"}} << "a=1" << TPairs{{"c", "7"}, {"a", "1"}};
    }
    void fromText()
    {
        QFETCH(TPairs, initial);
        QFETCH(QString, text);
        QFETCH(TPairs, expected);
        TQVRSettingsList list;
        Fill(list, initial);
        list.FromText(text);
        QCOMPARE(PairsOf(list), expected);
    }

    void textRoundTrip()
    {
        TQVRSettingsList list;
        // None of these values contains ';' or '=', so they come back exactly.
        Fill(list, TPairs{{"Add user", "1"}, {"Delete project", "0"}, {"Note", ""}});
        TQVRSettingsList back;
        back.FromText(list.AsText());
        QCOMPARE(PairsOf(back), PairsOf(list));
    }

    // The block starts with CR LF, puts each entry on its own line with an uppercase tag and
    // escaped text ("<" becomes "&lt;"), and closes on its own line. An empty list gives only the
    // open and close tags.
    void saveToXML()
    {
        TQVRSettingsList list;
        list.SetValue(QStringLiteral("Host"), QStringLiteral("a<b"));
        const QString block = list.SaveToXML(QStringLiteral("DBPARAMS"));
        QCOMPARE(block, QStringLiteral("\r\n<DBPARAMS>\r\n<HOST>a&lt;b</HOST>\r\n</DBPARAMS>"));
        QCOMPARE(TQVRSettingsList().SaveToXML(QStringLiteral("Ep")), QStringLiteral("\r\n<Ep>\r\n</Ep>"));
    }

    // Each element is read in order and its tag kept as written, with the text unescaped. The
    // first element of a name wins in any case. An unclosed element reads empty. A value runs up
    // to the next closing tag of that name with no nesting, so "<A><A>x</A></A>" gives "<A>x". A
    // stray closing tag is skipped, and tags must match whole.
    void loadFromXML_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<TPairs>("expected");
        QTest::newRow("one element") << "\r\n<HOST>a&lt;b</HOST>" << TPairs{{"HOST", "a<b"}};
        QTest::newRow("first element of a name wins")
            << "\r\n<A>1</A>\r\n<B>2</B>\r\n<a>3</a>" << TPairs{{"A", "1"}, {"B", "2"}};
        QTest::newRow("empty value") << "\r\n<A></A>\r\n<B>x</B>" << TPairs{{"A", ""}, {"B", "x"}};
        QTest::newRow("empty name does not end the pairs")
            << "\r\n<A>1</A>\r\n<></>\r\n<B>2</B>" << TPairs{{"A", "1"}, {"", ""}, {"B", "2"}};
        QTest::newRow("empty content") << "" << TPairs{};
        QTest::newRow("closing tag before the element") << "</B>\r\n<B>x</B>" << TPairs{{"B", "x"}};
        QTest::newRow("unclosed element reads empty") << "\r\n<A>1\r\n<B>2</B>" << TPairs{{"A", ""}, {"B", "2"}};
        QTest::newRow("no nesting: up to the next closing tag")
            << "<A><A>x</A></A>\r\n<C>3</C>" << TPairs{{"A", "<A>x"}, {"C", "3"}};
        QTest::newRow("tag is no prefix of a longer one")
            << "<NAMETEMPLATE>t</NAMETEMPLATE><NAME>n</NAME>" << TPairs{{"NAMETEMPLATE", "t"}, {"NAME", "n"}};
    }
    void loadFromXML()
    {
        QFETCH(QString, content);
        QFETCH(TPairs, expected);
        TQVRSettingsList list;
        list.LoadFromXML(content);
        QCOMPARE(PairsOf(list), expected);
    }

    void loadFromXMLUpdatesWhatIsThere()
    {
        TQVRSettingsList list;
        Fill(list, TPairs{{"a", "5"}, {"c", "7"}});
        int told = 0;
        list.OnChange = [&told](TQVRSettingsList *) { ++told; };
        // A=1 updates a, and C=7 is the same value. D is appended, and the later a=9 is a
        // duplicate and ignored, which leaves two OnChange calls. The existing lowercase names
        // keep their spelling.
        list.LoadFromXML(QStringLiteral("\r\n<A>1</A>\r\n<C>7</C>\r\n<D>4</D>\r\n<a>9</a>"));
        QCOMPARE(PairsOf(list), (TPairs{{"a", "1"}, {"c", "7"}, {"D", "4"}}));
        QCOMPARE(told, 2);
    }

    void xmlRoundTrip()
    {
        TQVRSettingsList list;
        Fill(list, TPairs{{"ep_username", "x\"&<y>"}, {"", "lost?"}, {"Empty", ""}, {"Multi", "a\r\nb"}});
        const QString block = list.SaveToXML(QStringLiteral("EXTRAPROPERTIES"));
        int position = 0;
        TQVRSettingsList back;
        // The tag is found here with the block's name in another case, starting at position 0.
        back.LoadFromXML(ReadXMLElement(QStringLiteral("ExtraProperties"), position, block));
        // Names come back in upper case. The empty name survives, and quotes, &, < and CR LF
        // survive in the values.
        QCOMPARE(PairsOf(back), (TPairs{{"EP_USERNAME", "x\"&<y>"}, {"", "lost?"}, {"EMPTY", ""}, {"MULTI", "a\r\nb"}}));
        QCOMPARE(back.GetValue(QStringLiteral("ep_username")), QStringLiteral("x\"&<y>"));
    }

    // Assign replaces the whole content without firing OnChange. Assigning the list to itself
    // keeps it, and a null pointer empties it.
    void assignFromSettingsList()
    {
        TQVRSettingsList source;
        Fill(source, TPairs{{"a", "1"}, {"B", "2"}});
        TQVRSettingsList list;
        list.SetValue(QStringLiteral("old"), QStringLiteral("x"));
        int told = 0;
        list.OnChange = [&told](TQVRSettingsList *) { ++told; };
        list.Assign(source);
        QCOMPARE(PairsOf(list), PairsOf(source));
        QCOMPARE(told, 0);
        list.Assign(list);
        QCOMPARE(PairsOf(list), PairsOf(source));
        list.Assign(static_cast<const TQVRSettingsList *>(nullptr));
        QCOMPARE(list.Count(), 0);
        QCOMPARE(told, 0);
    }

    void assignFromStrings()
    {
        TQVRSettingsList list;
        list.SetValue(QStringLiteral("old"), QStringLiteral("x"));
        int told = 0;
        list.OnChange = [&told](TQVRSettingsList *) { ++told; };
        // "A=3" is a duplicate of "a" and is dropped. Unlike assigning another list, this form
        // fires OnChange, twice here.
        list.Assign(QStringList{"a=1", "b=2", "A=3"});
        QCOMPARE(PairsOf(list), (TPairs{{"a", "1"}, {"b", "2"}}));
        QCOMPARE(told, 2);
    }

    void setValuesOfAllPairs()
    {
        TQVRSettingsList list;
        Fill(list, TPairs{{"a", "1"}, {"B", "2"}});
        int told = 0;
        list.OnChange = [&told](TQVRSettingsList *) { ++told; };
        // Values are set by position, with no OnChange. A list of the wrong length throws and
        // leaves every value unchanged.
        list.SetValues({QStringLiteral("10"), QStringLiteral("20")});
        QCOMPARE(PairsOf(list), (TPairs{{"a", "10"}, {"B", "20"}}));
        QCOMPARE(told, 0);
        QVERIFY_THROWS_EXCEPTION(EQVRException, list.SetValues({QStringLiteral("only one")}));
        QCOMPARE(PairsOf(list), (TPairs{{"a", "10"}, {"B", "20"}}));
    }

    void merge()
    {
        TQVRSettingsList list;
        Fill(list, TPairs{{"a", "1"}, {"b", "2"}});
        TQVRSettingsList other;
        Fill(other, TPairs{{"c", "3"}, {"B", "20"}});
        // B=20 updates b and keeps b's spelling, and c is appended. Merging the list into itself
        // changes nothing.
        list.Merge(other);
        QCOMPARE(PairsOf(list), (TPairs{{"a", "1"}, {"b", "20"}, {"c", "3"}}));
        list.Merge(list);
        QCOMPARE(PairsOf(list), (TPairs{{"a", "1"}, {"b", "20"}, {"c", "3"}}));
    }

};

QTEST_MAIN(TestSettingsList)
#include "tst_settingslist.moc"
