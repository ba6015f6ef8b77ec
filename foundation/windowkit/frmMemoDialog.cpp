/*
 * A standard dialog holding a padded plain-text editor, with no Help button. EditMemoText runs it
 * modally over the main window and returns the edited text only when the dialog ends with mrOk.
 */
#include "frmMemoDialog.h"

#include <QFrame>
#include <QPlainTextEdit>
#include <QVBoxLayout>

TFormMemoDialog::TFormMemoDialog(QWidget *Owner) : TFormSTD(Owner)
{
    setWindowTitle(QStringLiteral("Editor"));
    Panel2 = new QFrame(Panel1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto *layout = new QVBoxLayout(Panel2);
    layout->setContentsMargins(8, 8, 8, 8);
    memText = new QPlainTextEdit(Panel2);
    memText->setObjectName(QStringLiteral("memText"));
    // Tab reaches OK and Cancel, as in every other dialog.
    memText->setTabChangesFocus(true);
    layout->addWidget(memText);
    ContentLayout()->addWidget(Panel2);
    bHelp->setVisible(false);
}

void TFormMemoDialog::FormShow()
{
    if (memText->isEnabled())
        memText->setFocus();
}

QString EditMemoText(const QString &Text)
{
    TFormMemoDialog dialog(MainForm());
    dialog.memText->setPlainText(Text);
    // Cancel, Escape or closing the window gives back the text exactly as it was passed in.
    if (dialog.ShowModal() == mrOk)
        return dialog.memText->toPlainText();
    return Text;
}
