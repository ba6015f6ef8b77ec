#pragma once

// The multi-line text editor.

#include "frmSTD.h"

class QFrame;
class QPlainTextEdit;

class TFormMemoDialog : public TFormSTD
{
    Q_OBJECT
public:
    explicit TFormMemoDialog(QWidget *Owner);

    QFrame *Panel2 = nullptr;
    QPlainTextEdit *memText = nullptr;

protected:
    void FormShow() override;
};

// Edits a text in the editor; the edited text when confirmed, otherwise the text given.
QString EditMemoText(const QString &Text);
