#pragma once

// The program's one message box: an icon on the left, the message in a read-only text area on
// the right, and a centred row of buttons whose names and captions the caller gives.

#include <QDialog>
#include <QList>
#include <QString>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class TFormDialog : public QDialog
{
    Q_OBJECT
public:
    // kind: 0 or 1 information, 2 question, 3 error; any other value shows no icon.
    TFormDialog(QWidget *Owner, int Kind, const QString &Message, const QString &Captions, const QString &Names);

    // The modal result a button name gives; -1 for a name that makes no button.
    static int ButtonResult(const QString &Name);
    // The message with every "#13#10" turned into a line break.
    static QString MessageText(const QString &Message);
    // The height of the client area for a message of the given number of wrapped lines.
    static int ClientHeight(int Lines, int LineHeight);
    // The left edges of a centred row of buttons with the given widths in a panel.
    static QList<int> CenteredLefts(const QList<int> &Widths, int PanelWidth);
    // The width a button takes for its caption in a font.
    static int ButtonWidth(const QFont &Font, const QString &Caption);
    // The number of lines a text takes when wrapped at a width.
    static int WrappedLineCount(const QFont &Font, const QString &Text, int Width);
    // The width the message area takes for a text: Width, or more where a word is wider, up to
    // Room.
    static int MessageWidth(const QFont &Font, const QString &Text, int Width, int Room);

    int Kind() const { return FKind; }
    const QList<QPushButton *> &Buttons() const { return FButtons; }
    QPlainTextEdit *MessageArea() const { return FMessageArea; }
    QLabel *Icon() const { return FIcon; }
    QFrame *IconPanel() const { return FIconPanel; }
    QFrame *ButtonPanel() const { return FButtonPanel; }

    // Sizes the box to its message and places the icon and the buttons.
    void DialogShow();

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;

private:
    void CreateButtons();
    void CenterButtons();

    int FKind;
    QString FMessage;
    QString FCaptions;
    QString FNames;
    QFrame *FMainPanel = nullptr;
    QFrame *FButtonPanel = nullptr;
    QFrame *FIconPanel = nullptr;
    QPlainTextEdit *FMessageArea = nullptr;
    QLabel *FIcon = nullptr;
    QList<QPushButton *> FButtons;
};
