/*
 * Lays out the fixed-size About box with the application icon, its name and version, a rights
 * notice and a link to the maker's web address, and centres it over the main window. The icon,
 * name and version are filled in each time the box is shown, and Close simply closes the window.
 */
#include "frmSTDAbout.h"

#include "quellomarctrls.h"
#include "zGlobals.h"
#include "zGraphicUtils.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

TFormSTDAbout::TFormSTDAbout(QWidget *Owner)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("FormSTDAbout"));
    setFixedSize(456, 199);

    imgIcon = new QLabel(this);
    imgIcon->setGeometry(8, 8, 32, 32);
    imgIcon->setScaledContents(true);

    lApplication = new QLabel(this);
    lApplication->move(52, 8);
    QFont bold = lApplication->font();
    bold.setBold(true);
    lApplication->setFont(bold);

    lRights = new QLabel(QStringLiteral("Copyright \u00A9 Quellomar. All rights reserved."), this);
    lRights->setGeometry(52, 48, 396, 40);
    lRights->setWordWrap(true);
    lRights->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    QVRURLLabel1 = new TQVRURLLabel(this);
    QVRURLLabel1->SetURLType(utHttps);
    QVRURLLabel1->SetFontColor(clBlue);
    QVRURLLabel1->move(120, 92);
    QVRURLLabel1->SetCaption(QString::fromLatin1(MakerWebAddress));

    Label1 = new QLabel(QStringLiteral("Home page:"), this);
    Label1->setAlignment(Qt::AlignRight | Qt::AlignTop);

    bClose = new QPushButton(QStringLiteral("Close"), this);
    bClose->setGeometry(100, 142, 253, 25);
    bClose->setDefault(true);
    connect(bClose, &QPushButton::clicked, this, &TFormSTDAbout::bCloseClick);

    // The application font is applied before the caption is measured and the box is centred, so
    // both use the final text size.
    ApplyAppFontToComponent(this);
    // The caption ends just before the address, growing to the left in a wider font.
    const int captionWidth = TextWidthInFont(Label1->font(), Label1->text()) + 2;
    // The caption's right edge always lands at 114, six pixels left of the address at 120. A
    // 50-pixel caption keeps left 52 and width 62, and an 80-pixel one starts at 34 with width 80.
    Label1->setGeometry(qMin(52, 114 - captionWidth), 92, qMax(62, captionWidth), QVRURLLabel1->height());
    if (QWidget *main = MainForm())
        move(CenteredPosition(frameGeometry().size(), main->frameGeometry()));
}

QString TFormSTDAbout::ApplicationText()
{
    return AppName + QStringLiteral("  ") + AppVersion;
}

void TFormSTDAbout::showEvent(QShowEvent *Event)
{
    QDialog::showEvent(Event);
    setWindowTitle(QStringLiteral("About"));
    // The window icon is taken as a 32 by 32 pixmap, the size of imgIcon, which also scales its
    // contents.
    imgIcon->setPixmap(QApplication::windowIcon().pixmap(32, 32));
    lApplication->setText(ApplicationText());
    // The label was only moved, never sized, so adjustSize is what makes it wide enough for the
    // new text.
    lApplication->adjustSize();
}

void TFormSTDAbout::bCloseClick()
{
    close();
}
