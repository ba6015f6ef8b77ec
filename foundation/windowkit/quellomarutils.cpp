/*
 * Lays out caption labels and columns of labelled controls, and opens folders, files and addresses
 * through the desktop. A caption's corner comes from BoundLabelPosition, and FollowControl keeps a
 * companion widget with its control as that control's events arrive. ArrangeLabeledControls walks
 * the parent's children in focus-chain order and sizes the caption column with MaxCaptionWidth. It
 * then places each editor to the right of that column and asks the control to place its own
 * companions. BrowseForFolder can be answered by the installed hook in place of the real dialog.
 */
#include "quellomarutils.h"

#include "zButtonEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

namespace {

// Empty until SetBrowseForFolderHook installs one; while it is empty BrowseForFolder shows the
// real dialog.
TBrowseForFolderHook GBrowseForFolderHook;

// Caption labels and bound buttons are companions placed by their own control, so they never count
// as rows.
bool IsLayoutHelper(const QWidget *Widget)
{
    return qobject_cast<const TQVRBoundLabel *>(Widget) || qobject_cast<const TQVRBoundButton *>(Widget);
}

} // namespace

QPoint BoundLabelPosition(const QRect &Control, const QSize &Label, int Spacing, TLabelPosition Position,
                          int CaptionWidth)
{
    const int L = Control.left(), T = Control.top(), W = Control.width(), H = Control.height();
    const int lw = Label.width(), lh = Label.height();
    // Centres the label vertically on the control. For a control at (100,50) sized 200x24 and a
    // label 60x16, middle is 50+(24-16)/2 = 54.
    const int middle = T + (H - lh) / 2;
    switch (Position) {
    case lpAbove:
        return QPoint(L, T - lh - Spacing);
    case lpBelow:
        return QPoint(L, T + H + Spacing);
    case lpRight:
        return QPoint(L + W + Spacing, middle);
    case lpLeft:
    default:
        // A shared caption width puts every label at the same left edge. With CaptionWidth 90 the
        // label goes to x=10; without it, with spacing 4 and the label 60 wide, x is 100-60-4 =
        // 36.
        if (CaptionWidth >= 1)
            return QPoint(L - CaptionWidth, middle);
        return QPoint(L - lw - Spacing, middle);
    }
}

void PositionBoundLabel(QWidget *Control, QWidget *Label, int Spacing, TLabelPosition Position, int CaptionWidth)
{
    if (!Control || !Label)
        return;
    Label->move(BoundLabelPosition(Control->geometry(), Label->size(), Spacing, Position, CaptionWidth));
}

void FollowControl(QWidget *Control, QWidget *Companion, QEvent::Type Type, const std::function<void()> &Place)
{
    if (!Control || !Companion)
        return;
    switch (Type) {
    case QEvent::Move:
    case QEvent::Resize:
        Place();
        break;
    case QEvent::ParentChange:
        Companion->setParent(Control->parentWidget());
        // The companion stays hidden while the control has no parent, or while the control itself
        // is hidden.
        Companion->setVisible(Control->parentWidget() && !Control->isHidden());
        Place();
        break;
    case QEvent::ShowToParent:
        Companion->show();
        break;
    case QEvent::HideToParent:
        Companion->hide();
        break;
    case QEvent::EnabledChange:
        Companion->setEnabled(Control->isEnabled());
        break;
    default:
        break;
    }
}

QList<QWidget *> CollectControlsByTabOrder(QWidget *Parent)
{
    QList<QWidget *> result;
    if (!Parent)
        return result;
    // The focus chain is the tab order; every widget is in it, focusable or not.
    for (QWidget *w = Parent->nextInFocusChain(); w && w != Parent; w = w->nextInFocusChain()) {
        // Only direct children become rows. The contains test keeps a widget out of the list a
        // second time.
        if (w->parentWidget() != Parent || result.contains(w))
            continue;
        if (IsLayoutHelper(w) || qobject_cast<TQVRInfoLabel *>(w))
            continue;
        if (w->isVisibleTo(Parent))
            result.append(w);
    }
    return result;
}

QList<QWidget *> CollectVisibleControls(QWidget *Parent)
{
    QList<QWidget *> result;
    if (!Parent)
        return result;
    for (QWidget *w : Parent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!IsLayoutHelper(w) && w->isVisibleTo(Parent))
            result.append(w);
    }
    return result;
}

int CountVisibleControls(QWidget *Parent)
{
    return int(CollectVisibleControls(Parent).size());
}

int MaxCaptionWidth(const QList<QWidget *> &Controls)
{
    int result = 0;
    for (QWidget *w : Controls) {
        auto *labeled = dynamic_cast<IQVRLabeledControl *>(w);
        // Plain-text editors neither widen the caption column nor sit in it;
        // ArrangeLabeledControls just moves them to the left margin.
        if (!labeled || !labeled->BoundLabel() || qobject_cast<QPlainTextEdit *>(w))
            continue;
        result = qMax(result, TextWidthInFont(w->font(), labeled->BoundLabel()->Caption()));
    }
    return result;
}

void ArrangeLabeledControls(QWidget *Parent, int Width, int MinCaptionWidth, int RowHeight)
{
    if (!Parent)
        return;
    const QList<QWidget *> controls = CollectControlsByTabOrder(Parent);
    const int cw = qMax(MinCaptionWidth, MaxCaptionWidth(controls));
    for (int i = 0; i < controls.size(); ++i) {
        QWidget *w = controls[i];
        // Check boxes start 2 pixels lower than the other rows.
        const int top = i * RowHeight + (qobject_cast<QCheckBox *>(w) ? 20 : 18);
        auto *labeled = dynamic_cast<IQVRLabeledControl *>(w);
        if (labeled && !qobject_cast<QPlainTextEdit *>(w)) {
            // The editor starts 8 pixels right of the caption column and leaves 10 pixels at the
            // right edge. With Width 400 and cw 90 it is 292 wide, and 270 wide for a button edit
            // with a 20-pixel button.
            int editWidth = Width - 10 - (cw + 8);
            if (auto *buttonEdit = dynamic_cast<TQVRLabeledButtonEdit *>(w))
                editWidth -= buttonEdit->BoundButton()->width() + 2;
            w->setGeometry(cw + 8, top, editWidth, w->height());
            labeled->SetCaptionWidth(cw);
            labeled->PlaceCompanions();
        } else {
            w->move(8, top);
        }
    }
    // Three rows of 30 give the parent a height of 118.
    Parent->setGeometry(Parent->x(), Parent->y(), Width, int(controls.size()) * RowHeight + 28);
}

TBrowseForFolderHook SetBrowseForFolderHook(TBrowseForFolderHook Hook)
{
    // The previous hook is handed back so that a caller can put it back when done.
    TBrowseForFolderHook previous = std::move(GBrowseForFolderHook);
    GBrowseForFolderHook = std::move(Hook);
    return previous;
}

bool BrowseForFolder(const QString &Caption, const QString &Root, QString &Folder)
{
    if (GBrowseForFolderHook)
        return GBrowseForFolderHook(Caption, Root, Folder);
    // The dialog opens at the current folder if it exists, else at Root.
    const QString start = QDir(Folder).exists() ? Folder : Root;
    const QString chosen = QFileDialog::getExistingDirectory(QApplication::activeWindow(), Caption, start,
                                                             QFileDialog::ShowDirsOnly);
    // An empty answer means the dialog was cancelled; Folder is then left as it was.
    if (chosen.isEmpty())
        return false;
    Folder = QDir::fromNativeSeparators(chosen);
    return true;
}

int ExecuteFile(const QString &File, const QString &Parameters, const QString &Folder, int ShowCommand)
{
    // The desktop opens the file or address itself; nothing here ever goes through a shell
    // command line, so a name cannot smuggle in a command.
    if (File.isEmpty())
        return 2;
    QUrl url(File, QUrl::StrictMode);
    // Anything without a scheme of two or more letters is taken as a local path. A text like
    // "C:\data\x.txt" parses with the one-letter scheme "C", so it is opened as a file. A relative
    // path is resolved against Folder when one is given.
    if (!url.isValid() || url.scheme().size() <= 1) {
        QString path = File;
        if (QFileInfo(path).isRelative() && !Folder.isEmpty())
            path = QDir(Folder).filePath(path);
        url = QUrl::fromLocalFile(path);
    }
    return QDesktopServices::openUrl(url) ? 42 : 2;
}
