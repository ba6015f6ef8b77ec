#include "zNamedObject.h"

#include "zIniFile.h"
#include "zQVRException.h"
#include "zSettingsList.h"
#include "zStringUtils.h"
#include "zXMLUtils.h"

#include <QHash>

#include <algorithm>
#include <mutex>
#include <vector>

const char *const ProblemSeverityNames[5] = {"Found", "Hint", "Warning", "Error", "Info"};

// ---------------------------------------------------------------------------------------------
// Class references

bool TQVRClassInfo::InheritsFrom(const TQVRClassInfo *Ancestor) const
{
    for (const TQVRClassInfo *C = this; C; C = C->Parent)
        if (C == Ancestor)
            return true;
    return false;
}

const TQVRClassInfo TQVRObject::ClassInfo{"TQVRObject", nullptr, &QVRConstructObject<TQVRObject>};

TQVRObject::~TQVRObject() = default;

QString TQVRObject::ClassName() const
{
    return QString::fromLatin1(ClassType()->ClassName);
}

bool TQVRObject::InheritsFrom(TQVRClass Class) const
{
    return Class && ClassType()->InheritsFrom(Class);
}

QVR_CLASS_IMPL(TQVRPersistent, TQVRObject)

void TQVRPersistent::Assign(const TQVRPersistent *Source)
{
    if (Source) {
        Source->AssignTo(this);
        return;
    }
    throw EQVRException(QStringLiteral("Cannot assign a nil to a %1").arg(ClassName()));
}

void TQVRPersistent::AssignTo(TQVRPersistent *Dest) const
{
    throw EQVRException(QStringLiteral("Cannot assign a %1 to a %2")
                            .arg(ClassName(), Dest ? Dest->ClassName() : QStringLiteral("nil")));
}

// ---------------------------------------------------------------------------------------------
// Reading an object's own elements

namespace {

// The elements of the text with their nesting depth, in the order of their opening tags. A
// closing tag ends the innermost open element of its name and everything opened inside it; a
// closing tag that matches nothing is ignored.
struct TElementAt
{
    int Index;        // 0-based index of the opening "<"
    int End;          // 0-based index behind the opening ">"
    QStringView Name; // into the scanned text; compared with the ASCII letters folded
    int Depth;
    int CloseIndex = -1; // 0-based index of the closing tag; -1 when none ends it by name
    int CloseEnd = -1;
};

std::vector<TElementAt> ElementsWithDepth(QStringView Text)
{
    std::vector<TElementAt> Result;
    std::vector<size_t> Open; // indexes into Result, innermost last
    // A tag runs from the last "<" before a ">" to that ">"; a ">" without a "<" before it is
    // text, and so is a "<" that no ">" follows. One pass over the characters, with no library
    // call per tag: tags are a few characters apart.
    qsizetype Opening = -1;
    for (qsizetype I = 0; I < Text.size(); ++I) {
        const QChar C = Text[I];
        if (C == QLatin1Char('<')) {
            Opening = I;
            continue;
        }
        if (C != QLatin1Char('>') || Opening < 0)
            continue;
        const bool Closing = Opening + 1 < I && Text[Opening + 1] == QLatin1Char('/');
        const qsizetype NameStart = Closing ? Opening + 2 : Opening + 1;
        const QStringView Name = Text.sliced(NameStart, I - NameStart);
        const int Index = int(Opening);
        Opening = -1;
        if (!Closing) {
            Result.push_back(TElementAt{Index, int(I + 1), Name, int(Open.size())});
            Open.push_back(Result.size() - 1);
            continue;
        }
        qsizetype At = qsizetype(Open.size()) - 1;
        while (At >= 0 && !SameTextView(Result[Open[size_t(At)]].Name, Name))
            --At;
        if (At < 0)
            continue;
        TElementAt &Ended = Result[Open[size_t(At)]];
        Ended.CloseIndex = Index;
        Ended.CloseEnd = int(I + 1);
        Open.resize(size_t(At));
    }
    return Result;
}

// The own elements of the text read last: the levels of one object's reading (named object,
// database object, its class) each ask for the same text. The copy held here keeps the text's
// data alive and shared, so the same data pointer means the same, unchanged text, and the
// names, which are views into that data, stay valid.
struct TLastOwnElements
{
    QString Text;
    QList<TQVROwnXMLElements::TElement> Openings;
};

TLastOwnElements &LastOwnElements()
{
    thread_local TLastOwnElements Last;
    return Last;
}

} // namespace

TQVROwnXMLElements::TQVROwnXMLElements(const QString &Text) : FText(Text)
{
    TLastOwnElements &Last = LastOwnElements();
    if (Last.Text.data_ptr().isSharedWith(Text.data_ptr()) && Last.Text.constData() == Text.constData()
        && Last.Text.size() == Text.size()) {
        FOpenings = Last.Openings;
        return;
    }
    FindOpenings(FText);
    // A text over foreign data (fromRawData) may change under the same pointer, and a whole
    // model's text is not worth holding on to; neither is kept.
    if (Text.data_ptr().isMutable() && Text.size() <= 1 << 20) {
        Last.Text = FText;
        Last.Openings = FOpenings;
    }
}

void TQVROwnXMLElements::FindOpenings(QStringView Text)
{
    const std::vector<TElementAt> Elements = ElementsWithDepth(Text);
    if (Elements.empty())
        return;
    // When the whole text is one block (the object's own block passed with its tag), the
    // object's level is the one inside it.
    int TopOpen = 0;
    int TopClosed = 0;
    int LastTopEnd = -1;
    bool HasInner = false;
    for (const TElementAt &E : Elements) {
        if (E.Depth != 0) {
            HasInner = true;
            continue;
        }
        ++TopOpen;
        if (E.CloseIndex >= 0) {
            ++TopClosed;
            LastTopEnd = std::max(LastTopEnd, E.CloseEnd);
        }
    }
    const int Level = TopOpen == 1 && TopClosed == 1 && HasInner && Text.sliced(LastTopEnd).trimmed().isEmpty()
                              && Text.first(Elements.front().Index).trimmed().isEmpty()
                          ? 1
                          : 0;
    for (const TElementAt &E : Elements)
        if (E.Depth == Level)
            FOpenings.append(TElement{E.Name, E.Index + 1, E.End, E.CloseIndex, E.CloseEnd});
}

const TQVROwnXMLElements::TElement *TQVROwnXMLElements::FindElement(const QString &Tag, int From) const
{
    for (const TElement &E : FOpenings)
        if (E.Open >= From && SameTextView(E.Name, Tag))
            return &E;
    return nullptr;
}

int TQVROwnXMLElements::Find(const QString &Tag, int From) const
{
    const TElement *E = FindElement(Tag, From);
    return E ? E->Open : 0;
}

QString TQVROwnXMLElements::ReadElement(const QString &Tag, int &Position, const QString &Default) const
{
    const TElement *E = FindElement(Tag, Position);
    if (!E)
        return Default;
    if (E->ContentEnd < 0)
        return QString();
    Position = E->End + 1;
    return XMLBreaksTrimmed(QStringView(FText).sliced(E->ContentStart, E->ContentEnd - E->ContentStart)).toString();
}

QString TQVROwnXMLElements::ReadValue(const QString &Tag, int &Position, const QString &Default) const
{
    return UnescapeXML(ReadElement(Tag, Position, Default));
}

// ---------------------------------------------------------------------------------------------
// TQVRNamedObject

QVR_CLASS_IMPL(TQVRNamedObject, TQVRPersistent)

TQVRNamedObject::TQVRNamedObject(TQVRObject *OwnerObject)
    : Owner(OwnerObject)
{
    SetID(0);
}

TQVRNamedObject::~TQVRNamedObject() = default;

QString TQVRNamedObject::GetNameFromTemplate() const
{
    return NameTemplate;
}

QString TQVRNamedObject::GetName() const
{
    return UseNameTemplate ? GetNameFromTemplate() : Name;
}

// The name as given: one read from a catalogue or a script keeps every character, blanks at its
// ends included, as the object of that name may have them. What a user types goes through
// SetPropertyValue, which takes the blanks and control characters off its ends.
void TQVRNamedObject::SetName(const QString &Value)
{
    if (Value == Name)
        return;
    Name = Value;
    StoredNameChanged();
    NameChanged();
    Changed();
}

void TQVRNamedObject::SetNameTemplate(const QString &Value)
{
    if (Value == NameTemplate)
        return;
    NameTemplate = Value;
    StoredNameChanged();
    NameChanged();
    Changed();
}

void TQVRNamedObject::SetID(qint32 Value)
{
    ID = Value;
}

void TQVRNamedObject::ReportProblem(TProblemSeverity Severity, const QString &Text, const TProblemEvent &OnProblem)
{
    if (OnProblem) {
        OnProblem(this, Severity, this, Text);
        return;
    }
    if (Severity == psError)
        throw EQVRException(Text);
}

QString TQVRNamedObject::GetPropertyValue(const QString &PropName) const
{
    if (SameText(PropName, QStringLiteral("ObjectName")))
        return GetName();
    if (SameText(PropName, QStringLiteral("NameTemplate")))
        return NameTemplate;
    if (SameText(PropName, QStringLiteral("PosNR")))
        return QString::number(PosNR);
    if (SameText(PropName, QStringLiteral("ID")))
        return QString::number(ID);
    if (SameText(PropName, QStringLiteral("ToDo")))
        return ToDo;
    if (SameText(PropName, QStringLiteral("Labels")))
        return Labels.join(QLatin1Char(','));
    if (SameText(PropName, QStringLiteral("Marked")))
        return BoolToYesNo(Marked);
    if (SameText(PropName, QStringLiteral("Selected")))
        return BoolToYesNo(Selected);
    if (PropName.startsWith(ExtraPropertyPrefix))
        return ExtraProperties->GetValue(PropName);
    if (PropName.startsWith(UserDefinedPropertyPrefix))
        return UserDefinedProperties->GetValue(PropName);
    return QString();
}

void TQVRNamedObject::SetPropertyValue(const QString &PropName, const QString &Value)
{
    // A name typed by a user is never meant to begin or end with blanks or control characters.
    if (SameText(PropName, QStringLiteral("ObjectName")))
        SetName(TrimControlChars(Value));
    else if (SameText(PropName, QStringLiteral("NameTemplate")))
        SetNameTemplate(TrimControlChars(Value));
    else if (SameText(PropName, QStringLiteral("PosNR")))
        PosNR = StrToInt(Value);
    else if (SameText(PropName, QStringLiteral("ID")))
        SetID(StrToInt(Value));
    else if (SameText(PropName, QStringLiteral("ToDo")))
        ToDo = Value;
    else if (SameText(PropName, QStringLiteral("Labels"))) {
        Labels.clear();
        QStringList Parts;
        SplitDelimited(Value, Parts, QStringLiteral(","));
        for (QString Part : Parts) {
            Part.remove(QLatin1Char('['));
            Part.remove(QLatin1Char(']'));
            Labels.append(Part);
        }
    } else if (SameText(PropName, QStringLiteral("Marked")))
        Marked = IsYes(Value);
    else if (SameText(PropName, QStringLiteral("Selected")))
        Selected = IsYes(Value);
    else if (PropName.startsWith(ExtraPropertyPrefix))
        ExtraProperties->SetValue(PropName, Value);
    else if (PropName.startsWith(UserDefinedPropertyPrefix))
        UserDefinedProperties->SetValue(PropName, Value);
}

TPropertyAccess TQVRNamedObject::GetPropertyAccess(const QString &) const
{
    return paEditable;
}

void TQVRNamedObject::CheckPropertyValue(const QString &, const QString &)
{
}

QString TQVRNamedObject::GetDisplayName() const
{
    return GetName();
}

void TQVRNamedObject::GetListColumns(QStringList &) const
{
}

void TQVRNamedObject::AssignObject(const TQVRPersistent *Source, bool CopyList)
{
    const auto *S = dynamic_cast<const TQVRNamedObject *>(Source);
    if (!S) {
        TQVRPersistent::Assign(Source);
        return;
    }
    if (S == this)
        return;
    Name = S->Name;
    NameTemplate = S->NameTemplate;
    StoredNameChanged();
    PosNR = S->PosNR;
    Deleting = S->Deleting;
    LoadedID = S->LoadedID;
    ID = S->ID;
    ToDo = S->ToDo;
    Marked = S->Marked;
    Selected = S->Selected;
    ExtraProperties->Assign(S->ExtraProperties.get());
    Links->Assign(S->Links.get());
    UserDefinedProperties->Assign(S->UserDefinedProperties.get());
    Labels = S->Labels;
    AOID = S->AOID;
    DeleteWhenNotParent = S->DeleteWhenNotParent;
    DeleteWhenNotChild = S->DeleteWhenNotChild;
    if (CopyList)
        Objects = S->Objects;
    else
        Objects.clear();
}

bool TQVRNamedObject::Validate(const TProblemEvent &)
{
    return true;
}

void TQVRNamedObject::Changed()
{
    if (OnChange)
        OnChange(this);
}

void TQVRNamedObject::NameChanged()
{
    if (OnNameChange)
        OnNameChange(this);
}

void TQVRNamedObject::SetXML(const QString &Text)
{
    LoadFromXML(Text);
    Changed();
}

bool TQVRNamedObject::CanDelete() const
{
    return true;
}

QString TQVRNamedObject::GetXML(const QString &Tag) const
{
    QString Content;
    WriteXMLContent(Content);
    return MakeXMLBlock(Tag, Content);
}

void TQVRNamedObject::WriteXMLContent(QString &Text) const
{
    Text += MakeXMLElement(QStringLiteral("NAME"), GetName());
    if (UseNameTemplate)
        Text += MakeXMLElement(QStringLiteral("NAMETEMPLATE"), NameTemplate);
    Text += MakeXMLElement(QStringLiteral("ID"), QString::number(ID));
    if (!ToDo.isEmpty())
        Text += MakeXMLElement(QStringLiteral("TODO"), ToDo);
    if (AOID != -1)
        Text += MakeXMLElement(QStringLiteral("AOID"), QString::number(AOID));
    Text += MakeXMLElement(QStringLiteral("POSNR"), QString::number(PosNR));
    if (!ExtraProperties->AsText().trimmed().isEmpty())
        Text += ExtraProperties->SaveToXML(QStringLiteral("EXTRAPROPS"));
    if (!Links->AsText().trimmed().isEmpty())
        Text += Links->SaveToXML(QStringLiteral("LINKS"));
    if (!UserDefinedProperties->AsText().trimmed().isEmpty())
        Text += UserDefinedProperties->SaveToXML(QStringLiteral("USERDEFPROPS"));
    if (!Labels.isEmpty())
        Text += MakeXMLElement(QStringLiteral("OBJLABELS"), Labels.join(QStringLiteral("\r\n")));
}

void TQVRNamedObject::SaveToSettings(TQVRSettingsList *Settings) const
{
    Settings->SetValue(QStringLiteral("NAME"), GetName());
    Settings->SetValue(QStringLiteral("NAMETEMPLATE"), NameTemplate);
    Settings->SetValue(QStringLiteral("ID"), QString::number(ID));
    Settings->SetValue(QStringLiteral("TODO"), ToDo);
    Settings->SetValue(QStringLiteral("AOID"), QString::number(AOID));
    Settings->SetValue(QStringLiteral("POSNR"), QString::number(PosNR));
    Settings->SetValue(QStringLiteral("EXTRAPROPS"), ExtraProperties->SaveToXML(QStringLiteral("EXTRAPROPS")));
    Settings->SetValue(QStringLiteral("LINKS"), Links->SaveToXML(QStringLiteral("LINKS")));
    Settings->SetValue(QStringLiteral("USERDEFPROPS"),
                       UserDefinedProperties->SaveToXML(QStringLiteral("USERDEFPROPS")));
    Settings->SetValue(QStringLiteral("OBJLABELS"), Labels.join(QLatin1Char(',')));
}

bool TQVRNamedObject::LoadFromXML(const QString &Text)
{
    // Every element is looked for on the object's own level only, so that a value of a
    // nested child block never lands in this object.
    const TQVROwnXMLElements Own(Text);
    int Pos = 0;
    SetName(Own.ReadValue(QStringLiteral("NAME"), Pos, QString()));
    if (UseNameTemplate)
        Pos = 0;
    NameTemplate = Own.ReadValue(QStringLiteral("NAMETEMPLATE"), Pos, QString());
    StoredNameChanged();

    Pos = 0;
    qint32 Number = 1;
    if (!TryStrToInt(Own.ReadElement(QStringLiteral("ID"), Pos, QStringLiteral("1")), Number))
        Number = 1;
    LoadedID = Number;
    SetID(Number);

    Pos = 0;
    ToDo = Own.ReadValue(QStringLiteral("TODO"), Pos, QString());

    Pos = 0;
    if (!TryStrToInt(Own.ReadElement(QStringLiteral("AOID"), Pos, QStringLiteral("-1")), Number))
        Number = -1;
    AOID = Number;

    Pos = 0;
    PosNR = StrToInt(Own.ReadValue(QStringLiteral("POSNR"), Pos, QStringLiteral("0")));

    Pos = 0;
    ExtraProperties->LoadFromXML(Own.ReadElement(QStringLiteral("EXTRAPROPS"), Pos, QString()));
    Pos = 0;
    Links->LoadFromXML(Own.ReadElement(QStringLiteral("LINKS"), Pos, QString()));
    Pos = 0;
    UserDefinedProperties->LoadFromXML(Own.ReadElement(QStringLiteral("USERDEFPROPS"), Pos, QString()));

    Pos = 0;
    const QString LabelText = Own.ReadValue(QStringLiteral("OBJLABELS"), Pos, QString());
    Labels = LabelText.isEmpty() ? QStringList() : SplitLines(LabelText);
    return true;
}

bool TQVRNamedObject::GetConnectedIDs(qint32 &, qint32 &) const
{
    return false;
}

TQVRObject *TQVRNamedObject::GetRootOwner() const
{
    TQVRObject *O = Owner;
    while (auto *N = dynamic_cast<TQVRNamedObject *>(O))
        O = N->Owner;
    return O;
}

TQVRNamedObject *CreateNamedObject(TQVRNamedObjectClass Class, TQVRObject *Owner)
{
    TQVRObject *O = Class && Class->Construct ? Class->Construct(Owner) : nullptr;
    auto *N = dynamic_cast<TQVRNamedObject *>(O);
    if (!N) {
        delete O;
        throw EQVRException(QStringLiteral("Cannot create an object of class %1.")
                                .arg(Class ? QString::fromLatin1(Class->ClassName) : QStringLiteral("nil")));
    }
    return N;
}

bool ContainsAnyChar(const QString &Text, const QString &Chars)
{
    for (const QChar C : Chars)
        if (Text.contains(C))
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// TQVRNamedObjectsList

QVR_CLASS_IMPL(TQVRNamedObjectsList, TQVRObject)

// ---------------------------------------------------------------------------------------------
// Name index of the lists

namespace {

// Every write of a stored name or template, in order, so that a list's name index can re-key
// just the objects renamed since it last looked. Objects of one model may be handled by more
// than one thread in turn, hence one log behind a lock. Its numbering goes on when old entries
// are dropped; an index that fell behind the dropped part rebuilds.
class TRenameLog
{
public:
    void Append(const TQVRNamedObject *Object)
    {
        const std::lock_guard<std::mutex> Lock(FMutex);
        if (FEntries.size() >= MaxEntries) {
            FFirst += FEntries.size();
            FEntries.clear();
        }
        FEntries.push_back(Object);
    }

    // The objects logged from sequence number From on, and the number after the last one;
    // false when entries from From on were dropped.
    bool Since(quint64 From, std::vector<const TQVRNamedObject *> &Objects, quint64 &End, size_t Limit)
    {
        const std::lock_guard<std::mutex> Lock(FMutex);
        End = FFirst + FEntries.size();
        if (From < FFirst || End - From > Limit)
            return false;
        Objects.assign(FEntries.begin() + qsizetype(From - FFirst), FEntries.end());
        return true;
    }

    quint64 End()
    {
        const std::lock_guard<std::mutex> Lock(FMutex);
        return FFirst + FEntries.size();
    }

private:
    static constexpr size_t MaxEntries = 1 << 16;
    std::mutex FMutex;
    std::vector<const TQVRNamedObject *> FEntries;
    quint64 FFirst = 0;
};

TRenameLog &RenameLog()
{
    static TRenameLog Log;
    return Log;
}

// Below this many items a scan is as quick as an index and needs no memory.
constexpr int NameIndexThreshold = 32;

// Names compare without regard to ASCII case; the quote characters go too, so that one key
// serves the plain and the qualified look-ups.
QString NameKey(const QString &Text)
{
    return UpperCase(RemoveQuoteChars(Text));
}

} // namespace

void TQVRNamedObject::StoredNameChanged() const
{
    RenameLog().Append(this);
}

// An object is filed by the text its name is made of: a plain name, or a template without
// placeholders, under the whole text; a template with placeholders under its text before the
// first placeholder (an expansion never changes that beginning), with the text after the last
// one kept to sift the candidates; an object whose name depends on more is always a candidate.
class TQVRNamedObjectsList::TNameIndex
{
public:
    explicit TNameIndex(const QList<TQVRNamedObject *> &Items)
    {
        for (TQVRNamedObject *O : Items)
            Add(O);
        FLogEnd = RenameLog().End();
    }

    void Add(TQVRNamedObject *Object) { File(Object, FNextOrdinal++); }

    void Remove(const TQVRNamedObject *Object)
    {
        const auto Found = FEntries.constFind(Object);
        if (Found == FEntries.constEnd())
            return;
        const TEntry E = *Found;
        FEntries.erase(Found);
        QList<TQVRNamedObject *> &Bucket = BucketOf(E);
        Bucket.removeOne(const_cast<TQVRNamedObject *>(Object));
        if (Bucket.isEmpty() && E.Kind != kVolatile)
            (E.Kind == kWhole ? FWhole : FBeginning).remove(E.Key);
    }

    // Takes in the renames logged since the last look; false when the index must be rebuilt.
    bool CatchUp(int ItemCount)
    {
        std::vector<const TQVRNamedObject *> Renamed;
        quint64 End = 0;
        if (!RenameLog().Since(FLogEnd, Renamed, End, size_t(std::max(ItemCount, NameIndexThreshold))))
            return false;
        for (const TQVRNamedObject *O : Renamed) {
            // The pointer may be stale; it is only used to find an item that this list holds.
            const auto Found = FEntries.constFind(O);
            if (Found == FEntries.constEnd())
                continue;
            const qint64 Ordinal = Found->Ordinal;
            Remove(O);
            File(const_cast<TQVRNamedObject *>(O), Ordinal);
        }
        FLogEnd = End;
        return true;
    }

    void Candidates(const QString &Key, QList<QPair<qint64, TQVRNamedObject *>> &Target) const
    {
        for (TQVRNamedObject *O : FWhole.value(Key))
            Target.append({FEntries.value(O).Ordinal, O});
        for (int Length = 0; Length <= std::min(int(Key.size()), FLongestBeginning); ++Length) {
            const auto Found = FBeginning.constFind(Key.left(Length));
            if (Found == FBeginning.constEnd())
                continue;
            for (TQVRNamedObject *O : *Found) {
                const TEntry &E = FEntries[O];
                if (Key.size() >= E.Key.size() + E.End.size() && Key.endsWith(E.End))
                    Target.append({E.Ordinal, O});
            }
        }
    }

    void AddVolatile(QList<QPair<qint64, TQVRNamedObject *>> &Target) const
    {
        for (TQVRNamedObject *O : FVolatile)
            Target.append({FEntries.value(O).Ordinal, O});
    }

private:
    enum TKind : quint8 { kWhole, kBeginning, kVolatile };
    struct TEntry
    {
        qint64 Ordinal = 0;
        TKind Kind = kVolatile;
        QString Key;
        QString End;
    };

    QList<TQVRNamedObject *> &BucketOf(const TEntry &E)
    {
        if (E.Kind == kVolatile)
            return FVolatile;
        return (E.Kind == kWhole ? FWhole : FBeginning)[E.Key];
    }

    void File(TQVRNamedObject *Object, qint64 Ordinal)
    {
        TEntry E;
        E.Ordinal = Ordinal;
        if (!Object->NameFollowsStoredText()) {
            E.Kind = kVolatile;
        } else if (!Object->UseNameTemplate) {
            E.Kind = kWhole;
            E.Key = NameKey(Object->Name);
        } else if (const qsizetype First = Object->NameTemplate.indexOf(QLatin1Char('%')); First < 0) {
            E.Kind = kWhole;
            E.Key = NameKey(Object->NameTemplate);
        } else {
            E.Kind = kBeginning;
            E.Key = NameKey(Object->NameTemplate.left(First));
            E.End = NameKey(Object->NameTemplate.mid(Object->NameTemplate.lastIndexOf(QLatin1Char('%')) + 1));
            FLongestBeginning = std::max(FLongestBeginning, int(E.Key.size()));
        }
        FEntries.insert(Object, E);
        // Buckets stay in list order; items mostly arrive at the end.
        QList<TQVRNamedObject *> &Bucket = BucketOf(E);
        qsizetype At = Bucket.size();
        while (At > 0 && FEntries.value(Bucket.at(At - 1)).Ordinal > Ordinal)
            --At;
        Bucket.insert(At, Object);
    }

    QHash<const TQVRNamedObject *, TEntry> FEntries;
    QHash<QString, QList<TQVRNamedObject *>> FWhole;
    QHash<QString, QList<TQVRNamedObject *>> FBeginning;
    QList<TQVRNamedObject *> FVolatile;
    int FLongestBeginning = 0;
    qint64 FNextOrdinal = 0;
    quint64 FLogEnd = 0;
};

QList<TQVRNamedObject *> TQVRNamedObjectsList::NameCandidates(const QString &Name, bool Qualified) const
{
    if (FItems.size() < NameIndexThreshold)
        return FItems;
    if (!FNames || !FNames->CatchUp(int(FItems.size())))
        FNames = std::make_unique<TNameIndex>(FItems);
    const QString Key = NameKey(Name);
    QList<QPair<qint64, TQVRNamedObject *>> Found;
    FNames->Candidates(Key, Found);
    if (Qualified)
        for (qsizetype Point = Key.indexOf(QLatin1Char('.')); Point >= 0; Point = Key.indexOf(QLatin1Char('.'), Point + 1))
            FNames->Candidates(Key.mid(Point + 1), Found);
    FNames->AddVolatile(Found);
    std::sort(Found.begin(), Found.end());
    QList<TQVRNamedObject *> Result;
    Result.reserve(Found.size());
    for (qsizetype I = 0; I < Found.size(); ++I)
        if (I == 0 || Found.at(I).second != Found.at(I - 1).second)
            Result.append(Found.at(I).second);
    return Result;
}

TQVRNamedObjectsList::TQVRNamedObjectsList() = default;

TQVRNamedObjectsList::~TQVRNamedObjectsList() = default;

int TQVRNamedObjectsList::Add(TQVRNamedObject *Item)
{
    FItems.append(Item);
    if (FNames)
        FNames->Add(Item);
    return int(FItems.size()) - 1;
}

void TQVRNamedObjectsList::Insert(int Index, TQVRNamedObject *Item)
{
    StructureChanged();
    FNames.reset();
    FItems.insert(Index, Item);
}

int TQVRNamedObjectsList::Remove(TQVRNamedObject *Item)
{
    StructureChanged();
    const int Index = IndexOf(Item);
    if (Index >= 0) {
        FItems.removeAt(Index);
        if (FNames)
            FNames->Remove(Item);
    }
    return Index;
}

void TQVRNamedObjectsList::Delete(int Index)
{
    StructureChanged();
    if (FNames)
        FNames->Remove(FItems.at(Index));
    FItems.removeAt(Index);
}

int TQVRNamedObjectsList::IndexOf(const TQVRNamedObject *Item) const
{
    return int(FItems.indexOf(const_cast<TQVRNamedObject *>(Item)));
}

void TQVRNamedObjectsList::Move(int CurIndex, int NewIndex)
{
    StructureChanged();
    FNames.reset();
    FItems.move(CurIndex, NewIndex);
}

void TQVRNamedObjectsList::Exchange(int Index1, int Index2)
{
    StructureChanged();
    FNames.reset();
    FItems.swapItemsAt(Index1, Index2);
}

void TQVRNamedObjectsList::Clear()
{
    StructureChanged();
    FNames.reset();
    FItems.clear();
}

void TQVRNamedObjectsList::ConnectionEndsChanged(TQVRNamedObject *)
{
    StructureChanged();
}

void TQVRNamedObjectsList::ObjectDeleted(TQVRNamedObject *Item)
{
    if (OnObjectDeleted)
        OnObjectDeleted(Item);
}

void TQVRNamedObjectsList::DeleteObject(TQVRNamedObject *Item)
{
    Item->Deleting = true;

    const auto Collect = [this](const std::function<bool(TQVRNamedObject *)> &Wanted) {
        QList<TQVRNamedObject *> Found;
        for (TQVRNamedObject *O : FItems)
            if (Wanted(O))
                Found.append(O);
        return Found;
    };
    const auto DeleteAll = [this, &Collect](const std::function<bool(TQVRNamedObject *)> &Wanted) {
        for (QList<TQVRNamedObject *> Found = Collect(Wanted); !Found.isEmpty(); Found = Collect(Wanted))
            DeleteObject(Found.first());
    };
    const auto IsConnectionOf = [](TQVRNamedObject *O, qint32 ObjectID, bool AsParent, bool AsChild) {
        qint32 ParentID = -1;
        qint32 ChildID = -1;
        if (!O->GetConnectedIDs(ParentID, ChildID))
            return false;
        return (AsParent && ParentID == ObjectID) || (AsChild && ChildID == ObjectID);
    };
    const auto HasConnection = [this, &IsConnectionOf](qint32 ObjectID, bool AsParent, bool AsChild) {
        for (TQVRNamedObject *O : FItems)
            if (IsConnectionOf(O, ObjectID, AsParent, AsChild))
                return true;
        return false;
    };

    const qint32 ItemID = Item->ID;
    // A connection that is already being deleted further up is left to that deletion; taking
    // it again would free it twice (two connections that name each other as their ends).
    DeleteAll([&](TQVRNamedObject *O) { return O != Item && !O->Deleting && IsConnectionOf(O, ItemID, true, true); });

    Remove(Item);
    ObjectDeleted(Item);

    DeleteAll([&](TQVRNamedObject *O) { return O != Item && !O->Deleting && O->AOID == ItemID; });
    DeleteAll([&](TQVRNamedObject *O) {
        return !O->Deleting && O->DeleteWhenNotParent && !HasConnection(O->ID, true, false);
    });
    DeleteAll([&](TQVRNamedObject *O) {
        return !O->Deleting && O->DeleteWhenNotChild && !HasConnection(O->ID, false, true);
    });

    delete Item;
}

bool TQVRNamedObjectsList::IsNameUnique(const QString &Name, const TQVRNamedObject *Exclude) const
{
    for (const TQVRNamedObject *O : NameCandidates(Name, false))
        if (O != Exclude && SameText(O->GetName(), Name))
            return false;
    return true;
}

void TQVRNamedObjectsList::ApplyCaseMode(TCaseMode Mode)
{
    if (Mode == cmMixedCase)
        return;
    for (TQVRNamedObject *O : FItems) {
        O->SetName(ConvertCase(Mode, O->GetName()));
        O->SetNameTemplate(ConvertCase(Mode, O->NameTemplate));
    }
}

qint32 TQVRNamedObjectsList::NextID()
{
    return ++LastID;
}

void TQVRNamedObjectsList::RecalcLastID()
{
    LastID = 1;
    for (const TQVRNamedObject *O : FItems)
        LastID = std::max(LastID, O->ID);
}

TQVRNamedObject *TQVRNamedObjectsList::FindByName(const QString &Name) const
{
    for (TQVRNamedObject *O : NameCandidates(Name, false))
        if (SameText(O->GetName(), Name))
            return O;
    return nullptr;
}

bool TQVRNamedObjectsList::HasName(const QString &Name) const
{
    return FindByName(Name) != nullptr;
}

TQVRNamedObject *TQVRNamedObjectsList::FindByNameOfClass(TQVRNamedObjectClass Class, const QString &Name) const
{
    for (TQVRNamedObject *O : NameCandidates(Name, false))
        if (O->InheritsFrom(Class) && SameText(O->GetName(), Name))
            return O;
    return nullptr;
}

TQVRNamedObject *TQVRNamedObjectsList::FindByID(qint32 WantedID) const
{
    // Models keep their objects in ascending ID order; the scan catches the lists that don't.
    int Low = 0;
    int High = int(FItems.size()) - 1;
    while (Low <= High) {
        const int Mid = (Low + High) / 2;
        const qint32 MidID = FItems.at(Mid)->ID;
        if (MidID == WantedID)
            return FItems.at(Mid);
        if (MidID <= WantedID)
            Low = Mid + 1;
        else
            High = Mid - 1;
    }
    for (TQVRNamedObject *O : FItems)
        if (O->ID == WantedID)
            return O;
    return nullptr;
}

bool TQVRNamedObjectsList::HasID(qint32 ID) const
{
    for (const TQVRNamedObject *O : FItems)
        if (O->ID == ID)
            return true;
    return false;
}

TQVRNamedObject *TQVRNamedObjectsList::FindFirstOfClass(TQVRNamedObjectClass Class) const
{
    return FindNextOfClass(0, Class);
}

TQVRNamedObject *TQVRNamedObjectsList::FindNextOfClass(int Index, TQVRNamedObjectClass Class) const
{
    for (int I = std::max(Index, 0); I < FItems.size(); ++I)
        if (FItems.at(I)->InheritsFrom(Class))
            return FItems.at(I);
    return nullptr;
}

void TQVRNamedObjectsList::GetNames(QStringList &Strings) const
{
    for (const TQVRNamedObject *O : FItems)
        Strings.append(O->GetName());
}

QString TQVRNamedObjectsList::GetXML(TQVRNamedObjectClass Class, const QString &Tag) const
{
    QString Content;
    for (const TQVRNamedObject *O : FItems)
        if (O->InheritsFrom(Class))
            Content += O->GetXML(QString());
    return MakeXMLBlock(Tag, Content);
}

QString TQVRNamedObjectsList::MakeUniqueName(const QString &Base, bool FromOne, const TQVRNamedObject *Exclude) const
{
    qint64 Counter = FromOne ? 1 : 0;
    QString Candidate = FromOne ? Base + QLatin1Char('1') : Base;
    while (!IsNameUnique(Candidate, Exclude)) {
        ++Counter;
        Candidate = Base + QString::number(Counter);
    }
    return Candidate;
}

QString TQVRNamedObjectsList::GetUniqueName(const QString &Base, int MaxLength, bool FromOne,
                                            const TQVRNamedObject *Exclude) const
{
    QString Result = MakeUniqueName(Base, FromOne, Exclude);
    if (MaxLength <= 0)
        return Result;
    for (int Cut = 1; Result.size() > MaxLength; ++Cut) {
        // Once the whole base is gone, only the counter is left, and a counter that alone
        // exceeds the limit can never be made to fit.
        if (Cut > Base.size())
            throw EQVRException(QStringLiteral("Unable to find a unique name for \"%1\" of at most %2 characters.")
                                    .arg(Base)
                                    .arg(MaxLength));
        Result = MakeUniqueName(Base.left(Base.size() - Cut), FromOne, Exclude);
    }
    return Result;
}

void TQVRNamedObjectsList::SortByPosNR()
{
    StructureChanged();
    FNames.reset();
    for (int I = 0; I < FItems.size(); ++I) {
        int Min = I;
        for (int J = I + 1; J < FItems.size(); ++J)
            if (FItems.at(J)->PosNR < FItems.at(Min)->PosNR)
                Min = J;
        if (Min != I)
            FItems.swapItemsAt(I, Min);
    }
}

void TQVRNamedObjectsList::SortByName()
{
    StructureChanged();
    FNames.reset();
    for (int I = 0; I < FItems.size(); ++I) {
        int Min = I;
        for (int J = I + 1; J < FItems.size(); ++J)
            if (CompareText(FItems.at(J)->GetName(), FItems.at(Min)->GetName()) <= 0)
                Min = J;
        if (Min != I)
            FItems.swapItemsAt(I, Min);
    }
}

void TQVRNamedObjectsList::FreeAll()
{
    StructureChanged();
    FNames.reset();
    while (!FItems.isEmpty())
        delete FItems.takeLast();
}
