/*
 * Edits with a button that opens a chooser for files, folders, colours, fonts or multi-line text.
 * The bound-button edits create a TQVRBoundButton in their parent, beside the edit. Each event
 * they handle is passed to FollowBoundButton so that the button moves, shows, hides and enables
 * with the edit. The embedded edits keep a child QPushButton, which resizeEvent sizes into the
 * right end, and reserve a text margin for it. Alt+Down and F4 reach either kind of button through
 * PressButtonByKey, and a click ends in the virtual ButtonClick of the concrete class.
 */
#include "zButtonEdit.h"

#include "frmMemoDialog.h"
#include "quellomarutils.h"

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QStyle>

namespace {

// File filters are kept as "Description|*.ext;*.ext2|..." pairs; the file dialog wants
// "Description (*.ext *.ext2);;...".
QString DialogFilter(const QString &Filter)
{
    if (Filter.isEmpty())
        return QString();
    const QStringList parts = Filter.split(QLatin1Char('|'));
    QStringList result;
    // Items come in description and pattern pairs, and a trailing description with no patterns is
    // dropped. "Text (*.txt)|*.txt;*.log|All|*.*" becomes "Text (*.txt *.log);;All (*)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        // A parenthesised pattern list already at the end of the description is removed, so that
        // it does not appear twice.
        description.remove(QRegularExpression(QStringLiteral("\\s*\\([^()]*\\)$")));
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        patterns.replace(QLatin1String("*.*"), QLatin1String("*"));
        result << QStringLiteral("%1 (%2)").arg(description, patterns.trimmed());
    }
    return result.join(QLatin1String(";;"));
}

QString ChooseFile(QWidget *Parent, const QString &Text, const QString &Filter, const QString &DefaultExt)
{
    QString fileName, folder;
    FileChooserStart(Text, fileName, folder);
    QFileDialog dialog(Parent);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(DialogFilter(Filter));
    // ".txt" becomes "txt", since the dialog takes the suffix without its dot.
    dialog.setDefaultSuffix(DefaultExt.startsWith(QLatin1Char('.')) ? DefaultExt.mid(1) : DefaultExt);
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
    else if (!folder.isEmpty())
        dialog.setDirectory(folder);
    // A cancelled dialog gives an empty string, and callers then leave their text as it was.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

void UseFolderGlyph(TQVRBoundButton *Button)
{
    // The text is cleared so that only the folder icon shows.
    Button->setText(QString());
    Button->setIcon(Button->style()->standardIcon(QStyle::SP_DirOpenIcon));
}

bool ChooseFolder(QString &Text)
{
    QString folder = Text;
    if (!BrowseForFolder(QStringLiteral("Select Directory"), QString(), folder))
        return false;
    // On cancel Text is untouched; on success it always ends in "/".
    Text = FolderText(folder);
    return true;
}

} // namespace

// The button's parent is the edit's parent, so it shares the edit's coordinates and sits beside
// the edit, not inside it. NoFocus keeps Tab from stopping on it.
TQVRBoundButton::TQVRBoundButton(QWidget *Edit) : QToolButton(Edit->parentWidget())
{
    setObjectName(QStringLiteral("BoundButton"));
    setText(QStringLiteral("..."));
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
}

bool PressButtonByKey(QEvent *Event, QAbstractButton *Button)
{
    if (!Button || (Event->type() != QEvent::KeyPress && Event->type() != QEvent::ShortcutOverride))
        return false;
    const auto *key = static_cast<QKeyEvent *>(Event);
    // The keypad flag is dropped so that Alt+Down on the numeric keypad also counts.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    const bool opens = (key->key() == Qt::Key_Down && modifiers == Qt::AltModifier)
                       || (key->key() == Qt::Key_F4 && modifiers == Qt::NoModifier);
    if (!opens || !Button->isEnabled() || !Button->isVisible())
        return false;
    // Taking the override keeps a window's shortcut on the same key from having it first.
    Event->accept();
    // A ShortcutOverride only claims the key. The click comes from the KeyPress that follows, so
    // one key press clicks once.
    if (Event->type() == QEvent::KeyPress)
        Button->click();
    return true;
}

void PlaceBoundButton(QWidget *Edit, TQVRBoundButton *Button)
{
    // For an edit at x=100 that is 200 wide, the button goes to x=302, is 20 wide and has the
    // edit's height.
    if (Edit && Button)
        Button->setGeometry(Edit->x() + Edit->width() + 2, Edit->y(), 20, Edit->height());
}

void FollowBoundButton(QWidget *Edit, TQVRBoundButton *Button, QEvent::Type Type)
{
    FollowControl(Edit, Button, Type, [Edit, Button] { PlaceBoundButton(Edit, Button); });
}

void FileChooserStart(const QString &Text, QString &FileName, QString &InitialFolder)
{
    // Both outputs are cleared first, so a text that leads nowhere leaves both empty.
    FileName.clear();
    InitialFolder.clear();
    if (Text.isEmpty())
        return;
    const QFileInfo info(Text);
    if (info.isFile()) {
        FileName = Text;
        return;
    }
    const QString folder = info.path();
    // A file that does not exist yet still opens the chooser in its folder when that folder
    // exists.
    if (!folder.isEmpty() && QDir(folder).exists())
        InitialFolder = folder;
}

QString FolderText(const QString &Folder)
{
    const QString path = QDir::fromNativeSeparators(Folder);
    // "C:\data" becomes "C:/data/"; a path already ending in "/" is kept as it is.
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// ---------------------------------------------------------------- bound-button family

TQVRButtonEdit::TQVRButtonEdit(QWidget *Parent) : TQVRCustomEdit(Parent)
{
    // If the edit has no parent yet, the ParentChange event later moves the button to the edit's
    // parent.
    FButton = new TQVRBoundButton(this);
    connect(FButton, &QToolButton::clicked, this, [this] { ButtonClick(); });
    PlaceBoundButton(this, FButton);
}

TQVRButtonEdit::~TQVRButtonEdit()
{
    // The button is not a child of the edit, so it is not freed with it. The QPointer is null if
    // the shared parent has already freed the button.
    delete FButton.data();
}

bool TQVRButtonEdit::event(QEvent *Event)
{
    // The key test comes before the base handler, so that the edit cannot use Alt+Down or F4
    // first.
    if (PressButtonByKey(Event, FButton))
        return true;
    const bool result = TQVRCustomEdit::event(Event);
    // The button follows only after the base handler has applied the move or resize.
    FollowBoundButton(this, FButton, Event->type());
    return result;
}

TQVRFilePicker::TQVRFilePicker(QWidget *Parent) : TQVRButtonEdit(Parent)
{
    UseFolderGlyph(BoundButton());
}

void TQVRFilePicker::ButtonClick()
{
    const QString chosen = ChooseFile(this, text(), Filter, DefaultExt);
    if (!chosen.isEmpty())
        setText(chosen);
    // The edit is only asked to take focus back when it is enabled and visible.
    if (isEnabled() && isVisible())
        setFocus();
}

TQVRDirectoryPicker::TQVRDirectoryPicker(QWidget *Parent) : TQVRButtonEdit(Parent)
{
    UseFolderGlyph(BoundButton());
}

void TQVRDirectoryPicker::ButtonClick()
{
    QString folder = text();
    if (ChooseFolder(folder))
        setText(folder);
    if (isEnabled() && isVisible())
        setFocus();
}

TQVRLabeledButtonEdit::TQVRLabeledButtonEdit(QWidget *Parent) : TQVRLabeledEdit(Parent)
{
    FButton = new TQVRBoundButton(this);
    QObject::connect(FButton, &QToolButton::clicked, this, [this] { ClickButton(); });
    PlaceBoundButton(this, FButton);
}

TQVRLabeledButtonEdit::~TQVRLabeledButtonEdit()
{
    delete FButton.data();
}

void TQVRLabeledButtonEdit::PlaceCompanions()
{
    // The caption label is placed first, then the button at the edit's right.
    TQVRLabeledEdit::PlaceCompanions();
    PlaceBoundButton(this, FButton);
}

// Public entry to the protected virtual ButtonClick.
void TQVRLabeledButtonEdit::ClickButton()
{
    ButtonClick();
}

void TQVRLabeledButtonEdit::ButtonClick()
{
    // Without an owner handler, a click does nothing here.
    if (OnButtonClick)
        OnButtonClick(this);
}

bool TQVRLabeledButtonEdit::event(QEvent *Event)
{
    if (PressButtonByKey(Event, FButton))
        return true;
    const bool result = TQVRLabeledEdit::event(Event);
    FollowBoundButton(this, FButton, Event->type());
    return result;
}

TQVRLabeledFilePicker::TQVRLabeledFilePicker(QWidget *Parent) : TQVRLabeledButtonEdit(Parent)
{
    UseFolderGlyph(BoundButton());
}

void TQVRLabeledFilePicker::ButtonClick()
{
    const QString chosen = ChooseFile(this, text(), Filter, DefaultExt);
    if (!chosen.isEmpty())
        setText(chosen);
}

TQVRLabeledDirectoryPicker::TQVRLabeledDirectoryPicker(QWidget *Parent) : TQVRLabeledButtonEdit(Parent)
{
    UseFolderGlyph(BoundButton());
}

void TQVRLabeledDirectoryPicker::ButtonClick()
{
    QString folder = text();
    if (ChooseFolder(folder))
        setText(folder);
}

// ---------------------------------------------------------------- embedded family

QRect EmbeddedButtonRect(const QSize &Client, int Border)
{
    // Square button inside the border. A 120x24 client with border 1 gives QRect(97, 1, 22, 22).
    const int height = Client.height() - 2 * Border;
    const int width = height;
    return QRect(Client.width() - width - Border, Border, width, height);
}

TQVRCustomButtonEditEx::TQVRCustomButtonEditEx(QWidget *Parent) : TQVRCustomEdit(Parent)
{
    // A child of the edit, so it draws inside it. It shows an arrow cursor rather than the edit's
    // text cursor.
    FButton = new QPushButton(QStringLiteral("..."), this);
    FButton->setFocusPolicy(Qt::NoFocus);
    FButton->setCursor(Qt::ArrowCursor);
    connect(FButton, &QPushButton::clicked, this, [this] { ClickButton(); });
}

void TQVRCustomButtonEditEx::ClickButton()
{
    ButtonClick();
}

bool TQVRCustomButtonEditEx::event(QEvent *Event)
{
    // A key that presses the button never reaches the edit.
    return PressButtonByKey(Event, FButton) || TQVRCustomEdit::event(Event);
}

void TQVRCustomButtonEditEx::resizeEvent(QResizeEvent *Event)
{
    TQVRCustomEdit::resizeEvent(Event);
    const QRect area = EmbeddedButtonRect(Event->size(), hasFrame() ? 1 : 0);
    FButton->setGeometry(area);
    // The text must not run under the button.
    setTextMargins(0, 0, area.width(), 0);
}

TQVRButtonEditEx::TQVRButtonEditEx(QWidget *Parent) : TQVRCustomButtonEditEx(Parent) {}

void TQVRButtonEditEx::ButtonClick()
{
    // The owner's handler runs first, and then the memo editor always opens on the current text.
    if (OnButtonClick)
        OnButtonClick(this);
    setText(EditMemoText(text()));
    setFocus();
}

TQVRColorPickerEx::TQVRColorPickerEx(QWidget *Parent) : TQVRCustomButtonEditEx(Parent)
{
    SetColor(clWindow);
}

void TQVRColorPickerEx::SetColor(TColor Color)
{
    FColor = Color;
    QPalette p = palette();
    // The chosen colour is shown as the edit's background.
    p.setColor(QPalette::Base, ColorToQColor(Color));
    setPalette(p);
}

void TQVRColorPickerEx::ButtonClick()
{
    const QColor chosen = QColorDialog::getColor(ColorToQColor(FColor), this);
    // A cancelled colour dialog gives an invalid colour, which keeps the old one.
    if (chosen.isValid())
        SetColor(QColorToColor(chosen));
    setFocus();
}

TQVRFontPickerEx::TQVRFontPickerEx(QWidget *Parent) : QPushButton(Parent)
{
    // The starting font is the button's own font.
    SetPickedFont(TFont::FromQFont(font()));
    connect(this, &QPushButton::clicked, this, &TQVRFontPickerEx::Pick);
}

void TQVRFontPickerEx::SetPickedFont(const TFont &Font)
{
    FFont = Font;
    // The stored copy drops the change handler, so changes to it call nobody.
    FFont.OnChange = nullptr;
    setFont(FFont.ToQFont());
    setText(FontToString(FFont));
}

void TQVRFontPickerEx::Pick()
{
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, FFont.ToQFont(), this);
    if (ok)
        SetPickedFont(TFont::FromQFont(chosen, FFont.Color));
    setFocus();
}
