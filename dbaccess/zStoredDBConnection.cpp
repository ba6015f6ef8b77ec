#include "zStoredDBConnection.h"

#include "zAsciiCase.h"
#include "zDBConnection.h"
#include "zDatabaseSettings.h"
#include "zFileUtils.h"
#include "zIniFile.h"
#include "zQVRException.h"
#include "zSecretStore.h"
#include "zSettingsList.h"
#include "zStringUtils.h"
#include "zXMLUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QScopeGuard>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>

namespace {

const QString ConnectionTag = QStringLiteral("DBCONNECTION");
const QString ConnectionsTag = QStringLiteral("DBCONNECTIONS");
const QString ParamsTag = QStringLiteral("DBPARAMS");
const QString IDTag = QStringLiteral("ID");
const QString PasswordParam = ParamPassword;
// How long a save waits for another run's save of the same file.
constexpr int SaveLockWaitSeconds = 10;

std::function<void(const QString &)> &FileHook()
{
    static std::function<void(const QString &)> Hook;
    return Hook;
}

void AtFileStep(const QString &Step)
{
    if (FileHook())
        FileHook()(Step);
}

bool IsPasswordKey(const QString &Name)
{
    return SameText(Name, PasswordParam);
}

// The names the named object answers itself; a parameter never shadows them.
bool IsNamedObjectProperty(const QString &Name)
{
    static const QStringList Names{QStringLiteral("NameTemplate"), QStringLiteral("PosNR"), QStringLiteral("ID"),
                                   QStringLiteral("ToDo"),         QStringLiteral("Labels"), QStringLiteral("Marked"),
                                   QStringLiteral("Selected")};
    return IndexOfText(Names, Name) >= 0 || Name.startsWith(ExtraPropertyPrefix)
           || Name.startsWith(UserDefinedPropertyPrefix);
}

// Raises when the folder of the file cannot be made.
void MakeFolderOf(const QString &Path)
{
    const QString Folder = QFileInfo(Path).absolutePath();
    if (!QDir().mkpath(Folder))
        throw EQVRException(QStringLiteral("Cannot create folder \"%1\".").arg(QDir::toNativeSeparators(Folder)));
}

void ReadDefinitionParams(const QString &DBID, TQVRSettingsList &Params)
{
    TQVRDatabaseSettings Definition;
    Definition.DBMSID = DBID;
    Definition.Load();
    Params.Assign(*Definition.REDBParams);
}

} // namespace

QVR_CLASS_IMPL(TQVRStoredDBConnection, TQVRNamedObject)
QVR_CLASS_IMPL(TQVRDBConnectionsList, TQVRNamedObjectsList)

TQVRStoredDBConnection::TQVRStoredDBConnection(TQVRObject *Owner)
    : TQVRNamedObject(Owner), Params(std::make_unique<TQVRSettingsList>())
{
}

TQVRStoredDBConnection::~TQVRStoredDBConnection() = default;

TQVRDBConnectionsList *TQVRStoredDBConnection::ConnectionsList() const
{
    return dynamic_cast<TQVRDBConnectionsList *>(Owner);
}

void TQVRStoredDBConnection::SetDBID(const QString &Value)
{
    if (Value == DBID)
        return;
    // The definition is read before anything changes, so that a missing file leaves the
    // connection as it was.
    TQVRSettingsList Defaults;
    if (!Value.isEmpty()) {
        if (const TQVRDBConnectionsList *List = ConnectionsList())
            List->DefinitionParams(Value, Defaults);
        else
            ReadDefinitionParams(Value, Defaults);
    }
    DBID = Value;
    Params->Clear();
    Params->Assign(Defaults);
}

QString TQVRStoredDBConnection::GetPropertyValue(const QString &PropName) const
{
    if (SameText(PropName, QStringLiteral("ObjectName")))
        return GetName();
    if (SameText(PropName, QStringLiteral("Location"))) {
        for (const QString &Key : {ParamServerName, ParamHost, ParamDatabaseFile, ParamDatabaseDirectory}) {
            const QString Value = Params->GetValue(Key);
            if (!Value.isEmpty())
                return Value;
        }
        return QString();
    }
    if (SameText(PropName, QStringLiteral("DatabaseType"))) {
        if (DBID.isEmpty())
            return QString();
        TTargetDatabaseRec Rec;
        if (const TQVRDBConnectionsList *List = ConnectionsList())
            List->TargetDatabases.FindByID(DBID, Rec);
        else
            TTargetDatabases().FindByID(DBID, Rec);
        return Rec.Name;
    }
    if (SameText(PropName, QStringLiteral("DBCONNECTSTATUS")))
        return ConnectStatus;
    if (SameText(PropName, QStringLiteral("USENTLOGIN")))
        return BoolToYesNo(IsOneOrYes(Params->GetValue(QStringLiteral("USENTLOGIN"))));
    if (Params->IndexOf(PropName) < 0 && IsNamedObjectProperty(PropName))
        return TQVRNamedObject::GetPropertyValue(PropName);
    return Params->GetValue(PropName);
}

void TQVRStoredDBConnection::SetPropertyValue(const QString &PropName, const QString &Value)
{
    if (SameText(PropName, QStringLiteral("DatabaseType"))) {
        if (Value.isEmpty()) {
            SetDBID(QString());
            return;
        }
        TTargetDatabaseRec Rec;
        if (const TQVRDBConnectionsList *List = ConnectionsList())
            List->TargetDatabases.FindByName(Value, Rec);
        else
            TTargetDatabases().FindByName(Value, Rec);
        SetDBID(Rec.ID);
        return;
    }
    if (SameText(PropName, QStringLiteral("USENTLOGIN"))) {
        Params->SetValue(QStringLiteral("USENTLOGIN"), IsYes(Value) ? QStringLiteral("1") : QStringLiteral("0"));
        return;
    }
    if (Params->IndexOf(PropName) >= 0) {
        Params->SetValue(PropName, Value);
        return;
    }
    TQVRNamedObject::SetPropertyValue(PropName, Value);
}

TPropertyAccess TQVRStoredDBConnection::GetPropertyAccess(const QString &PropName) const
{
    if (SameText(PropName, QStringLiteral("ObjectName")) || SameText(PropName, QStringLiteral("DatabaseType")))
        return paEditable;
    if (Params->IndexOf(PropName) >= 0)
        return paEditable;
    return paNotAvailable;
}

QString TQVRStoredDBConnection::GetXML(const QString &) const
{
    QString Content;
    WriteXMLContent(Content);
    return MakeXMLBlock(ConnectionTag, Content);
}

void TQVRStoredDBConnection::WriteXMLContent(QString &Text) const
{
    TQVRNamedObject::WriteXMLContent(Text);
    Text += MakeXMLElement(ParamDBID, DBID);
    QString ParamsText;
    for (int i = 0; i < Params->Count(); ++i) {
        const QString Name = Params->GetName(i);
        // The password is filed in the secret store, not in the file; only one that an older
        // version left there stays while no store takes it.
        if (IsPasswordKey(Name) && !(FPasswordInFile && !Params->Values().at(i).isEmpty()))
            continue;
        ParamsText += MakeXMLElement(UpperCase(Name), Params->Values().at(i));
    }
    Text += MakeXMLBlock(ParamsTag, ParamsText);
}

bool TQVRStoredDBConnection::LoadFromXML(const QString &Text)
{
    TQVRNamedObject::LoadFromXML(Text);
    const TQVROwnXMLElements Own(Text);
    int Pos = 0;
    SetDBID(Own.ReadValue(ParamDBID, Pos, QString()));
    Pos = 0;
    Params->LoadFromXML(Own.ReadElement(ParamsTag, Pos, QString()));
    return true;
}

QString TQVRStoredDBConnection::PasswordSecretKey() const
{
    return PasswordSecretKey(ID);
}

QString TQVRStoredDBConnection::PasswordSecretKey(qint32 ID)
{
    return QStringLiteral("dbconnections/%1/password").arg(ID);
}

TQVRDBConnectionsList::TQVRDBConnectionsList() : UserFileName(DefaultUserDBConnectionsFile())
{
}

TQVRDBConnectionsList::~TQVRDBConnectionsList()
{
    FreeAll();
}

void TQVRDBConnectionsList::SaveToText(QString &Text) const
{
    QString Content;
    for (const TQVRNamedObject *Item : *this)
        if (Item->InheritsFrom(&TQVRStoredDBConnection::ClassInfo))
            Content += Item->GetXML(ConnectionTag);
    Text += MakeXMLBlock(ConnectionsTag, Content);
}

void TQVRDBConnectionsList::DefinitionParams(const QString &DBID, TQVRSettingsList &Params) const
{
    if (!FDefinitions) {
        ReadDefinitionParams(DBID, Params);
        return;
    }
    auto Found = FDefinitions->constFind(DBID);
    if (Found == FDefinitions->cend()) {
        TDefinitionParams Read;
        try {
            auto ReadParams = std::make_shared<TQVRSettingsList>();
            ReadDefinitionParams(DBID, *ReadParams);
            Read.Params = std::move(ReadParams);
        } catch (const EQVRException &E) {
            Read.Error = E.Message();
        }
        Found = FDefinitions->insert(DBID, Read);
    }
    if (!Found->Params)
        throw EQVRException(Found->Error);
    Params.Assign(*Found->Params);
}

namespace {

// A tag of the list or of one of its blocks, found where it stands outside comments.
struct TListMark
{
    enum TKind { BlockOpening, BlockClosing, ListOpening, ListClosing };
    TKind Kind;
    qsizetype Start = 0;
    qsizetype End = 0; // behind its ">"; for a block's opening tag, behind its name
};

// The tags of the list and its blocks, in order, and the end of the last character that is
// neither a blank nor in a comment. A closing tag may have blanks before its ">"; a name
// followed by anything else is another name.
QList<TListMark> ListMarks(QStringView Text, qsizetype &LastSignificantEnd)
{
    QList<TListMark> marks;
    LastSignificantEnd = 0;
    const qsizetype n = Text.size();
    for (qsizetype i = 0; i < n;) {
        if (Text[i] != u'<') {
            if (Text[i].unicode() > u' ')
                LastSignificantEnd = i + 1;
            ++i;
            continue;
        }
        const QStringView rest = Text.sliced(i);
        // Nothing inside a comment or a CDATA section is a tag; an unclosed one runs to the end.
        if (rest.startsWith(u"<!--") || rest.startsWith(u"<![CDATA[")) {
            const bool comment = rest[2] == u'-';
            const qsizetype close = Text.indexOf(comment ? u"-->" : u"]]>", i + (comment ? 4 : 9));
            i = close < 0 ? n : close + 3;
            if (!comment)
                LastSignificantEnd = i;
            continue;
        }
        LastSignificantEnd = i + 1;
        const bool closing = rest.startsWith(u"</");
        const qsizetype nameAt = i + (closing ? 2 : 1);
        const bool list = n - nameAt >= ConnectionsTag.size()
                          && SameTextView(Text.sliced(nameAt, ConnectionsTag.size()), ConnectionsTag);
        const QString &name = list ? ConnectionsTag : ConnectionTag;
        const qsizetype after = nameAt + name.size();
        if (after > n || !SameTextView(Text.sliced(nameAt, name.size()), name)) {
            ++i;
            continue;
        }
        if (closing) {
            qsizetype end = after;
            while (end < n && Text[end].unicode() <= u' ')
                ++end;
            if (end < n && Text[end] == u'>') {
                marks.append({list ? TListMark::ListClosing : TListMark::BlockClosing, i, end + 1});
                i = LastSignificantEnd = end + 1;
                continue;
            }
        } else if (after < n && (Text[after] == u'>' || Text[after] == u'/' || Text[after].unicode() <= u' ')) {
            qsizetype end = after;
            if (list) {
                end = Text.indexOf(u'>', after);
                end = end < 0 ? -1 : end + 1;
            }
            if (end >= 0)
                marks.append({list ? TListMark::ListOpening : TListMark::BlockOpening, i, end});
        }
        ++i;
    }
    return marks;
}

// The first name that stands twice among the element's children, or the empty text.
QString DuplicateChild(const TTagTextElement &Element)
{
    QSet<QString> seen;
    for (const TTagTextElement &child : Element.Children) {
        const QString folded = UpperCase(child.Name);
        if (seen.contains(folded))
            return child.Name;
        seen.insert(folded);
    }
    return QString();
}

// The first line break at or behind From, -1 where none is.
qsizetype NextLineBreak(QStringView Text, qsizetype From)
{
    for (qsizetype I = From; I < Text.size(); ++I)
        if (Text[I] == u'\r' || Text[I] == u'\n')
            return I;
    return -1;
}

// The line break at At: CR LF, CR or LF.
QString LineBreakAt(QStringView Text, qsizetype At)
{
    return Text.sliced(At).startsWith(u"\r\n") ? QStringLiteral("\r\n") : Text.sliced(At, 1).toString();
}

// The blanks and tabs in front of At on its line, as far as they go back.
QStringView IndentOfLineAt(QStringView Text, qsizetype At)
{
    qsizetype Start = At;
    while (Start > 0 && (Text[Start - 1] == u' ' || Text[Start - 1] == u'\t'))
        --Start;
    return Text.sliced(Start, At - Start);
}

quint64 NextTextSerial()
{
    static std::atomic<quint64> Serial{0};
    return ++Serial;
}

} // namespace

bool TQVRDBConnectionsList::LoadFromText(const QString &Text)
{
    FLayout = TTextLayout();
    FLayout.Serial = NextTextSerial();
    // Every block of a system reads the same definition: each file is read once per text.
    FDefinitions = std::make_unique<QHash<QString, TDefinitionParams>>();
    const auto ForgetDefinitions = qScopeGuard([this] { FDefinitions.reset(); });
    qsizetype LastSignificantEnd = 0;
    const QList<TListMark> Marks = ListMarks(Text, LastSignificantEnd);
    for (qsizetype K = 0; K < Marks.size(); ++K) {
        if (Marks[K].Kind != TListMark::BlockOpening)
            continue;
        // An empty-element tag is a block of its own, and no block of this program's.
        const qsizetype TagEnd = Text.indexOf(u'>', Marks[K].End);
        if (TagEnd > 0 && Text[TagEnd - 1] == u'/') {
            KeepBlock(Text, Marks[K].Start, TagEnd + 1,
                      QStringLiteral("<%1> is an empty-element tag")
                          .arg(QStringView(Text).sliced(Marks[K].Start + 1, TagEnd - Marks[K].Start - 1).left(40)));
            while (K + 1 < Marks.size() && Marks[K + 1].Start <= TagEnd)
                ++K;
            continue;
        }
        qsizetype Next = K + 1;
        while (Next < Marks.size() && Marks[Next].Kind != TListMark::BlockOpening
               && Marks[Next].Kind != TListMark::BlockClosing)
            ++Next;
        // No closing tag: the text is cut off inside this block.
        if (Next == Marks.size()) {
            FLayout.CutOffAt = Marks[K].Start;
            break;
        }
        if (Marks[Next].Kind == TListMark::BlockOpening) {
            KeepBlock(Text, Marks[K].Start, Marks[Next].Start,
                      QStringLiteral("it ends without its closing tag before the next connection begins"));
            K = Next - 1;
            continue;
        }
        const QString Problem = LoadBlock(Text, Marks[K].Start, Marks[Next].End);
        if (!Problem.isEmpty())
            KeepBlock(Text, Marks[K].Start, Marks[Next].End, Problem);
        K = Next;
    }
    // A text cut off behind a whole block, or anywhere before the next one begins, has no block
    // it ends inside: it lacks the list's closing tag at its end. Only a text with nothing in it is
    // no list.
    const TListMark *ListEnd = nullptr;
    for (const TListMark &Mark : Marks)
        if (Mark.Kind == TListMark::ListClosing)
            ListEnd = &Mark;
    FLayout.EndMissing = !Text.isEmpty() && !(ListEnd && ListEnd->End == LastSignificantEnd);
    if (!CutOff() && ListEnd) {
        // New blocks go behind the last block of the list, or at its start when it has none.
        qsizetype After = -1;
        for (const TListMark &Mark : Marks)
            if (Mark.Kind == TListMark::ListOpening && Mark.End <= ListEnd->Start) {
                After = Mark.End;
                break;
            }
        qsizetype LastStart = -1;
        const auto Behind = [&](qsizetype Start, qsizetype End) {
            if (End <= ListEnd->Start && End > After) {
                After = End;
                LastStart = Start;
            }
        };
        for (const TLoadedBlock &Block : std::as_const(FLayout.Loaded))
            Behind(Block.Start, Block.End);
        for (const TKeptBlock &Block : std::as_const(FLayout.Kept))
            Behind(Block.Start, Block.End);
        FLayout.InsertAt = After >= 0 ? After : LeadingBreakStart(Text, ListEnd->Start);
        QStringView Lead;
        if (LastStart >= 0) {
            const qsizetype LeadStart = LeadingBreakStart(Text, LastStart);
            Lead = QStringView(Text).sliced(LeadStart, LastStart - LeadStart);
        }
        FLayout.InsertLead = Lead.contains(u'\n') || Lead.contains(u'\r') ? Lead.toString() : QString();
        // Without a block to follow, a new one begins on a line of its own, with the line break
        // the file uses.
        if (FLayout.InsertLead.isEmpty()) {
            const qsizetype Break = NextLineBreak(Text, 0);
            FLayout.InsertLead = Break < 0 ? QStringLiteral("\r\n") : LineBreakAt(Text, Break);
        }
        // The lines inside the last block are indented beyond its own line by what its first
        // line inside is.
        if (LastStart >= 0) {
            const QStringView BlockIndent = IndentOfLineAt(FLayout.InsertLead, FLayout.InsertLead.size());
            const qsizetype Break = NextLineBreak(Text, LastStart);
            if (Break >= 0) {
                const qsizetype Line = Break + LineBreakAt(Text, Break).size();
                qsizetype End = Line;
                while (End < Text.size() && (Text[End] == u' ' || Text[End] == u'\t'))
                    ++End;
                const QStringView Inner = QStringView(Text).sliced(Line, End - Line);
                if (Inner.startsWith(BlockIndent))
                    FLayout.IndentStep = Inner.sliced(BlockIndent.size()).toString();
            }
        }
    }
    GiveDuplicateIDsNewOnes();
    // A new ID is no change of the user's.
    for (TLoadedBlock &Block : FLayout.Loaded) {
        Block.ListID = Block.Connection->ID;
        if (Block.Connection->ID != Block.FileID)
            Block.Plain = Block.Connection->GetXML(ConnectionTag);
    }
    RecalcLastID();
    // A new connection never takes the ID of a block kept: its password would be that block's.
    for (const TKeptBlock &Block : std::as_const(FLayout.Kept))
        LastID = std::max(LastID, Block.ID);
    return true;
}

QString TQVRDBConnectionsList::LoadBlock(const QString &Text, qsizetype Start, qsizetype End)
{
    TTagTextElement Whole;
    QString Problem = ParseTagText(Text, Start, End, Whole);
    if (!Problem.isEmpty())
        return Problem;
    // The text runs from the block's opening tag to its closing tag.
    if (Whole.Children.size() != 1)
        return QStringLiteral("its tags do not enclose it");
    const TTagTextElement &Block = Whole.Children.front();
    if (!SameTextView(Block.Name, ConnectionTag))
        return QStringLiteral("its tag <%1> is not the tag of a connection").arg(Block.Name.left(40));
    // Values are one level below the connection's own elements (the parameters, the extra
    // properties), and each name stands once: the readers would take the first and drop the rest.
    QString Twice = DuplicateChild(Block);
    for (const TTagTextElement &Child : Block.Children) {
        for (const TTagTextElement &Value : Child.Children)
            if (!Value.Children.empty())
                return QStringLiteral("<%1> holds elements where a value belongs").arg(Value.Name.left(40));
        if (Twice.isEmpty())
            Twice = DuplicateChild(Child);
    }
    if (!Twice.isEmpty())
        return QStringLiteral("the element <%1> stands twice").arg(Twice.left(40));
    // The readers see the elements alone, without the comments between them.
    const QString Plain =
        u'<' + ConnectionTag + u'>' + PlainTagText(Text, Block) + QStringLiteral("</") + ConnectionTag + u'>';
    auto Connection = std::make_unique<TQVRStoredDBConnection>(this);
    try {
        Connection->LoadFromXML(Plain);
    } catch (const std::exception &E) {
        QString DBID;
        for (const TTagTextElement &Child : Block.Children)
            if (SameTextView(Child.Name, ParamDBID))
                DBID = TrimControlChars(UnescapeXML(PlainTagText(Text, Child)));
        if (!DBID.isEmpty()
            && (!IsBareFileName(DBID) || !QFileInfo(DefinitionsFolder() + DBID + QStringLiteral(".def")).isFile()))
            return QStringLiteral("its database type \"%1\" is not known to this version").arg(DBID.left(40));
        const auto *Own = dynamic_cast<const EQVRException *>(&E);
        return Own ? Own->Message() : QString::fromUtf8(E.what());
    }
    TLoadedBlock Loaded;
    Loaded.Connection = Connection.get();
    Loaded.Start = Start;
    Loaded.End = End;
    Loaded.FileID = Connection->ID;
    Loaded.Plain = Connection->GetXML(ConnectionTag);
    Loaded.Name = Connection->GetName();
    Connection->FLoadedPassword = Connection->Params->GetValue(PasswordParam);
    Connection->FPasswordInFile = true;
    Loaded.Baseline = Connection->GetXML(ConnectionTag);
    Connection->FPasswordInFile = false;
    // Text where the connection writes elements was read as nothing, and elements where it writes
    // a value as that value's text: neither is what the block meant.
    TTagTextElement Written;
    Problem = ParseTagText(Loaded.Baseline, 0, Loaded.Baseline.size(), Written);
    if (Problem.isEmpty() && Written.Children.size() == 1)
        Problem = TagTextShapeDiffers(Block, Written.Children.front());
    if (!Problem.isEmpty())
        return Problem;
    Connection->FTextSerial = FLayout.Serial;
    Connection->FTextBlock = int(FLayout.Loaded.size());
    FLayout.Loaded.append(Loaded);
    Add(Connection.release());
    return QString();
}

void TQVRDBConnectionsList::KeepBlock(const QString &Text, qsizetype Start, qsizetype End, const QString &Reason)
{
    TKeptBlock Kept;
    Kept.Start = Start;
    Kept.End = End;
    Kept.Reason = Reason;
    Kept.Line = int(QStringView(Text).first(Start).count(u'\n')) + 1;
    const QString Block = Text.mid(Start, End - Start);
    int Position = 1;
    Kept.Name = TrimControlChars(ReadXMLValue(QStringLiteral("NAME"), Position, Block));
    // What stands between name tags that are not a name's: no name to show.
    if (Kept.Name.contains(u'<') || Kept.Name.contains(u'\n') || Kept.Name.size() > 100)
        Kept.Name.clear();
    Position = 1;
    qint32 ID = -1;
    if (TryStrToInt(ReadXMLElement(IDTag, Position, Block).trimmed(), ID))
        Kept.ID = ID;
    FLayout.Kept.append(Kept);
}

// The first connection of an ID keeps it; a later one takes the next ID above every ID of the
// list and of the blocks kept, which count in the order of the text.
void TQVRDBConnectionsList::GiveDuplicateIDsNewOnes()
{
    qint32 Highest = 0;
    for (const TQVRNamedObject *Item : *this)
        Highest = std::max(Highest, Item->ID);
    for (const TKeptBlock &Block : std::as_const(FLayout.Kept))
        Highest = std::max(Highest, Block.ID);
    QSet<const TQVRNamedObject *> FromText;
    struct TInText
    {
        qsizetype Start;
        TQVRNamedObject *Item; // none for a block kept
        qint32 ID;
    };
    QList<TInText> InText;
    for (const TLoadedBlock &Block : std::as_const(FLayout.Loaded)) {
        FromText.insert(Block.Connection);
        InText.append({Block.Start, Block.Connection, 0});
    }
    for (const TKeptBlock &Block : std::as_const(FLayout.Kept))
        InText.append({Block.Start, nullptr, Block.ID});
    std::sort(InText.begin(), InText.end(), [](const TInText &A, const TInText &B) { return A.Start < B.Start; });
    // A block kept stays as it stands: a connection that shares its ID takes another, wherever it
    // stands, or both would name one password in the secret store.
    QSet<qint32> Seen;
    for (const TKeptBlock &Block : std::as_const(FLayout.Kept))
        if (Block.ID >= 0)
            Seen.insert(Block.ID);
    const auto Take = [&](TQVRNamedObject *Item) {
        if (Seen.contains(Item->ID))
            Item->SetID(++Highest);
        Seen.insert(Item->ID);
    };
    // Connections the list held before the text come first.
    for (TQVRNamedObject *Item : *this)
        if (!FromText.contains(Item))
            Take(Item);
    for (const TInText &In : std::as_const(InText))
        if (In.Item)
            Take(In.Item);
}

void TQVRDBConnectionsList::LoadFromFile()
{
    FreeAll();
    FReadFileName.clear();
    FLayout = TTextLayout();
    FNotices.clear();
    QString Path;
    if (!UserFileName.isEmpty() && QFileInfo(UserFileName).isFile())
        Path = UserFileName;
    else if (!FileName.isEmpty() && QFileInfo(FileName).isFile())
        Path = FileName;
    if (Path.isEmpty())
        return;
    const bool Own = Path == UserFileName;
    // The user's own file may hold passwords in clear, written by an older version.
    const auto Others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (Own && (QFile::permissions(Path) & Others))
        MakeFilePrivate(Path);
    // The pointers of the blocks read are for the reading only: the list may free its connections
    // from then on.
    const auto Unbind = qScopeGuard([this] {
        for (TLoadedBlock &Loaded : FLayout.Loaded)
            Loaded.Connection = nullptr;
    });
    QList<TQVRStoredDBConnection *> InClear = ReadFileBytes(Path, LoadFileBytes(Path));
    // The installed file is only read; its clear passwords go with the first save of the list to
    // the store, or, while none takes them, to the user's own file. The user's own file loses them
    // here, and a move of them cut short is finished here: both write the file as a save does,
    // under its lock, to the file as it is then, so that nothing another run saved is undone.
    const QString Backup = Path + QStringLiteral(".bak");
    if (Own && (!InClear.isEmpty() || QFileInfo(Backup).isFile())) {
        AtFileStep(QStringLiteral("read"));
        QLockFile Lock(Path + QStringLiteral(".lock"));
        if (TakeLockFile(Lock, SaveLockWaitSeconds)) {
            AtFileStep(QStringLiteral("move"));
            // Finishing a move may have put passwords into the store as well as changed the file.
            const bool Finished = QFileInfo(Backup).isFile();
            if (Finished)
                FinishInterruptedMove(Path);
            QByteArray Now = LoadFileBytes(Path);
            if (Finished || Now != FLayout.File->Bytes())
                InClear = ReadFileBytes(Path, std::move(Now));
            if (!InClear.isEmpty() && MovePasswordsOutOfFile(Path, InClear))
                FClearPasswords.clear();
        }
    }
    // What was read stays in the list; the caller learns what was not, what is not shown, and what
    // was done beside the file.
    QStringList Messages;
    if (CutOff())
        Messages << CutOffMessage(Path, FLayout.File->Text());
    if (!FLayout.Kept.isEmpty())
        Messages << KeptMessage(Path);
    Messages << FNotices;
    if (!Messages.isEmpty())
        throw EQVRException(Messages.join(QStringLiteral("\r\n\r\n")));
}

QList<TQVRStoredDBConnection *> TQVRDBConnectionsList::ReadFileBytes(const QString &Path, QByteArray Bytes)
{
    FreeAll();
    auto File = std::make_unique<TTagTextFile>(std::move(Bytes));
    FReadFileName = Path;
    LoadFromText(File->Text());
    FLayout.File = std::move(File);
    FClearPasswords.clear();
    FStorePasswords.clear();
    // Each ID belongs to one connection once the copies have IDs of their own.
    QHash<qint32, const TQVRStoredDBConnection *> ByID;
    for (const TLoadedBlock &Loaded : std::as_const(FLayout.Loaded))
        ByID.insert(Loaded.Connection->ID, Loaded.Connection);
    QList<TQVRStoredDBConnection *> InClear;
    QSet<const TQVRStoredDBConnection *> InClearSet;
    for (const TLoadedBlock &Loaded : std::as_const(FLayout.Loaded)) {
        TQVRStoredDBConnection *Connection = Loaded.Connection;
        if (Connection->Params->IndexOf(PasswordParam) < 0)
            continue;
        const QString Key = Connection->PasswordSecretKey();
        FSecretKeys.insert(Key);
        const QString Clear = Connection->Params->GetValue(PasswordParam);
        if (!Clear.isEmpty()) {
            InClear.append(Connection);
            InClearSet.insert(Connection);
            FClearPasswords.insert(Connection->ID, Clear);
            continue;
        }
        QString Secret;
        const bool InStore = SecretStore().ReadSecret(Key, Secret);
        if (InStore)
            FStorePasswords.insert(Connection->ID, Secret);
        else if (SecretStore().IsAvailable())
            FStorePasswords.insert(Connection->ID, QString());
        // A copied block shared its password with the block it was copied from, until now; the
        // store holds the shared one only while that block's password is not in the file itself.
        if (InStore
            || (Loaded.FileID != Connection->ID && !InClearSet.contains(ByID.value(Loaded.FileID))
                && SecretStore().ReadSecret(TQVRStoredDBConnection::PasswordSecretKey(Loaded.FileID), Secret)))
            Connection->Params->SetValue(PasswordParam, Secret);
        Connection->FLoadedPassword = Connection->Params->GetValue(PasswordParam);
    }
    return InClear;
}

namespace {

// A kept block as a message names it: by its name where it has one, and by its line.
QString KeptBlockCaption(const TQVRDBConnectionsList::TKeptBlock &Block)
{
    return Block.Name.isEmpty() ? QStringLiteral("the connection from line %1").arg(Block.Line)
                                : QStringLiteral("\"%1\" (from line %2 on)").arg(Block.Name).arg(Block.Line);
}

} // namespace

QString TQVRDBConnectionsList::KeptBlockNames() const
{
    QStringList Names;
    for (const TKeptBlock &Block : FLayout.Kept)
        Names << KeptBlockCaption(Block);
    return Names.join(QStringLiteral(", "));
}

QString TQVRDBConnectionsList::KeptMessage(const QString &Path) const
{
    QString Message = QStringLiteral("The file \"%1\" holds stored database connections that cannot be shown; they "
                                     "stay in the file as they are:")
                          .arg(QDir::toNativeSeparators(Path));
    for (const TKeptBlock &Block : FLayout.Kept) {
        QString Caption = KeptBlockCaption(Block);
        Caption[0] = Caption[0].toUpper();
        Message += QStringLiteral("\r\n") + Caption + QStringLiteral(": ") + Block.Reason;
        if (!Block.Reason.endsWith(u'.'))
            Message += u'.';
    }
    return Message;
}

QString TQVRDBConnectionsList::CutOffMessage(const QString &Path, const QString &Text) const
{
    const QString File = QDir::toNativeSeparators(Path);
    if (FLayout.CutOffAt < 0) {
        const QStringView Content = TrimControls(Text);
        const qsizetype End = Content.isEmpty() ? 0 : Content.constEnd() - QStringView(Text).constBegin();
        return QStringLiteral("The file \"%1\" is cut off: any stored database connection after line %2 was not read.")
            .arg(File)
            .arg(QStringView(Text).first(End).count(u'\n') + 1);
    }
    const int Line = int(QStringView(Text).first(FLayout.CutOffAt).count(u'\n')) + 1;
    int Position = 1;
    const QString Name = TrimControlChars(ReadXMLValue(QStringLiteral("NAME"), Position, Text.mid(FLayout.CutOffAt)));
    if (Name.isEmpty())
        return QStringLiteral("The file \"%1\" is cut off: the stored database connection from line %2 on was not "
                              "read.")
            .arg(File)
            .arg(Line);
    return QStringLiteral("The file \"%1\" is cut off: the stored database connection \"%2\" (from line %3 on) was "
                          "not read.")
        .arg(File, Name)
        .arg(Line);
}

// Older versions kept passwords in the user's file in clear. Once the secret store keeps every
// one of them, the file is written again without them: only a file read completely, and only
// by taking the passwords (and the IDs given anew) out of its text, so that nothing else of it
// changes, not even its character code. Otherwise the file stays as it is: without a keychain
// the clear password is the only copy there is. The original stays beside the file until the
// new one has been read back.
bool TQVRDBConnectionsList::MovePasswordsOutOfFile(const QString &Path,
                                                   const QList<TQVRStoredDBConnection *> &Connections)
{
    QByteArray NewBytes;
    if (!MovedBytes(NewBytes))
        return false;
    const QSet<const TQVRStoredDBConnection *> InClear(Connections.cbegin(), Connections.cend());
    // A copied block that takes its new ID into the file takes the password it shared along.
    QList<const TQVRStoredDBConnection *> ToKeep(Connections.cbegin(), Connections.cend());
    for (const TLoadedBlock &Loaded : std::as_const(FLayout.Loaded))
        if (Loaded.FileID != Loaded.Connection->ID && !InClear.contains(Loaded.Connection)
            && !Loaded.Connection->Params->GetValue(PasswordParam).isEmpty())
            ToKeep.append(Loaded.Connection);
    for (const TQVRStoredDBConnection *Connection : std::as_const(ToKeep)) {
        const QString Password = Connection->Params->GetValue(PasswordParam);
        QString Kept;
        if (!SecretStore().WriteSecret(Connection->PasswordSecretKey(), Password)
            || !SecretStore().ReadSecret(Connection->PasswordSecretKey(), Kept) || Kept != Password)
            return false;
        FStorePasswords.insert(Connection->ID, Password);
    }
    const QByteArray &Original = FLayout.File->Bytes();
    const QString Backup = Path + QStringLiteral(".bak");
    try {
        SaveFileBytes(Backup, Original, true);
        SaveFileBytes(Path, NewBytes, true);
    } catch (const std::exception &) {
        // The file is as it was; it loses its clear passwords with the next save.
        QFile::remove(Backup);
        return false;
    }
    QFile Written(Path);
    const bool ReadBack = Written.open(QIODevice::ReadOnly) && Written.readAll() == NewBytes;
    Written.close();
    if (!ReadBack) {
        try {
            SaveFileBytes(Path, Original, true);
        } catch (const std::exception &) {
            return false; // the copy beside it is all there is
        }
    }
    QFile::remove(Backup);
    if (ReadBack)
        TakeWrittenLayout(NewBytes);
    return ReadBack;
}

bool TQVRDBConnectionsList::MovedBytes(QByteArray &Bytes) const
{
    if (!AllBlocksLoaded() || !FLayout.File)
        return false;
    // The list as read, without the passwords in clear: its blocks lose those and take the IDs
    // given anew, and nothing else of the file changes.
    QList<TTagTextEdit> Edits;
    try {
        Edits = FileEdits();
    } catch (const EQVRException &) {
        return false;
    }
    if (!ReadsBackWithoutPasswords(FLayout.File->EditedText(Edits)))
        return false;
    Bytes = FLayout.File->EditedBytes(Edits);
    return true;
}

namespace {

// The element of Text as a block of the file: each child on a line of its own behind Break and
// the indent of its level; a value stays as it is written.
void AppendIndented(QString &Out, QStringView Text, const TTagTextElement &Element, const QString &Break,
                    const QString &Indent, const QString &Step)
{
    // A value stays as it is written, and so does an empty block but for its line break.
    if (Element.Children.empty()) {
        const QStringView Content = Text.sliced(Element.ContentStart, Element.ContentEnd - Element.ContentStart);
        if (Content != u"\r\n" || !SameTextView(Element.Name, ParamsTag)) {
            Out += Text.sliced(Element.Start, Element.End - Element.Start);
            return;
        }
    }
    Out += Text.sliced(Element.Start, Element.ContentStart - Element.Start);
    for (const TTagTextElement &Child : Element.Children) {
        Out += Break + Indent + Step;
        AppendIndented(Out, Text, Child, Break, Indent + Step, Step);
    }
    Out += Break + Indent;
    Out += Text.sliced(Element.ContentEnd, Element.End - Element.ContentEnd);
}

} // namespace

QString TQVRDBConnectionsList::NewBlockText(const TQVRStoredDBConnection &Connection) const
{
    const QString Xml = Connection.GetXML(ConnectionTag);
    const QStringView Lead = FLayout.InsertLead;
    const qsizetype BreakEnd = Lead.size() - IndentOfLineAt(Lead, Lead.size()).size();
    qsizetype BreakStart = BreakEnd;
    while (BreakStart > 0 && (Lead[BreakStart - 1] == u'\r' || Lead[BreakStart - 1] == u'\n'))
        --BreakStart;
    const QString Break = Lead.sliced(BreakStart, BreakEnd - BreakStart).toString();
    TTagTextElement Whole;
    if (Break.isEmpty() || !ParseTagText(Xml, 0, Xml.size(), Whole).isEmpty() || Whole.Children.size() != 1)
        return XMLBreaksTrimmed(Xml).toString();
    QString Out;
    AppendIndented(Out, Xml, Whole.Children.front(), Break, Lead.sliced(BreakEnd).toString(), FLayout.IndentStep);
    return Out;
}

void TQVRDBConnectionsList::FinishInterruptedMove(const QString &Path)
{
    const QString Backup = Path + QStringLiteral(".bak");
    const QByteArray Copy = LoadFileBytes(Backup);
    const QByteArray Now = LoadFileBytes(Path);
    // The move wrote the store first, then the copy, then the file: stopped before the file, it
    // left the file as it was, and the next move starts afresh.
    if (Now == Copy) {
        QFile::remove(Backup);
        return;
    }
    TQVRDBConnectionsList Before;
    auto CopyFile = std::make_unique<TTagTextFile>(Copy);
    Before.LoadFromText(CopyFile->Text());
    Before.FLayout.File = std::move(CopyFile);
    QList<const TQVRStoredDBConnection *> Clear;
    for (int I = 0; I < Before.Count(); ++I) {
        const auto *Connection = dynamic_cast<const TQVRStoredDBConnection *>(Before.Items(I));
        if (Connection && !Connection->Params->GetValue(PasswordParam).isEmpty())
            Clear.append(Connection);
    }
    // The file is still what the move made of the copy: the move ends once the store holds each
    // password it took out; while the store cannot take one, the copy becomes the file again, and
    // nothing of another run's is lost by that.
    QByteArray Moved;
    if (Before.MovedBytes(Moved) && Now == Moved) {
        bool Stored = true;
        for (const TQVRStoredDBConnection *Connection : std::as_const(Clear)) {
            QString Secret;
            Stored = Stored
                     && (SecretStore().ReadSecret(Connection->PasswordSecretKey(), Secret)
                         || SecretStore().WriteSecret(Connection->PasswordSecretKey(), Connection->Params->GetValue(PasswordParam)));
        }
        if (!Stored)
            SaveFileBytes(Path, Copy, true);
        QFile::remove(Backup);
        return;
    }
    // Another run has written the file since: it stands as that run left it. The copy's clear
    // passwords go to the store for the connections the file still holds without one of its own,
    // where the store has none; the copy goes once none of them is needed any more.
    TQVRDBConnectionsList After;
    After.LoadFromText(TTagTextFile(Now).Text());
    QStringList Stored;
    QStringList Needed;
    for (const TQVRStoredDBConnection *Connection : std::as_const(Clear)) {
        const auto *Still = dynamic_cast<const TQVRStoredDBConnection *>(After.FindByID(Connection->ID));
        // One of another name or system under the ID is another connection, which takes no
        // password of this one's.
        if (Still && (Still->GetName() != Connection->GetName() || Still->DBID != Connection->DBID))
            continue;
        // Gone from a file read whole: deleted by the other run. One the file holds in clear again
        // keeps that password.
        if ((!Still && After.AllBlocksLoaded()) || (Still && !Still->Params->GetValue(PasswordParam).isEmpty()))
            continue;
        const QString Key = Connection->PasswordSecretKey();
        QString Secret;
        if (SecretStore().ReadSecret(Key, Secret))
            continue;
        const QString Name = u'"' + Connection->GetName() + u'"';
        if (SecretStore().WriteSecret(Key, Connection->Params->GetValue(PasswordParam)))
            Stored << Name;
        else
            Needed << Name;
    }
    if (Needed.isEmpty())
        QFile::remove(Backup);
    QString Notice = QStringLiteral("A move of the passwords in the file \"%1\" into the keychain was cut short, and "
                                    "another run of the program has saved the file since: the file was kept as that "
                                    "run saved it.")
                         .arg(QDir::toNativeSeparators(Path));
    if (!Stored.isEmpty())
        Notice += QStringLiteral(" The passwords of %1 were taken from the copy \"%2\" into the keychain.")
                      .arg(Stored.join(QStringLiteral(", ")), QDir::toNativeSeparators(Backup));
    if (Needed.isEmpty())
        Notice += QStringLiteral(" The copy \"%1\" was removed.").arg(QDir::toNativeSeparators(Backup));
    else
        Notice += QStringLiteral(" The copy \"%1\" was kept: it holds the passwords of %2 in clear, and no keychain "
                                 "could take them. It stays until a keychain takes them, or until you remove it.")
                      .arg(QDir::toNativeSeparators(Backup), Needed.join(QStringLiteral(", ")));
    FNotices << Notice;
}

QList<TTagTextEdit> TQVRDBConnectionsList::FileEdits() const
{
    const QString &Text = FLayout.File->Text();
    // Each block read goes to the connection read from it, a connection read from no block of
    // this text is new.
    QHash<int, TQVRStoredDBConnection *> ByBlock;
    QList<TQVRStoredDBConnection *> Added;
    for (TQVRNamedObject *Item : *this) {
        auto *Connection = dynamic_cast<TQVRStoredDBConnection *>(Item);
        if (!Connection || (Connection->FTextSerial == FLayout.Serial && Connection->FTextBlock == LeftOutBlock))
            continue;
        if (Connection->FTextSerial == FLayout.Serial && Connection->FTextBlock >= 0
            && Connection->FTextBlock < FLayout.Loaded.size() && !ByBlock.contains(Connection->FTextBlock))
            ByBlock.insert(Connection->FTextBlock, Connection);
        else
            Added.append(Connection);
    }
    QList<TTagTextEdit> Edits;
    for (int I = 0; I < FLayout.Loaded.size(); ++I) {
        const TLoadedBlock &Block = FLayout.Loaded[I];
        if (Block.Theirs)
            continue;
        const TQVRStoredDBConnection *Connection = ByBlock.value(I);
        // A connection deleted takes its line along.
        if (!Connection) {
            Edits.append({LeadingBreakStart(Text, Block.Start), Block.End, QString()});
            continue;
        }
        const QString Now = Connection->GetXML(ConnectionTag);
        if (Now == Block.Baseline)
            continue;
        TTagTextElement Original;
        TTagTextElement Before;
        TTagTextElement After;
        if (ParseTagText(Text, Block.Start, Block.End, Original).isEmpty()
            && ParseTagText(Block.Baseline, 0, Block.Baseline.size(), Before).isEmpty()
            && ParseTagText(Now, 0, Now.size(), After).isEmpty() && Original.Children.size() == 1
            && Before.Children.size() == 1 && After.Children.size() == 1) {
            TagTextEdits(Text, Original.Children.front(), Block.Baseline, &Before.Children.front(), Now,
                         After.Children.front(), Edits);
        } else {
            // A connection whose own text is no tag text to take apart (a parameter named with
            // markup characters) is written whole.
            Edits.append({Block.Start, Block.End, XMLBreaksTrimmed(Now).toString()});
        }
    }
    if (!Added.isEmpty()) {
        QString New;
        for (const TQVRStoredDBConnection *Connection : std::as_const(Added)) {
            New += FLayout.InsertLead;
            New += NewBlockText(*Connection);
        }
        Edits.append({FLayout.InsertAt, FLayout.InsertAt, New});
    }
    std::stable_sort(Edits.begin(), Edits.end(), [](const TTagTextEdit &A, const TTagTextEdit &B) {
        return A.Start < B.Start || (A.Start == B.Start && A.End < B.End);
    });
    for (int I = 1; I < Edits.size(); ++I)
        if (Edits[I].Start < Edits[I - 1].End)
            throw EQVRException(QStringLiteral("The stored database connections cannot be written into the file \"%1\" "
                                               "as it is.")
                                    .arg(QDir::toNativeSeparators(FReadFileName)));
    return Edits;
}

void TQVRDBConnectionsList::TakeWrittenLayout(QByteArray Bytes)
{
    auto File = std::make_unique<TTagTextFile>(std::move(Bytes));
    TQVRDBConnectionsList Again;
    Again.LoadFromText(File->Text());
    // Each connection of the list stands in the block read back as it, the first such in the
    // file's order. A block that reads as none of them is another run's, and stays; a connection
    // that none reads as (a list in another order than the file's) is written anew.
    QList<TQVRStoredDBConnection *> Mine;
    QList<TQVRStoredDBConnection *> LeftOut;
    for (TQVRNamedObject *Item : *this)
        if (auto *Connection = dynamic_cast<TQVRStoredDBConnection *>(Item)) {
            if (Connection->FTextSerial == FLayout.Serial && Connection->FTextBlock == LeftOutBlock)
                LeftOut.append(Connection);
            else
                Mine.append(Connection);
        }
    QList<QString> Read;
    for (const TLoadedBlock &Loaded : std::as_const(Again.FLayout.Loaded))
        Read.append(Loaded.Connection->GetXML(ConnectionTag));
    FLayout = std::move(Again.FLayout);
    FLayout.File = std::move(File);
    QList<bool> Taken(FLayout.Loaded.size(), false);
    for (TQVRStoredDBConnection *Connection : std::as_const(Mine)) {
        Connection->FTextSerial = 0;
        Connection->FTextBlock = -1;
        const QString Xml = Connection->GetXML(ConnectionTag);
        for (int I = 0; I < FLayout.Loaded.size(); ++I)
            if (!Taken[I] && Read[I] == Xml) {
                Taken[I] = true;
                Connection->FTextSerial = FLayout.Serial;
                Connection->FTextBlock = I;
                break;
            }
    }
    for (TQVRStoredDBConnection *Connection : std::as_const(LeftOut))
        Connection->FTextSerial = FLayout.Serial;
    for (int I = 0; I < FLayout.Loaded.size(); ++I) {
        FLayout.Loaded[I].Connection = nullptr;
        FLayout.Loaded[I].Theirs = !Taken[I];
    }
}

bool TQVRDBConnectionsList::ReadsBackWithoutPasswords(const QString &Text) const
{
    TQVRDBConnectionsList Again;
    Again.LoadFromText(Text);
    if (!Again.AllBlocksLoaded() || Again.Count() != Count() || Again.FLayout.Loaded.size() != Count())
        return false;
    // Every ID stands in the file as it is now, none is given anew at the next reading.
    for (const TLoadedBlock &Loaded : std::as_const(Again.FLayout.Loaded))
        if (Loaded.FileID != Loaded.Connection->ID)
            return false;
    for (int I = 0; I < Count(); ++I) {
        const auto *Mine = dynamic_cast<const TQVRStoredDBConnection *>(Items(I));
        const auto *Read = dynamic_cast<const TQVRStoredDBConnection *>(Again.Items(I));
        if (!Mine || !Read || Read->GetXML(ConnectionTag) != Mine->GetXML(ConnectionTag)
            || !Read->Params->GetValue(PasswordParam).isEmpty())
            return false;
        // The password comes back from the store only into a connection whose definition has the
        // parameter; one that only the file named keeps it there.
        if (!Mine->Params->GetValue(PasswordParam).isEmpty() && Read->Params->IndexOf(PasswordParam) < 0)
            return false;
    }
    return true;
}

bool TQVRDBConnectionsList::StoreGivesPasswordBack(const TQVRStoredDBConnection &Connection) const
{
    if (Connection.DBID.isEmpty())
        return false;
    TQVRSettingsList Defaults;
    try {
        DefinitionParams(Connection.DBID, Defaults);
    } catch (const EQVRException &) {
        return false;
    }
    return Defaults.IndexOf(PasswordParam) >= 0;
}

QString TQVRDBConnectionsList::SaveFileName() const
{
    return UserFileName.isEmpty() ? DefaultUserDBConnectionsFile() : UserFileName;
}

QString TQVRDBConnectionsList::FreeCopyFileName() const
{
    const QFileInfo Target(SaveFileName());
    const QString Suffix = Target.suffix().isEmpty() ? QString() : u'.' + Target.suffix();
    for (int N = 1;; ++N) {
        const QString Name = Target.dir().filePath(Target.completeBaseName()
                                                   + (N == 1 ? QStringLiteral(" (cut off)")
                                                             : QStringLiteral(" (cut off %1)").arg(N))
                                                   + Suffix);
        if (!QFileInfo::exists(Name))
            return Name;
    }
}

void TQVRDBConnectionsList::CopyReadFile(const QString &CopyName) const
{
    if (FReadFileName.isEmpty())
        return;
    MakeFolderOf(CopyName);
    // It may hold passwords in clear, written by an older version.
    SaveFileBytes(CopyName, LoadFileBytes(FReadFileName), true);
}

namespace {

QString ChangedWhileDeleted(const QString &Name)
{
    return QStringLiteral("\"%1\" was changed by another run of the program while it was deleted here: it was not "
                          "deleted, the other run's version was kept.")
        .arg(Name);
}

QString ChangedWhileEdited(const QString &Name)
{
    return QStringLiteral("\"%1\" was changed by another run of the program while it was edited here: the other "
                          "run's version was kept, the changes made here were not saved.")
        .arg(Name);
}

} // namespace

bool TQVRDBConnectionsList::StoreChangedSince(qint32 ID, QString &InStore) const
{
    const auto Known = FStorePasswords.constFind(ID);
    if (Known == FStorePasswords.cend() || FClearPasswords.contains(ID))
        return false;
    if (!SecretStore().ReadSecret(TQVRStoredDBConnection::PasswordSecretKey(ID), InStore)) {
        if (!SecretStore().IsAvailable())
            return false;
        InStore.clear();
    }
    return InStore != *Known;
}

bool TQVRDBConnectionsList::EditedHere(const TQVRStoredDBConnection &Connection, const TLoadedBlock &Block)
{
    return Connection.GetXML(ConnectionTag) != Block.Plain
           || Connection.Params->GetValue(PasswordParam) != Connection.FLoadedPassword;
}

bool TQVRDBConnectionsList::PasswordChangeConflicts(const TLoadedBlock &Block, const TQVRStoredDBConnection *Connection)
{
    QString InStore;
    if ((Connection && !EditedHere(*Connection, Block)) || !StoreChangedSince(Block.ListID, InStore))
        return false;
    FConflicts << (Connection ? ChangedWhileEdited(Connection->GetName()) : ChangedWhileDeleted(Block.Name));
    return true;
}

void TQVRDBConnectionsList::TakeFileAsItIsNow(const QString &Path)
{
    // A file read cut off is written anew, as the user agreed, but only while it is the file the
    // user saw: another run's save since would be lost with it. A file gone is written anew too.
    if (!QFileInfo(Path).isFile())
        return;
    if (CutOff()) {
        if (FLayout.File && LoadFileBytes(Path) != FLayout.File->Bytes())
            throw EQVRException(QStringLiteral("The stored database connections were not saved: another run of the "
                                               "program saved the file \"%1\" since it was read cut off, and saving "
                                               "here would undo that. Close the connection manager and open it again "
                                               "to see the file as it is now.")
                                    .arg(QDir::toNativeSeparators(Path)));
        return;
    }
    QHash<int, TQVRStoredDBConnection *> ByBlock;
    QList<TQVRStoredDBConnection *> Added;
    QList<TQVRStoredDBConnection *> LeftOut;
    for (TQVRNamedObject *Item : *this) {
        auto *Connection = dynamic_cast<TQVRStoredDBConnection *>(Item);
        if (!Connection)
            continue;
        if (Connection->FTextSerial == FLayout.Serial && Connection->FTextBlock == LeftOutBlock)
            LeftOut.append(Connection);
        else if (Connection->FTextSerial == FLayout.Serial && Connection->FTextBlock >= 0
                 && Connection->FTextBlock < FLayout.Loaded.size() && !ByBlock.contains(Connection->FTextBlock))
            ByBlock.insert(Connection->FTextBlock, Connection);
        else
            Added.append(Connection);
    }
    QByteArray Bytes = LoadFileBytes(Path);
    if (FLayout.File && Bytes == FLayout.File->Bytes()) {
        // The file stands as it was read; a password another run changed in the store since is a
        // change of its connection all the same, and the other run's change stands.
        for (int I = 0; I < FLayout.Loaded.size(); ++I) {
            TLoadedBlock &Block = FLayout.Loaded[I];
            TQVRStoredDBConnection *Connection = ByBlock.value(I);
            if (Block.Theirs || !PasswordChangeConflicts(Block, Connection))
                continue;
            Block.Theirs = true;
            if (Connection)
                Connection->FTextBlock = LeftOutBlock;
        }
        return;
    }
    auto File = std::make_unique<TTagTextFile>(std::move(Bytes));
    if (TrimControls(File->Text()).isEmpty())
        return;
    TQVRDBConnectionsList Now;
    Now.LoadFromText(File->Text());
    if (Now.FLayout.InsertAt < 0)
        throw EQVRException(QStringLiteral("The stored database connections were not saved: another program changed "
                                           "the file \"%1\" since it was read, and it cannot be read whole now.")
                                .arg(QDir::toNativeSeparators(Path)));
    const QString Old = FLayout.File ? FLayout.File->Text() : QString();
    const QString &Text = File->Text();
    const auto BlockText = [](const QString &Of, qsizetype Start, qsizetype End) {
        return QStringView(Of).sliced(Start, End - Start);
    };
    // Each block read goes to the first block of the file as it is now that stands as it stood;
    // one that does not was changed or deleted by the other run, or lost only its clear password
    // to the store (another run's reading moved it there).
    QList<int> Match(FLayout.Loaded.size(), -1);
    QList<bool> MovedOut(FLayout.Loaded.size(), false);
    QList<bool> Taken(Now.FLayout.Loaded.size(), false);
    for (int I = 0; I < FLayout.Loaded.size(); ++I) {
        const TLoadedBlock &Block = FLayout.Loaded[I];
        for (int J = 0; J < Now.FLayout.Loaded.size(); ++J)
            if (!Taken[J] && !Block.Theirs
                && BlockText(Old, Block.Start, Block.End)
                       == BlockText(Text, Now.FLayout.Loaded[J].Start, Now.FLayout.Loaded[J].End)) {
                Taken[J] = true;
                Match[I] = J;
                break;
            }
    }
    for (int I = 0; I < FLayout.Loaded.size(); ++I) {
        const TLoadedBlock &Block = FLayout.Loaded[I];
        if (Match[I] >= 0 || Block.Theirs || Block.Baseline == Block.Plain)
            continue;
        for (int J = 0; J < Now.FLayout.Loaded.size(); ++J) {
            const TLoadedBlock &Moved = Now.FLayout.Loaded[J];
            if (!Taken[J] && Moved.Plain == Block.Plain && Moved.Baseline == Moved.Plain) {
                Taken[J] = true;
                Match[I] = J;
                MovedOut[I] = true;
                break;
            }
        }
    }
    const auto StillThere = [&Now](qint32 ID) {
        for (const TLoadedBlock &Block : std::as_const(Now.FLayout.Loaded))
            if (Block.FileID == ID)
                return true;
        return false;
    };
    QHash<int, TLoadedBlock> Bound; // blocks of the file now, with what this list read of them
    for (int I = 0; I < FLayout.Loaded.size(); ++I) {
        const TLoadedBlock &Block = FLayout.Loaded[I];
        if (Block.Theirs)
            continue;
        TQVRStoredDBConnection *Connection = ByBlock.value(I);
        // A block that stands as it stood is another run's all the same where that run changed
        // its password in the store, while this list changed or deleted its connection.
        if (Match[I] >= 0 && !MovedOut[I] && PasswordChangeConflicts(Block, Connection)) {
            if (Connection)
                Connection->FTextBlock = LeftOutBlock;
            continue;
        }
        if (Match[I] >= 0) {
            TLoadedBlock Read = Block;
            if (MovedOut[I]) {
                // What the list writes of the block is measured against the block without the
                // password, which the store keeps from now on.
                Read.Baseline = Now.FLayout.Loaded[Match[I]].Baseline;
                if (Connection) {
                    Connection->FPasswordMovedOut = true;
                    FClearPasswords.remove(Connection->ID);
                    FStorePasswords.insert(Connection->ID, Connection->FLoadedPassword);
                }
            }
            if (Connection)
                Connection->FTextBlock = Match[I];
            // A block deleted here stands unbound, and goes.
            Bound.insert(Match[I], Read);
            continue;
        }
        const bool Changed = StillThere(Block.FileID);
        if (!Connection) {
            if (Changed)
                FConflicts << ChangedWhileDeleted(Block.Name);
            continue;
        }
        Connection->FTextBlock = LeftOutBlock;
        if (EditedHere(*Connection, Block))
            FConflicts << (Changed ? ChangedWhileEdited(Connection->GetName())
                                   : QStringLiteral("\"%1\" was deleted by another run of the program while it was "
                                                    "edited here: it stays deleted, the changes made here were not "
                                                    "saved.")
                                         .arg(Connection->GetName()));
    }
    // The file as it is now is the one the edits are made to.
    FLayout = std::move(Now.FLayout);
    FLayout.File = std::move(File);
    FReadFileName = Path;
    for (int J = 0; J < FLayout.Loaded.size(); ++J) {
        TLoadedBlock &Block = FLayout.Loaded[J];
        Block.Connection = nullptr;
        const auto Read = Bound.constFind(J);
        Block.Theirs = Read == Bound.cend();
        if (!Block.Theirs) {
            Block.Baseline = Read->Baseline;
            Block.Plain = Read->Plain;
            Block.ListID = Read->ListID;
        }
    }
    for (TQVRStoredDBConnection *Connection : std::as_const(ByBlock))
        Connection->FTextSerial = FLayout.Serial;
    for (TQVRStoredDBConnection *Connection : std::as_const(LeftOut))
        Connection->FTextSerial = FLayout.Serial;
    // A connection that is not yet in the file as it is now takes an ID that no block there has.
    QSet<qint32> Used;
    qint32 Highest = LastID;
    for (const TLoadedBlock &Block : std::as_const(FLayout.Loaded)) {
        Highest = std::max(Highest, Block.FileID);
        if (Block.Theirs)
            Used.insert(Block.FileID);
    }
    for (const TKeptBlock &Block : std::as_const(FLayout.Kept)) {
        Highest = std::max(Highest, Block.ID);
        Used.insert(Block.ID);
    }
    QList<TQVRStoredDBConnection *> Moving;
    for (TQVRNamedObject *Item : *this) {
        auto *Connection = dynamic_cast<TQVRStoredDBConnection *>(Item);
        if (!Connection || Connection->FTextBlock == LeftOutBlock)
            continue;
        Highest = std::max(Highest, Connection->ID);
        // One read from its block keeps its ID unless a block of the other run's has it too.
        if (Connection->FTextSerial == FLayout.Serial && FLayout.Loaded[Connection->FTextBlock].FileID == Connection->ID
            && !Used.contains(Connection->ID))
            Used.insert(Connection->ID);
        else
            Moving.append(Connection);
    }
    for (TQVRStoredDBConnection *Connection : std::as_const(Moving)) {
        if (Used.contains(Connection->ID))
            Connection->SetID(++Highest);
        Used.insert(Connection->ID);
    }
    LastID = std::max(LastID, Highest);
}

QList<TQVRStoredDBConnection *> TQVRDBConnectionsList::SaveToFile()
{
    const QString Path = SaveFileName();
    // What a save that failed found stays to be told with the next one.
    if (!FSaveFailed)
        FConflicts.clear();
    FSaveFailed = true;
    MakeFolderOf(Path);
    // Another run that saves at the same time waits until this one has written the file.
    QLockFile Lock(Path + QStringLiteral(".lock"));
    if (!TakeLockFile(Lock, SaveLockWaitSeconds)) {
        const TLockProblem Problem = LockFileProblem(Lock, SaveLockWaitSeconds);
        throw EQVRException(QStringLiteral("The stored database connections were not saved in \"%1\": %2. %3")
                                .arg(QDir::toNativeSeparators(Path), Problem.Cause, Problem.Remedy));
    }
    AtFileStep(QStringLiteral("save"));
    TakeFileAsItIsNow(Path);

    // The store first: a clear password of the file that it does not take stays in the file,
    // where it is the only copy there is.
    QList<TQVRStoredDBConnection *> NotKept;
    QList<TQVRStoredDBConnection *> InFile;
    QList<TQVRStoredDBConnection *> Stored;
    QSet<QString> Kept;
    for (TQVRNamedObject *Item : *this) {
        auto *Connection = dynamic_cast<TQVRStoredDBConnection *>(Item);
        if (!Connection || Connection->Params->IndexOf(PasswordParam) < 0)
            continue;
        const bool InText = Connection->FTextSerial == FLayout.Serial;
        if (InText && Connection->FTextBlock == LeftOutBlock)
            continue;
        const QString Key = Connection->PasswordSecretKey();
        const QString Password = Connection->Params->GetValue(PasswordParam);
        Kept.insert(Key);
        // Another run moved the password it was read with into the store, which keeps it.
        if (Connection->FPasswordMovedOut && Password == Connection->FLoadedPassword)
            continue;
        // A password that the store holds otherwise than it was read was changed there by another
        // run since: that one stays, and a change made here is told.
        QString InStore;
        if (InText && Connection->FTextBlock >= 0 && Connection->FTextBlock < FLayout.Loaded.size()
            && FLayout.Loaded[Connection->FTextBlock].FileID == Connection->ID
            && StoreChangedSince(Connection->ID, InStore)) {
            if (Password != Connection->FLoadedPassword && Password != InStore)
                FConflicts << QStringLiteral("The password of \"%1\" was changed by another run of the program while "
                                             "it was changed here: the other run's password was kept.")
                                  .arg(Connection->GetName());
            Connection->Params->SetValue(PasswordParam, InStore);
            Connection->FLoadedPassword = InStore;
            FStorePasswords.insert(Connection->ID, InStore);
            continue;
        }
        Stored.append(Connection);
        if (Password.isEmpty()) {
            SecretStore().DeleteSecret(Key);
            FStorePasswords.insert(Connection->ID, QString());
        } else if (StoreGivesPasswordBack(*Connection) && SecretStore().WriteSecret(Key, Password)) {
            FStorePasswords.insert(Connection->ID, Password);
        } else {
            // What the store may still hold under the key is no longer this connection's password.
            SecretStore().DeleteSecret(Key);
            FStorePasswords.remove(Connection->ID);
            const auto Clear = FClearPasswords.constFind(Connection->ID);
            if (Clear != FClearPasswords.cend() && *Clear == Password)
                InFile.append(Connection);
            else
                NotKept.append(Connection);
            Stored.removeLast();
        }
    }
    QByteArray Bytes;
    {
        for (TQVRStoredDBConnection *Connection : std::as_const(InFile))
            Connection->FPasswordInFile = true;
        const auto Reset = qScopeGuard([&InFile] {
            for (TQVRStoredDBConnection *Connection : std::as_const(InFile))
                Connection->FPasswordInFile = false;
        });
        // A file read whole is written back as it was read but for what the list changed; any
        // other (none, or one cut off, which the caller has copied) is written anew.
        if (FLayout.File && FLayout.InsertAt >= 0) {
            Bytes = FLayout.File->EditedBytes(FileEdits());
        } else {
            QString Text;
            SaveToText(Text);
            Bytes = (Text + QStringLiteral("\r\n")).toUtf8();
        }
    }
    SaveFileBytes(Path, Bytes, true);
    for (TQVRStoredDBConnection *Connection : std::as_const(Stored))
        Connection->FLoadedPassword = Connection->Params->GetValue(PasswordParam);
    TakeWrittenLayout(Bytes);

    // The secrets of connections gone from the list go once the file no longer names them; those
    // of the blocks it holds stay, whoever wrote them.
    for (const TLoadedBlock &Loaded : std::as_const(FLayout.Loaded))
        Kept.insert(TQVRStoredDBConnection::PasswordSecretKey(Loaded.FileID));
    for (const TKeptBlock &Block : std::as_const(FLayout.Kept))
        if (Block.ID >= 0)
            Kept.insert(TQVRStoredDBConnection::PasswordSecretKey(Block.ID));
    for (const QString &Key : std::as_const(FSecretKeys))
        if (!Kept.contains(Key))
            SecretStore().DeleteSecret(Key);
    FSecretKeys = Kept;
    FClearPasswords.clear();
    for (const TQVRStoredDBConnection *Connection : std::as_const(InFile))
        FClearPasswords.insert(Connection->ID, Connection->Params->GetValue(PasswordParam));
    // What the store holds is known for the connections of the list alone from now on.
    QSet<qint32> IDs;
    for (TQVRNamedObject *Item : *this)
        if (auto *Connection = dynamic_cast<TQVRStoredDBConnection *>(Item)) {
            IDs.insert(Connection->ID);
            Connection->FPasswordMovedOut = false;
        }
    for (auto It = FStorePasswords.begin(); It != FStorePasswords.end();)
        It = IDs.contains(It.key()) ? std::next(It) : FStorePasswords.erase(It);
    FSaveFailed = false;
    return NotKept;
}

QString DefaultUserDBConnectionsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Quellomar/Quellomar Corvanthe V1/dbconnections.xml");
}

void SetConnectionsFileHook(std::function<void(const QString &Step)> Hook)
{
    FileHook() = std::move(Hook);
}
