#pragma once

// The About box.

#include <QDialog>

class QLabel;
class QPushButton;
class TQVRURLLabel;

class TFormSTDAbout : public QDialog
{
    Q_OBJECT
public:
    explicit TFormSTDAbout(QWidget *Owner);

    QLabel *imgIcon = nullptr;
    QLabel *lApplication = nullptr;
    QLabel *lRights = nullptr;
    QLabel *Label1 = nullptr;
    TQVRURLLabel *QVRURLLabel1 = nullptr;
    QPushButton *bClose = nullptr;

    // "<application name>  <version>", as the main window's caption reads.
    static QString ApplicationText();

protected:
    void showEvent(QShowEvent *Event) override;

private:
    void bCloseClick();
};
