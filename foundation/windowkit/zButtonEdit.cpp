#include "zButtonEdit.h"

#include "frmMemoDialog.h"
#include "quellomarutils.h"

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QStyle>

namespace {

// File filters are kept as "Description|*.ext;*.ext2|..." pairs; the file dialog wants
// "Description (*.ext *.ext2);;...".
QString DialogFilter(const QString &filter)
{
    if (filter.isEmpty())
        return QString();
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList result;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        description.remove(QRegularExpression(QStringLiteral("\\s*\\([^()]*\\)$")));
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        patterns.replace(QLatin1String("*.*"), QLatin1String("*"));
        result << QStringLiteral("%1 (%2)").arg(description, patterns.trimmed());
    }
    return result.join(QLatin1String(";;"));
}

QString ChooseFile(QWidget *parent, const QString &text, const QString &filter, const QString &defaultExt)
{
    QString fileName, folder;
    FileChooserStart(text, fileName, folder);
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(DialogFilter(filter));
    dialog.setDefaultSuffix(defaultExt.startsWith(QLatin1Char('.')) ? defaultExt.mid(1) : defaultExt);
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
    else if (!folder.isEmpty())
        dialog.setDirectory(folder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

void UseFolderGlyph(TQVRBoundButton *button)
{
    button->setText(QString());
    button->setIcon(button->style()->standardIcon(QStyle::SP_DirOpenIcon));
}

bool ChooseFolder(QString &text)
{
    QString folder = text;
    if (!BrowseForFolder(QStringLiteral("Select Directory"), QString(), folder))
        return false;
    text = FolderText(folder);
    return true;
}

} // namespace

TQVRBoundButton::TQVRBoundButton(QWidget *edit) : QToolButton(edit->parentWidget())
{
    setObjectName(QStringLiteral("BoundButton"));
    setText(QStringLiteral("..."));
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
}

void PlaceBoundButton(QWidget *edit, TQVRBoundButton *button)
{
    if (edit && button)
        button->setGeometry(edit->x() + edit->width() + 2, edit->y(), 20, edit->height());
}

void FollowBoundButton(QWidget *edit, TQVRBoundButton *button, QEvent::Type type)
{
    FollowControl(edit, button, type, [edit, button] { PlaceBoundButton(edit, button); });
}

void FileChooserStart(const QString &text, QString &fileName, QString &initialFolder)
{
    fileName.clear();
    initialFolder.clear();
    if (text.isEmpty())
        return;
    const QFileInfo info(text);
    if (info.isFile()) {
        fileName = text;
        return;
    }
    const QString folder = info.path();
    if (!folder.isEmpty() && QDir(folder).exists())
        initialFolder = folder;
}

QString FolderText(const QString &folder)
{
    const QString path = QDir::fromNativeSeparators(folder);
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// ---------------------------------------------------------------- bound-button family

TQVRButtonEdit::TQVRButtonEdit(QWidget *parent) : TQVRCustomEdit(parent)
{
    FButton = new TQVRBoundButton(this);
    connect(FButton, &QToolButton::clicked, this, [this] { ButtonClick(); });
    PlaceBoundButton(this, FButton);
}

TQVRButtonEdit::~TQVRButtonEdit()
{
    delete FButton.data();
}

bool TQVRButtonEdit::event(QEvent *event)
{
    const bool result = TQVRCustomEdit::event(event);
    FollowBoundButton(this, FButton, event->type());
    return result;
}

TQVRFilePicker::TQVRFilePicker(QWidget *parent) : TQVRButtonEdit(parent)
{
    UseFolderGlyph(BoundButton());
}

void TQVRFilePicker::ButtonClick()
{
    const QString chosen = ChooseFile(this, text(), Filter, DefaultExt);
    if (!chosen.isEmpty())
        setText(chosen);
    if (isEnabled() && isVisible())
        setFocus();
}

TQVRDirectoryPicker::TQVRDirectoryPicker(QWidget *parent) : TQVRButtonEdit(parent)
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

TQVRLabeledButtonEdit::TQVRLabeledButtonEdit(QWidget *parent) : TQVRLabeledEdit(parent)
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
    TQVRLabeledEdit::PlaceCompanions();
    PlaceBoundButton(this, FButton);
}

void TQVRLabeledButtonEdit::ClickButton()
{
    ButtonClick();
}

void TQVRLabeledButtonEdit::ButtonClick()
{
    if (OnButtonClick)
        OnButtonClick(this);
}

bool TQVRLabeledButtonEdit::event(QEvent *event)
{
    const bool result = TQVRLabeledEdit::event(event);
    FollowBoundButton(this, FButton, event->type());
    return result;
}

TQVRLabeledFilePicker::TQVRLabeledFilePicker(QWidget *parent) : TQVRLabeledButtonEdit(parent)
{
    UseFolderGlyph(BoundButton());
}

void TQVRLabeledFilePicker::ButtonClick()
{
    const QString chosen = ChooseFile(this, text(), Filter, DefaultExt);
    if (!chosen.isEmpty())
        setText(chosen);
}

TQVRLabeledDirectoryPicker::TQVRLabeledDirectoryPicker(QWidget *parent) : TQVRLabeledButtonEdit(parent)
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

QRect EmbeddedButtonRect(const QSize &client, int border)
{
    const int height = client.height() - 2 * border;
    const int width = height;
    return QRect(client.width() - width - border, border, width, height);
}

TQVRCustomButtonEditEx::TQVRCustomButtonEditEx(QWidget *parent) : TQVRCustomEdit(parent)
{
    FButton = new QPushButton(QStringLiteral("..."), this);
    FButton->setFocusPolicy(Qt::NoFocus);
    FButton->setCursor(Qt::ArrowCursor);
    connect(FButton, &QPushButton::clicked, this, [this] { ClickButton(); });
}

void TQVRCustomButtonEditEx::ClickButton()
{
    ButtonClick();
}

void TQVRCustomButtonEditEx::resizeEvent(QResizeEvent *event)
{
    TQVRCustomEdit::resizeEvent(event);
    const QRect area = EmbeddedButtonRect(event->size(), hasFrame() ? 1 : 0);
    FButton->setGeometry(area);
    // The text must not run under the button.
    setTextMargins(0, 0, area.width(), 0);
}

TQVRButtonEditEx::TQVRButtonEditEx(QWidget *parent) : TQVRCustomButtonEditEx(parent) {}

void TQVRButtonEditEx::ButtonClick()
{
    if (OnButtonClick)
        OnButtonClick(this);
    setText(EditMemoText(text()));
    setFocus();
}

TQVRColorPickerEx::TQVRColorPickerEx(QWidget *parent) : TQVRCustomButtonEditEx(parent)
{
    SetColor(clWindow);
}

void TQVRColorPickerEx::SetColor(TColor color)
{
    FColor = color;
    QPalette p = palette();
    p.setColor(QPalette::Base, ColorToQColor(color));
    setPalette(p);
}

void TQVRColorPickerEx::ButtonClick()
{
    const QColor chosen = QColorDialog::getColor(ColorToQColor(FColor), this);
    if (chosen.isValid())
        SetColor(QColorToColor(chosen));
    setFocus();
}

TQVRFontPickerEx::TQVRFontPickerEx(QWidget *parent) : QPushButton(parent)
{
    SetPickedFont(TFont::FromQFont(font()));
    connect(this, &QPushButton::clicked, this, &TQVRFontPickerEx::Pick);
}

void TQVRFontPickerEx::SetPickedFont(const TFont &font)
{
    FFont = font;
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
