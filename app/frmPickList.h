#pragma once

// A small modal list to pick one text from, with an edit line above it for typing the beginning
// of an entry.

#include "frmSimple.h"

#include <QStringList>

class QFrame;
class QLineEdit;
class QListWidget;

class TFormPickList : public TFormSimple
{
    Q_OBJECT
public:
    TFormPickList(QWidget *Owner, const QString &HelpTopic, const QStringList &Items);

    QFrame *Panel2 = nullptr;
    QFrame *Panel3 = nullptr;
    QLineEdit *eText = nullptr;
    QListWidget *ListBox = nullptr;

    // The entry at the selected index; empty when nothing is selected.
    QString SelectedItem() const;
    // Selects the entry equal to a text (in its letter case, or else in any) and takes it into
    // the edit; false, and nothing changed, when there is none. The list shows it once shown.
    bool SelectEntry(const QString &Text);
    // Selects the first entry that begins with the typed text in any letter case.
    void FindTypedText();
    // Copies the selected entry into the edit and gives the edit the focus.
    void TakeSelectedItem();

protected:
    void FormShow() override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void eTextKeyDown(QKeyEvent *Event, bool &Handled);
    void ListBoxClick();
    void ListBoxDblClick();
    void Panel3Resize();
    void bHelpClick();

    QString FHelpTopic;
};

// Shows the pick list, with the entry equal to Current selected when there is one (otherwise the
// first); the picked entry on OK, otherwise the empty text.
QString ExecutePickList(const QStringList &Items, const QString &Caption, const QString &HelpTopic,
                        const QString &Current = QString());
