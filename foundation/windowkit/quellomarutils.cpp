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

TBrowseForFolderHook GBrowseForFolderHook;

bool IsLayoutHelper(const QWidget *widget)
{
    return qobject_cast<const TQVRBoundLabel *>(widget) || qobject_cast<const TQVRBoundButton *>(widget);
}

} // namespace

QPoint BoundLabelPosition(const QRect &control, const QSize &label, int spacing, TLabelPosition position,
                          int captionWidth)
{
    const int L = control.left(), T = control.top(), W = control.width(), H = control.height();
    const int lw = label.width(), lh = label.height();
    const int middle = T + (H - lh) / 2;
    switch (position) {
    case lpAbove:
        return QPoint(L, T - lh - spacing);
    case lpBelow:
        return QPoint(L, T + H + spacing);
    case lpRight:
        return QPoint(L + W + spacing, middle);
    case lpLeft:
    default:
        if (captionWidth >= 1)
            return QPoint(L - captionWidth, middle);
        return QPoint(L - lw - spacing, middle);
    }
}

void PositionBoundLabel(QWidget *control, QWidget *label, int spacing, TLabelPosition position, int captionWidth)
{
    if (!control || !label)
        return;
    label->move(BoundLabelPosition(control->geometry(), label->size(), spacing, position, captionWidth));
}

void FollowControl(QWidget *control, QWidget *companion, QEvent::Type type, const std::function<void()> &place)
{
    if (!control || !companion)
        return;
    switch (type) {
    case QEvent::Move:
    case QEvent::Resize:
        place();
        break;
    case QEvent::ParentChange:
        companion->setParent(control->parentWidget());
        companion->setVisible(control->parentWidget() && !control->isHidden());
        place();
        break;
    case QEvent::ShowToParent:
        companion->show();
        break;
    case QEvent::HideToParent:
        companion->hide();
        break;
    case QEvent::EnabledChange:
        companion->setEnabled(control->isEnabled());
        break;
    default:
        break;
    }
}

QList<QWidget *> CollectControlsByTabOrder(QWidget *parent)
{
    QList<QWidget *> result;
    if (!parent)
        return result;
    // The focus chain is the tab order; every widget is in it, focusable or not.
    for (QWidget *w = parent->nextInFocusChain(); w && w != parent; w = w->nextInFocusChain()) {
        if (w->parentWidget() != parent || result.contains(w))
            continue;
        if (IsLayoutHelper(w) || qobject_cast<TQVRInfoLabel *>(w))
            continue;
        if (w->isVisibleTo(parent))
            result.append(w);
    }
    return result;
}

QList<QWidget *> CollectVisibleControls(QWidget *parent)
{
    QList<QWidget *> result;
    if (!parent)
        return result;
    for (QWidget *w : parent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!IsLayoutHelper(w) && w->isVisibleTo(parent))
            result.append(w);
    }
    return result;
}

int CountVisibleControls(QWidget *parent)
{
    return int(CollectVisibleControls(parent).size());
}

int MaxCaptionWidth(const QList<QWidget *> &controls)
{
    int result = 0;
    for (QWidget *w : controls) {
        auto *labeled = dynamic_cast<IQVRLabeledControl *>(w);
        if (!labeled || !labeled->BoundLabel() || qobject_cast<QPlainTextEdit *>(w))
            continue;
        result = qMax(result, TextWidthInFont(w->font(), labeled->BoundLabel()->Caption()));
    }
    return result;
}

void ArrangeLabeledControls(QWidget *parent, int width, int minCaptionWidth, int rowHeight)
{
    if (!parent)
        return;
    const QList<QWidget *> controls = CollectControlsByTabOrder(parent);
    const int cw = qMax(minCaptionWidth, MaxCaptionWidth(controls));
    for (int i = 0; i < controls.size(); ++i) {
        QWidget *w = controls[i];
        const int top = i * rowHeight + (qobject_cast<QCheckBox *>(w) ? 20 : 18);
        auto *labeled = dynamic_cast<IQVRLabeledControl *>(w);
        if (labeled && !qobject_cast<QPlainTextEdit *>(w)) {
            int editWidth = width - 10 - (cw + 8);
            if (auto *buttonEdit = dynamic_cast<TQVRLabeledButtonEdit *>(w))
                editWidth -= buttonEdit->BoundButton()->width() + 2;
            w->setGeometry(cw + 8, top, editWidth, w->height());
            labeled->SetCaptionWidth(cw);
            labeled->PlaceCompanions();
        } else {
            w->move(8, top);
        }
    }
    parent->setGeometry(parent->x(), parent->y(), width, int(controls.size()) * rowHeight + 28);
}

TBrowseForFolderHook SetBrowseForFolderHook(TBrowseForFolderHook hook)
{
    TBrowseForFolderHook previous = std::move(GBrowseForFolderHook);
    GBrowseForFolderHook = std::move(hook);
    return previous;
}

bool BrowseForFolder(const QString &caption, const QString &root, QString &folder)
{
    if (GBrowseForFolderHook)
        return GBrowseForFolderHook(caption, root, folder);
    const QString start = QDir(folder).exists() ? folder : root;
    const QString chosen = QFileDialog::getExistingDirectory(QApplication::activeWindow(), caption, start,
                                                             QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return false;
    folder = QDir::fromNativeSeparators(chosen);
    return true;
}

int ExecuteFile(const QString &file, const QString &parameters, const QString &folder, int showCommand)
{
    // The desktop opens the file or address itself; nothing here ever goes through a shell
    // command line, so a name cannot smuggle in a command.
    if (file.isEmpty())
        return 2;
    QUrl url(file, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().size() <= 1) {
        QString path = file;
        if (QFileInfo(path).isRelative() && !folder.isEmpty())
            path = QDir(folder).filePath(path);
        url = QUrl::fromLocalFile(path);
    }
    return QDesktopServices::openUrl(url) ? 42 : 2;
}
