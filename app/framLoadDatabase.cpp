/*
 * Lets the user pick a database system, directly or through a stored connection, and builds one
 * labeled editor for each connection parameter that the system's definition lists for the current
 * mode. Choosing a type runs cbDatabaseTypeClick, SetDBID and LoadDefinition in turn: the
 * definition is loaded, the editors are remade, and defaults are written in by
 * BuildParameterEditors. The group rules then show or hide editors, and ArrangeParameters sizes
 * the panel to the visible rows. Reading goes the other way: GetParameters feeds Validate,
 * PrepareConnection and TestConnection. DBID, Mode, DatabaseSettings, VisibilityRules,
 * FTypedValues and FBuilding are shared by all of these, and the editors follow the mode that was
 * in force when the definition was last loaded.
 */
#include "framLoadDatabase.h"

#include "frmPickList.h"
#include "quellomarctrls.h"
#include "quellomarutils.h"
#include "zButtonEdit.h"
#include "zDBConnection.h"
#include "zDBDriverFactory.h"
#include "zDatabaseSettings.h"
#include "zDialogs.h"
#include "zFileUtils.h"
#include "zProgress.h"
#include "zQVRException.h"
#include "zRepository.h"
#include "zSettingsList.h"
#include "zStoredDBConnection.h"
#include "zStringUtils.h"
#include "zTargetDatabases.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

// Height of every editor and of the two top combos; the row pitch below leaves 3 pixels between
// rows.
constexpr int EditorHeight = 21;
// Vertical pitch of one parameter row: it is used both to size the parameter panel and to lay out
// its editors, so the two must agree.
constexpr int RowHeight = 24;
// Smallest caption width handed to ArrangeLabeledControls.
constexpr int MinCaptionWidth = 120;

// What a field of one driver needs that its caption does not say: the text shown in the empty
// field and its hint.
struct TParamHint
{
    // Compared with the definition's driver name, letter case ignored.
    QLatin1StringView Driver;
    // Compared with the editor's key, which is the upper-cased parameter name.
    QLatin1StringView Key;
    QLatin1StringView Placeholder;
    QLatin1StringView Hint;
};

// Consulted only for editors that are line edits; every matching pair sets the placeholder and
// tooltip, so a later match overwrites an earlier one.
const TParamHint ParamHints[] = {
    // InterBase and Firebird have no fields for the server: it goes in front of the file's path.
    {QLatin1StringView("interbase"), QLatin1StringView("DATABASENAME"), QLatin1StringView("host/port:path"),
     QLatin1StringView("The server, its port and the path of the database file on the server, written "
                       "host/port:path, for example localhost/3050:/var/lib/firebird/data/repository.fdb; "
                       "without a port (host:path) the server's usual port 3050 is used.")},
};

// A negative Height leaves the panel free to grow; the test panel uses this and takes the layout's
// stretch.
QFrame *MakePanel(QWidget *Parent, int Height)
{
    auto *panel = new QFrame(Parent);
    panel->setFrameShape(QFrame::NoFrame);
    if (Height >= 0)
        panel->setFixedHeight(Height);
    return panel;
}

// The geometry set here is only a start: the panel's resize handler widens the combo to the
// panel's width.
TQVRLabeledComboBox *MakeTopCombo(QFrame *Panel, const QString &Caption)
{
    auto *combo = new TQVRLabeledComboBox(Panel);
    combo->setEditable(false);
    combo->SetLabelPosition(lpAbove);
    combo->SetLabelSpacing(3);
    combo->SetLabelCaption(Caption);
    combo->setGeometry(8, 20, 200, EditorHeight);
    return combo;
}

// The caption is what ties an editor to its parameter. When the editor has neither a check box
// text nor a bound label, the result is empty, and every caller then skips the editor because its
// key is empty.
QString EditorCaption(QWidget *Editor)
{
    if (auto *box = qobject_cast<QCheckBox *>(Editor))
        return box->text();
    if (auto *labeled = dynamic_cast<IQVRLabeledControl *>(Editor))
        return labeled->BoundLabel() ? labeled->BoundLabel()->Caption() : QString();
    return QString();
}

// The text of a rule between the first Open and the first Close behind it, split at "|".
QStringList RulePart(const QString &Rule, const QString &Open, const QString &Close)
{
    // If Open is missing, or no Close follows it, the result is an empty list, so a rule without
    // choices hides and shows nothing.
    const qsizetype from = Rule.indexOf(Open);
    if (from < 0)
        return {};
    const qsizetype to = Rule.indexOf(Close, from + Open.size());
    if (to < 0)
        return {};
    QStringList parts;
    SplitDelimited(Rule.mid(from + Open.size(), to - from - Open.size()), parts, QStringLiteral("|"));
    return parts;
}

} // namespace

// The colon that CreateEditor appends to every caption is removed first, so a lookup by key finds
// an editor only where ConnectionParamKey leads the caption back to that key.
QString EditorCaptionKey(const QString &Caption)
{
    QString caption = Caption;
    caption.remove(u':');
    return ConnectionParamKey(caption);
}

// For the rule "((a|b)(x=1;y=2|z=3))" the choices are the text between "((" and the first ")",
// which gives a and b; RuleGroups takes the text between ")(" and "))", which gives "x=1;y=2" and
// "z=3".
QStringList RuleChoices(const QString &Rule)
{
    return RulePart(Rule, QStringLiteral("(("), QStringLiteral(")"));
}

QStringList RuleGroups(const QString &Rule)
{
    return RulePart(Rule, QStringLiteral(")("), QStringLiteral("))"));
}

// The panels are stacked top to bottom and have no layouts of their own: each one is watched for
// resizes, so that its children follow its width.
TFrameLoadDatabase::TFrameLoadDatabase(QWidget *Owner)
    : QWidget(Owner), DatabaseSettings(std::make_unique<TQVRDatabaseSettings>()),
      Parameters(std::make_unique<TQVRSettingsList>()), VisibilityRules(std::make_unique<TQVRSettingsList>())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pInfo = MakePanel(this, 77);
    auto *infoLayout = new QVBoxLayout(pInfo);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    InfoLabel = new TQVRInfoLabel(pInfo);
    InfoLabel->SetAutoSize(false);
    infoLayout->addWidget(InfoLabel);
    layout->addWidget(pInfo);

    pStoredDatabaseConnection = MakePanel(this, 48);
    cbStoredDatabaseConnection =
        MakeTopCombo(pStoredDatabaseConnection, QStringLiteral("Use a stored database connection:"));
    cbStoredDatabaseConnection->setObjectName(QStringLiteral("cbStoredDatabaseConnection"));
    layout->addWidget(pStoredDatabaseConnection);

    pDatabaseType = MakePanel(this, 48);
    cbDatabaseType = MakeTopCombo(pDatabaseType, QStringLiteral("Database type:"));
    cbDatabaseType->setObjectName(QStringLiteral("cbDatabaseType"));
    layout->addWidget(pDatabaseType);

    pConnectionParameters = MakePanel(this, 196);
    gpConnectionParameters = new QGroupBox(pConnectionParameters);
    gpConnectionParameters->setTitle(QString());
    layout->addWidget(pConnectionParameters);

    pTestConnection = MakePanel(this, -1);
    bTestConnection = new QPushButton(QStringLiteral("Test connection"), pTestConnection);
    bTestConnection->setObjectName(QStringLiteral("bTestConnection"));
    bTestConnection->setGeometry(0, 4, 119, 25);
    layout->addWidget(pTestConnection, 1);

    for (QFrame *panel : {pStoredDatabaseConnection, pDatabaseType, pConnectionParameters, pTestConnection})
        panel->installEventFilter(this);

    // activated fires only when the user makes a choice; SetDBID and StoredConnectionChosen change
    // the index with signals blocked, so they never come back here.
    connect(cbDatabaseType, &QComboBox::activated, this, [this] {
        RunShowingErrors([&] { cbDatabaseTypeClick(); });
    });
    // currentTextChanged also fires when the list is filled from code; StoredConnectionChosen
    // ignores the hidden panel and the "<nil>" entry.
    connect(cbStoredDatabaseConnection, &QComboBox::currentTextChanged, this, [this] {
        RunShowingErrors([&] { StoredConnectionChosen(); });
    });
    // bTestConnectionClick wraps its own call in RunShowingErrors.
    connect(bTestConnection, &QPushButton::clicked, this, [this] { bTestConnectionClick(); });
}

TFrameLoadDatabase::~TFrameLoadDatabase() = default;

bool TFrameLoadDatabase::eventFilter(QObject *Watched, QEvent *Event)
{
    // Each panel places its children by hand; the test button stays pinned 8 pixels from the right
    // edge.
    if (Event->type() == QEvent::Resize) {
        if (Watched == pStoredDatabaseConnection)
            pStoredDatabaseConnectionResize();
        else if (Watched == pDatabaseType)
            pDatabaseTypeResize();
        else if (Watched == pConnectionParameters)
            pConnectionParametersResize();
        else if (Watched == pTestConnection)
            bTestConnection->move(pTestConnection->width() - bTestConnection->width() - 8, 4);
    }
    return QWidget::eventFilter(Watched, Event);
}

void TFrameLoadDatabase::pStoredDatabaseConnectionResize()
{
    // The combo is kept at least 40 pixels wide, with 8 pixels of margin on each side.
    cbStoredDatabaseConnection->setGeometry(8, 20, std::max(40, pStoredDatabaseConnection->width() - 16),
                                            EditorHeight);
}

void TFrameLoadDatabase::pDatabaseTypeResize()
{
    cbDatabaseType->setGeometry(8, 20, std::max(40, pDatabaseType->width() - 16), EditorHeight);
}

void TFrameLoadDatabase::pConnectionParametersResize()
{
    ArrangeParameters();
}

// Mode 0, 1 and 2 select the RE, FE and Mod parameter lists, file filters and info texts. Only the
// file filters change at once; the editors follow the new mode at the next LoadDefinition.
void TFrameLoadDatabase::SetMode(quint8 NewMode)
{
    Mode = NewMode;
    ApplyFileFilter();
}

void TFrameLoadDatabase::SetInfoVisible(bool Value)
{
    pInfo->setVisible(Value);
}

void TFrameLoadDatabase::SetStoredConnectionVisible(bool Value)
{
    pStoredDatabaseConnection->setVisible(Value);
}

void TFrameLoadDatabase::SetDatabaseTypeVisible(bool Value)
{
    pDatabaseType->setVisible(Value);
}

void TFrameLoadDatabase::SetTestConnectionVisible(bool Value)
{
    pTestConnection->setVisible(Value);
}

bool TFrameLoadDatabase::IsInfoVisible() const
{
    // isHidden answers the flag as it was set, even before the frame itself is shown.
    return !pInfo->isHidden();
}

bool TFrameLoadDatabase::IsStoredConnectionVisible() const
{
    return !pStoredDatabaseConnection->isHidden();
}

// Signals are blocked, so filling the list chooses no system; with index -1 nothing is shown as
// chosen, while DBID is left as it was.
void TFrameLoadDatabase::SetAllowedDBIDs(const QStringList &List)
{
    const QSignalBlocker blocker(cbDatabaseType);
    cbDatabaseType->clear();
    cbDatabaseType->addItems(List);
    cbDatabaseType->setCurrentIndex(-1);
}

// Null when no system is chosen or the mode is unknown; every caller treats null as "no
// parameters".
TQVRSettingsList *TFrameLoadDatabase::ModeParams() const
{
    if (DBID.isEmpty())
        return nullptr;
    switch (Mode) {
    case 0:
        return DatabaseSettings->REDBParams.get();
    case 1:
        return DatabaseSettings->FEDBParams.get();
    case 2:
        return DatabaseSettings->ModDBParams.get();
    default:
        return nullptr;
    }
}

QString TFrameLoadDatabase::ModeFileFilter() const
{
    switch (Mode) {
    case 0:
        return DatabaseSettings->refilefilter;
    case 1:
        return DatabaseSettings->fefilefilter;
    case 2:
        return DatabaseSettings->modfilefilter;
    default:
        return QString();
    }
}

QString TFrameLoadDatabase::ModeInfoText() const
{
    switch (Mode) {
    case 0:
        return DatabaseSettings->reInfoText;
    case 1:
        return DatabaseSettings->feinfotext;
    case 2:
        return DatabaseSettings->modinfotext;
    default:
        return QString();
    }
}

// While the main window lives, its shared list of definitions answers the lookup; otherwise a
// temporary list is made just for this lookup.
void TFrameLoadDatabase::cbDatabaseTypeClick()
{
    const QString name = cbDatabaseType->currentText();
    if (name.isEmpty()) {
        SetDBID(QString());
        return;
    }
    TTargetDatabaseRec rec;
    if (TargetDatabases)
        TargetDatabases->FindByName(name, rec);
    else
        TTargetDatabases().FindByName(name, rec);
    SetDBID(rec.ID);
}

void TFrameLoadDatabase::SetDBID(const QString &ID)
{
    // Choosing the same system again returns early, so the editors keep what was typed.
    if (ID == DBID)
        return;
    // The arrow keys on the type list pass over other systems on the way: what was typed for a
    // system comes back when it is chosen again, as long as the frame lives.
    if (!DBID.isEmpty())
        FTypedValues.insert(DBID, EditorTexts());
    // Example: the user types a host for A and moves to B, so A's texts are saved; on return to A,
    // LoadDefinition writes A's defaults and the saved texts are written over them.
    DBID = ID;
    LoadDefinition();
    if (const auto typed = FTypedValues.constFind(DBID); typed != FTypedValues.constEnd())
        RestoreEditorTexts(*typed);
    const QString name = DBID.isEmpty() ? QString() : DatabaseSettings->dbmsname;
    // The combo is synchronised with signals blocked, so that cbDatabaseTypeClick does not run
    // again.
    if (cbDatabaseType->currentText() != name) {
        const QSignalBlocker blocker(cbDatabaseType);
        cbDatabaseType->setCurrentIndex(name.isEmpty() ? -1 : cbDatabaseType->findText(name));
    }
}

void TFrameLoadDatabase::LoadDefinition()
{
    // Hidden while the editors are rebuilt; IsEditorVisible reads each editor's own flag, so the
    // count stays right meanwhile.
    gpConnectionParameters->hide();
    try {
        DatabaseSettings->DBMSID = DBID;
        if (!DBID.isEmpty())
            DatabaseSettings->Load();
    } catch (...) {
        // No editors of the previous system stay behind for the id that failed.
        ClearParameterEditors();
        ArrangeParameters();
        gpConnectionParameters->show();
        throw;
    }
    ClearParameterEditors();
    CreateParameterEditors();
    OrderTabs();

    const TQVRSettingsList *params = ModeParams();
    // An editor is visible only where the current mode's list names its key; if no system is
    // chosen, every editor is hidden.
    for (QWidget *editor : ParameterEditors()) {
        const QString key = EditorCaptionKey(EditorCaption(editor));
        editor->setVisible(params && !key.isEmpty() && params->IndexOf(key) >= 0);
    }

    // "#13#10" in a definition's info text stands for a line break; the panel height falls to 0
    // when there is no text.
    if (IsInfoVisible()) {
        const QString text = DBID.isEmpty() ? QString()
                                            : ReplaceText(ModeInfoText(), QStringLiteral("#13#10"), QStringLiteral("\n"));
        InfoLabel->SetCaption(text);
        // The height the lines take at the frame's width, not at whatever width the label had.
        InfoLabel->resize(std::max(width(), 100), InfoLabel->height());
        pInfo->setFixedHeight(text.isEmpty() ? 0 : InfoLabel->AutoHeight());
    }

    // A copy: OnChange gets a list it may change, and the loaded definition keeps its own.
    TQVRSettingsList values;
    values.Assign(params);
    BuildParameterEditors(&values);
    gpConnectionParameters->show();
}

void TFrameLoadDatabase::OrderTabs()
{
    // The editors are made after the test button: Tab must reach them first, as they stand.
    QWidget *previous = cbDatabaseType;
    setTabOrder(cbStoredDatabaseConnection, cbDatabaseType);
    for (QWidget *editor : ParameterEditors()) {
        setTabOrder(previous, editor);
        previous = editor;
    }
    // The chain runs stored connection, type, each editor in creation order, then the test button.
    setTabOrder(previous, bTestConnection);
}

// Only the direct children of the group box are searched, in creation order, which is the order of
// the mode's list. Bound labels also match the labeled interface and are left out.
QList<QWidget *> TFrameLoadDatabase::ParameterEditors() const
{
    QList<QWidget *> editors;
    for (QWidget *w : gpConnectionParameters->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (qobject_cast<QCheckBox *>(w)
            || (dynamic_cast<IQVRLabeledControl *>(w) && !qobject_cast<TQVRBoundLabel *>(w)))
            editors.append(w);
    return editors;
}

// The key is matched with letter case ignored; the first editor in creation order wins, and null
// is returned when none matches.
QWidget *TFrameLoadDatabase::FindParameterEditor(const QString &Key) const
{
    for (QWidget *editor : ParameterEditors())
        if (SameText(EditorCaptionKey(EditorCaption(editor)), Key))
            return editor;
    return nullptr;
}

// Checks the editor's own hidden flag, not whether its ancestors are shown, so the answer holds
// while the group box is hidden.
bool TFrameLoadDatabase::IsEditorVisible(const QWidget *Editor) const
{
    return Editor && !Editor->isHidden();
}

void TFrameLoadDatabase::ClearParameterEditors()
{
    // The editors are deleted at once, and their signal connections go with them.
    for (QWidget *editor : ParameterEditors())
        delete editor;
}

void TFrameLoadDatabase::CreateParameterEditors()
{
    const TQVRSettingsList *params = ModeParams();
    if (!params)
        return;
    QStringList names;
    // Upper-cased so that the exact comparisons in CreateEditor and Validate see one spelling.
    for (const QString &name : params->Names())
        names.append(UpperCase(name));
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names.at(i);
        // A "GRP" entry's value is a rule for the entry after it: a combo named after that next
        // key offers the rule's choices, and the rule is kept in VisibilityRules under that key. A
        // "GRP" entry at the end of the list gets no combo.
        if (StartsWithText(name, QStringLiteral("GRP")) && i + 1 < names.size()) {
            const QString key = names.at(i + 1);
            // Values() runs parallel to Names(), so index i gives the value of the GRP entry.
            const QString rule = params->Values().at(i);
            auto *combo = new TQVRLabeledComboBox(gpConnectionParameters);
            combo->setObjectName(key);
            combo->hide();
            combo->setEditable(false);
            combo->setFixedHeight(EditorHeight);
            combo->SetCaptionWidth(CaptionWidth);
            combo->SetLabelCaption(ConnectionParamCaption(key) + u':');
            combo->addItems(RuleChoices(rule));
            // While BuildParameterEditors writes values, FBuilding holds back the rule so that it
            // runs once, after every value is in.
            connect(combo, &QComboBox::currentTextChanged, this, [this, combo] {
                if (!FBuilding)
                    GroupComboChange(combo);
            });
            VisibilityRules->SetValue(key, rule);
        }
        // Keys that no branch of CreateEditor knows get no editor.
        CreateEditor(name);
    }
}

QWidget *TFrameLoadDatabase::CreateEditor(const QString &Key)
{
    const auto is = [&Key](std::initializer_list<QString> Keys) {
        return std::find(Keys.begin(), Keys.end(), Key) != Keys.end();
    };
    QWidget *editor = nullptr;
    // Tested before the plain-edit list that also names the database name: the button that lists
    // databases appears only where the definition says they can be fetched.
    if (Key == ParamDatabaseName && DatabaseSettings->getdatabasenamessupported) {
        auto *edit = new TQVRLabeledButtonEdit(gpConnectionParameters);
        edit->OnButtonClick = [this](TQVRLabeledButtonEdit *) {
            RunShowingErrors([&] { PickDatabaseName(); });
        };
        editor = edit;
    } else if (is({ParamDatabaseName, ParamServerName, ParamUserName, ParamHost, ParamSchemaName, ParamTNSName,
                   ParamConfigFile})) {
        editor = new TQVRLabeledEdit(gpConnectionParameters);
    } else if (Key == ParamPassword && DriverTakesPassword(DatabaseSettings->drivername)) {
        // Only where the system uses one: a password typed for a file that opens without one
        // would be dropped without a word.
        auto *edit = new TQVRLabeledEdit(gpConnectionParameters);
        edit->setEchoMode(QLineEdit::Password);
        editor = edit;
    } else if (is({ParamDatabaseFile, ParamSQLCreateFile, ParamSQLDropFile, ParamSQLModifyFile})) {
        auto *picker = new TQVRLabeledFilePicker(gpConnectionParameters);
        picker->Filter = ModeFileFilter();
        editor = picker;
    } else if (Key == ParamDatabaseDirectory && SameText(DBID, EvalRepositoryDBID)) {
        // The local repository always lives in its own folder, whatever is typed here: the
        // folder is shown, not chosen.
        auto *edit = new TQVRLabeledEdit(gpConnectionParameters);
        edit->SetReadOnlyEx(true);
        editor = edit;
    } else if (Key == ParamDatabaseDirectory) {
        editor = new TQVRLabeledDirectoryPicker(gpConnectionParameters);
    } else if (Key == ParamPort) {
        auto *edit = new TQVRLabeledIntegerEdit(gpConnectionParameters);
        // Negative values can be typed so that the check can name them.
        edit->setRange(std::numeric_limits<int>::min() + 1, std::numeric_limits<int>::max());
        editor = edit;
    }
    if (!editor)
        return nullptr;
    editor->setObjectName(Key);
    editor->setFixedHeight(EditorHeight);
    auto *labeled = dynamic_cast<IQVRLabeledControl *>(editor);
    labeled->SetCaptionWidth(CaptionWidth);
    labeled->SetLabelCaption(ConnectionParamCaption(Key) + u':');
    // Hints apply only where the editor is a line edit and both the driver and the key match a row
    // of the table.
    if (auto *edit = qobject_cast<QLineEdit *>(editor))
        for (const TParamHint &hint : ParamHints)
            if (SameText(hint.Driver, DatabaseSettings->drivername) && SameText(hint.Key, Key)) {
                edit->setPlaceholderText(hint.Placeholder);
                edit->setToolTip(hint.Hint);
            }
    return editor;
}

void TFrameLoadDatabase::ApplyVisibilityRule(const QString &Key, const QString &Value)
{
    // Rules are looked up by the key under which CreateParameterEditors stored them; an unknown
    // key changes nothing.
    const int index = VisibilityRules->IndexOf(Key);
    if (index < 0)
        return;
    const QString rule = VisibilityRules->Values().at(index);
    const QStringList choices = RuleChoices(rule);
    const QStringList groups = RuleGroups(rule);
    QStringList show;
    QStringList hide;
    // Example: with the rule "((a|b)(x=1;y=2|z=3))" and Value "b", choice a differs, so X and Y
    // are hidden, and choice b matches, so Z is shown. Choices beyond the number of groups are
    // ignored.
    for (int i = 0; i < choices.size() && i < groups.size(); ++i) {
        QStringList entries;
        SplitDelimited(groups.at(i), entries, QStringLiteral(";"));
        for (const QString &entry : std::as_const(entries)) {
            const QString key = UpperCase(entry.section(u'=', 0, 0).trimmed());
            if (key.isEmpty())
                continue;
            (SameText(choices.at(i), Value) ? show : hide).append(key);
        }
    }
    // Hiding comes first and showing second, so a key named in both the chosen group and another
    // group ends up shown.
    for (const QString &key : std::as_const(hide))
        if (QWidget *editor = FindParameterEditor(key))
            editor->hide();
    for (const QString &key : std::as_const(show))
        if (QWidget *editor = FindParameterEditor(key))
            editor->show();
}

void TFrameLoadDatabase::ApplyVisibilityRules()
{
    // Each rule is applied with the current text of its own editor, in stored order, so a later
    // rule may undo what an earlier one showed; a rule whose key has no editor is skipped.
    for (int i = 0; i < VisibilityRules->Count(); ++i) {
        const QString key = VisibilityRules->GetName(i);
        QWidget *editor = FindParameterEditor(key);
        if (!editor)
            continue;
        QString value;
        if (auto *combo = qobject_cast<QComboBox *>(editor))
            value = combo->currentText();
        else if (auto *edit = qobject_cast<QLineEdit *>(editor))
            value = edit->text();
        else if (auto *box = qobject_cast<QAbstractSpinBox *>(editor))
            value = box->text();
        ApplyVisibilityRule(key, value);
    }
}

void TFrameLoadDatabase::GroupComboChange(TQVRLabeledComboBox *Combo)
{
    ApplyVisibilityRule(EditorCaptionKey(EditorCaption(Combo)), Combo->currentText());
    // The panel height then follows the new number of visible rows.
    ArrangeParameters();
}

void TFrameLoadDatabase::ArrangeParameters()
{
    int visible = 0;
    for (QWidget *editor : ParameterEditors())
        if (IsEditorVisible(editor))
            ++visible;
    // Example: three visible editors give 24 * 3 + 28 = 100 pixels for the panel and its group
    // box.
    const int height = RowHeight * visible + 28;
    pConnectionParameters->setFixedHeight(height);
    gpConnectionParameters->setGeometry(0, 0, pConnectionParameters->width(), height);
    ArrangeLabeledControls(gpConnectionParameters, gpConnectionParameters->width(), MinCaptionWidth, RowHeight);
    // Rearranging is also where the pickers get the current mode's file filter again.
    ApplyFileFilter();
}

void TFrameLoadDatabase::ApplyFileFilter()
{
    const QString filter = ModeFileFilter();
    for (QWidget *editor : ParameterEditors())
        if (auto *picker = dynamic_cast<TQVRLabeledFilePicker *>(editor))
            picker->Filter = filter;
}

void TFrameLoadDatabase::BuildParameterEditors(TQVRSettingsList *List)
{
    // OnChange sees the values before any editor does, and may change them.
    if (OnChange)
        OnChange(List);
    FBuilding = true;
    try {
        for (QWidget *editor : ParameterEditors()) {
            const QString key = EditorCaptionKey(EditorCaption(editor));
            if (key.isEmpty())
                continue;
            const QString value = List ? List->GetValue(key) : QString();
            if (auto *box = qobject_cast<QCheckBox *>(editor)) {
                box->setChecked(IsOneOrYes(value));
            } else if (auto *number = dynamic_cast<TQVRLabeledIntegerEdit *>(editor)) {
                bool ok = false;
                const int v = value.trimmed().toInt(&ok);
                // A value that is not a whole number leaves the field's previous value.
                if (ok)
                    number->SetValue(v);
            } else if (auto *combo = qobject_cast<QComboBox *>(editor)) {
                // A text that is not in the list falls back to the first choice; an empty combo
                // gets index -1.
                int index = combo->findText(value);
                if (index < 0 && combo->count() > 0)
                    index = 0;
                combo->setCurrentIndex(index);
            } else if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
                edit->setText(value);
            }
        }
    } catch (...) {
        // The flag is cleared on failure too, or later group changes would be ignored.
        FBuilding = false;
        throw;
    }
    FBuilding = false;
    // Rules are applied once, now that every value is in, and then the rows are arranged for what
    // is shown.
    ApplyVisibilityRules();
    ArrangeParameters();
}

void TFrameLoadDatabase::GetParameters(TQVRSettingsList *List, bool OnlyVisible) const
{
    // Only keys that have an editor are written, and with OnlyVisible the hidden editors are left
    // out as well.
    for (QWidget *editor : ParameterEditors()) {
        if (OnlyVisible && !IsEditorVisible(editor))
            continue;
        const QString key = EditorCaptionKey(EditorCaption(editor));
        if (key.isEmpty())
            continue;
        if (auto *box = qobject_cast<QCheckBox *>(editor)) {
            List->SetValue(key, BoolToDigit(box->isChecked()));
        } else if (auto *number = dynamic_cast<TQVRLabeledIntegerEdit *>(editor)) {
            // An emptied port is passed on empty, so that the check names it.
            const QString text = number->cleanText().trimmed();
            bool ok = false;
            // Example: " 0050" is written as "50"; text that is not a number writes nothing, so
            // the key keeps whatever List already held.
            const int v = text.toInt(&ok);
            if (text.isEmpty())
                List->SetValue(key, QString());
            else if (ok)
                List->SetValue(key, QString::number(v));
        } else if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            List->SetValue(key, combo->currentText());
        } else if (auto *file = dynamic_cast<TQVRLabeledFilePicker *>(editor)) {
            const QString text = file->text();
            // A non-empty file text goes through ResolveDocumentsPath; a folder always gets a
            // trailing delimiter.
            List->SetValue(key, text.isEmpty() ? text : ResolveDocumentsPath(text));
        } else if (auto *folder = dynamic_cast<TQVRLabeledDirectoryPicker *>(editor)) {
            List->SetValue(key, IncludeTrailingPathDelimiter(folder->text()));
        } else if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
            List->SetValue(key, edit->text());
        }
    }
}

QList<QPair<QString, QString>> TFrameLoadDatabase::EditorTexts() const
{
    // The texts as they stand, not as GetParameters reads them: a bare file name stays bare.
    QList<QPair<QString, QString>> texts;
    for (QWidget *editor : ParameterEditors()) {
        const QString key = EditorCaptionKey(EditorCaption(editor));
        if (key.isEmpty())
            continue;
        QString text;
        if (auto *box = qobject_cast<QCheckBox *>(editor))
            text = BoolToDigit(box->isChecked());
        else if (auto *number = qobject_cast<QAbstractSpinBox *>(editor))
            text = number->text().trimmed();
        else if (auto *combo = qobject_cast<QComboBox *>(editor))
            text = combo->currentText();
        else if (auto *edit = qobject_cast<QLineEdit *>(editor))
            text = edit->text();
        // Pairs are kept in editor order; SetDBID stores them under the system being left.
        texts.append({key, text});
    }
    return texts;
}

void TFrameLoadDatabase::RestoreEditorTexts(const QList<QPair<QString, QString>> &Texts)
{
    TQVRSettingsList values;
    for (const auto &[key, text] : Texts)
        values.SetValue(key, text);
    // Going through BuildParameterEditors means the group rules and the row layout follow the
    // restored texts.
    BuildParameterEditors(&values);
    // A number field keeps its value for an empty text; one that was emptied is empty again.
    for (const auto &[key, text] : Texts)
        if (auto *number = qobject_cast<QAbstractSpinBox *>(FindParameterEditor(key)); number && text.isEmpty())
            number->clear();
}

void TFrameLoadDatabase::Validate() const
{
    // The field that is wanted takes the keyboard, so that what is missing is typed there.
    const auto refuse = [this](QWidget *Field, const QString &Message) {
        // The focus moves only to a field that is shown and enabled; the message is raised either
        // way.
        if (Field && Field->isVisibleTo(this) && Field->isEnabled()) {
            Field->setFocus();
            if (auto *edit = qobject_cast<QLineEdit *>(Field))
                edit->selectAll();
            else if (auto *number = qobject_cast<QAbstractSpinBox *>(Field))
                number->selectAll();
        }
        // refuse always throws, so each check below it is reached only when the earlier ones pass.
        throw EQVRException(Message);
    };
    if (DBID.isEmpty())
        refuse(cbDatabaseType, QStringLiteral("Database type is required."));
    TQVRSettingsList values;
    // Only visible values are checked: a required field that a group rule hides is not demanded.
    GetParameters(&values, true);
    static const QList<QPair<QString, QString>> Required{
        {ParamDatabaseName, QStringLiteral("Database name is required.")},
        {ParamTNSName, QStringLiteral("TNS name is required.")},
        {ParamServerName, QStringLiteral("Server name is required.")},
        {ParamDatabaseFile, QStringLiteral("Database file is required.")},
        {ParamSQLCreateFile, QStringLiteral("SQL create file is required.")},
        {ParamSQLDropFile, QStringLiteral("SQL drop file is required.")},
        {ParamSQLModifyFile, QStringLiteral("SQL modify file is required.")},
        {ParamDatabaseDirectory, QStringLiteral("Database directory is required.")},
        {ParamPort, QStringLiteral("Port is required.")},
    };
    for (int i = 0; i < values.Count(); ++i) {
        // Keys are upper-cased and compared exactly with the required list.
        const QString key = UpperCase(values.GetName(i));
        const QString value = TrimBlanks(values.Values().at(i));
        for (const auto &[name, message] : Required) {
            if (key != name)
                continue;
            if (value.isEmpty())
                refuse(FindParameterEditor(key), message);
            // Example: a port of "-5" passes the empty check and is refused here with its own
            // message.
            if (key == ParamPort && value.toInt() < 0)
                refuse(FindParameterEditor(key), QStringLiteral("Port may not be less than zero."));
        }
    }
}

void TFrameLoadDatabase::PrepareConnection(TDBConnection &Connection) const
{
    TQVRSettingsList values;
    // The connection gets the visible values under the chosen DBID, the same values that Validate
    // checked.
    GetParameters(&values, true);
    Connection.SetDBID(DBID);
    Connection.Params->Assign(values);
}

void TFrameLoadDatabase::TestConnection()
{
    // The driver comes first: with no type chosen the factory's message is the one shown.
    auto connection = CreateDBConnection(GetDBMSDriverName(DBID));
    Validate();
    PrepareConnection(*connection);
    {
        // The wait message lives only in this block, so it closes before the success box opens.
        const TWaitMessage wait(QStringLiteral("Testing connection to ") + connection->GetDescription()
                                + QStringLiteral("."));
        connection->Connect();
        try {
            // OnTestConnected runs on the open connection; whether it succeeds or throws, the
            // connection is closed before the outcome is shown.
            if (OnTestConnected)
                OnTestConnected(*connection);
        } catch (...) {
            connection->Disconnect();
            throw;
        }
        connection->Disconnect();
    }
    ShowInfoMessage(QStringLiteral("Connected successfully."));
}

void TFrameLoadDatabase::bTestConnectionClick()
{
    RunShowingErrors([&] { TestConnection(); });
}

void TFrameLoadDatabase::PickDatabaseName()
{
    QStringList names;
    {
        const TWaitMessage wait(QStringLiteral("Collecting database names. Please wait...."));
        // The names are fetched with the visible parameters as they stand; Validate is not called
        // first.
        auto connection = CreateDBConnection(GetDBMSDriverName(DBID));
        PrepareConnection(*connection);
        connection->GetDatabaseNames(names);
    }
    // A sorted list without duplicates, letter case folded as everywhere in names.
    std::sort(names.begin(), names.end(), [](const QString &A, const QString &B) { return CompareText(A, B) < 0; });
    // Sorting groups names that differ only in letter case next to each other, and unique then
    // keeps one spelling of each. Example: "Main", "alpha", "MAIN" becomes alpha followed by one
    // of Main and MAIN.
    names.erase(std::unique(names.begin(), names.end(), [](const QString &A, const QString &B) { return SameText(A, B); }),
                names.end());
    auto *edit = qobject_cast<QLineEdit *>(FindParameterEditor(ParamDatabaseName));
    // The database already chosen is the one the list shows selected.
    const QString chosen =
        ExecutePickList(names, QStringLiteral("Select a database"), QString(), edit ? edit->text().trimmed() : QString());
    // An empty choice leaves the field as it was.
    if (chosen.isEmpty())
        return;
    if (edit) {
        edit->setText(chosen);
        if (edit->isVisible() && edit->isEnabled())
            edit->setFocus();
    }
}

void TFrameLoadDatabase::StoredConnectionChosen()
{
    if (!IsStoredConnectionVisible())
        return;
    const QString name = cbStoredDatabaseConnection->currentText();
    // Nothing happens for the hidden panel, the "<nil>" entry, or a frame without stored
    // connections.
    if (name == QLatin1String("<nil>") || !StoredConnections)
        return;
    auto *stored = dynamic_cast<TQVRStoredDBConnection *>(StoredConnections->FindByName(name));
    if (!stored)
        return;
    TTargetDatabaseRec rec;
    StoredConnections->TargetDatabases.FindByID(stored->DBID, rec);
    const int index = cbDatabaseType->findText(rec.Name);
    // A stored system that is not in the allowed type list changes nothing.
    if (index < 0)
        return;
    {
        const QSignalBlocker blocker(cbDatabaseType);
        cbDatabaseType->setCurrentIndex(index);
    }
    // With DBID cleared, SetDBID reloads the definition even for the system already chosen, and
    // the texts of the previous system are not saved into FTypedValues.
    DBID.clear();
    cbDatabaseTypeClick();
    Parameters->Assign(stored->Params.get());
    // The stored values are written over the defaults, and the group rules are then applied to
    // them.
    BuildParameterEditors(Parameters.get());
}
