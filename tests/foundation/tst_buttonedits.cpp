/*
 * Tests the edit controls that come with a chooser button: where an embedded button sits for a
 * given client size and border, the starting file and folder for the file chooser, the text
 * written for a chosen folder, the directory pickers driven through a browse-folder hook, and the
 * bound button that follows a labelled edit. Further tests check the keyboard shortcuts that press
 * the button, the memo editor opened from TQVRButtonEditEx, and the font and colour pickers. Two
 * small subclasses count ButtonClick calls, so the keyboard test can compare them with the
 * labelled edit's callback.
 */
#include "frmMemoDialog.h"
#include "quellomarutils.h"
#include "zButtonEdit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QIODevice>
#include <QRect>
#include <QSize>

namespace {

// The two families whose button answers through a virtual function, counting its presses.
class CountingButtonEdit : public TQVRButtonEdit
{
public:
    // Counts calls to the overridden ButtonClick; the keyboard test expects the same count from
    // every family.
    int Clicks = 0;

protected:
    void ButtonClick() override { ++Clicks; }
};

class CountingButtonEditEx : public TQVRCustomButtonEditEx
{
public:
    int Clicks = 0;

protected:
    void ButtonClick() override { ++Clicks; }
};

} // namespace

class TestButtonEdits : public QObject
{
    Q_OBJECT
private slots:
    void embeddedButton_data()
    {
        QTest::addColumn<QSize>("client");
        QTest::addColumn<int>("border");
        QTest::addColumn<QRect>("expected");
        // With client 120 x 17 and border 1, the button is 17 - 2 = 15 square at x = 120 - 1 - 15
        // = 104, y 1. With border 0, it is 17 square at 120 - 17 = 103.
        QTest::newRow("single border, 17 high") << QSize(120, 17) << 1 << QRect(104, 1, 15, 15);
        QTest::newRow("3-D border") << QSize(120, 17) << 0 << QRect(103, 0, 17, 17);
    }
    void embeddedButton()
    {
        QFETCH(QSize, client);
        QFETCH(int, border);
        QFETCH(QRect, expected);
        QCOMPARE(EmbeddedButtonRect(client, border), expected);
    }

    void fileChooserStart()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("repository.fdb"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QString fileName, folder;
        // An existing file gives the file name and an empty folder.
        FileChooserStart(file, fileName, folder);
        QCOMPARE(fileName, file);
        QCOMPARE(folder, QString());
        // The outputs are reused from the previous call, so each call must overwrite both: a
        // missing file in an existing folder gives an empty name and that folder.
        FileChooserStart(dir.filePath(QStringLiteral("missing.fdb")), fileName, folder);
        QCOMPARE(fileName, QString());
        QCOMPARE(QDir(folder), QDir(dir.path()));
        // When the folder is missing too, both outputs come back empty.
        FileChooserStart(dir.filePath(QStringLiteral("nofolder/missing.fdb")), fileName, folder);
        QCOMPARE(fileName, QString());
        QCOMPARE(folder, QString());
    }

    void folderText_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("text");
        // FolderText appends a separator unless the text already ends in one, so the root "/"
        // stays as it is.
        QTest::newRow("folder") << "/data/repository" << "/data/repository/";
        QTest::newRow("root stays") << "/" << "/";
        QTest::newRow("already ends in a separator") << "/data/" << "/data/";
    }
    void folderText()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, text);
        QCOMPARE(FolderText(chosen), text);
    }

    void directoryPicker_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("expected");
        QTest::newRow("confirmed") << true << "/srv/data/";
        QTest::newRow("cancelled keeps the text") << false << "/start";
    }
    void directoryPicker()
    {
        QFETCH(bool, confirm);
        QFETCH(QString, expected);
        QString caption, startedAt;
        // The hook gets the caption and the start folder, returns the folder through its last
        // argument, and reports whether it was confirmed. Both picker kinds start from their
        // current text. On confirmation the text becomes the folder with a separator added; on
        // cancel it is left unchanged.
        SetBrowseForFolderHook([&](const QString &c, const QString &, QString &folder) {
            caption = c;
            startedAt = folder;
            if (confirm)
                folder = QStringLiteral("/srv/data");
            return confirm;
        });
        QWidget parent;
        TQVRLabeledDirectoryPicker labelled(&parent);
        labelled.setText(QStringLiteral("/start"));
        labelled.BoundButton()->click();
        TQVRDirectoryPicker plain(&parent);
        plain.setText(QStringLiteral("/start"));
        plain.BoundButton()->click();
        SetBrowseForFolderHook(nullptr);
        QCOMPARE(caption, QStringLiteral("Select Directory"));
        QCOMPARE(startedAt, QStringLiteral("/start"));
        QCOMPARE(labelled.text(), expected);
        QCOMPARE(plain.text(), expected);
    }

    // The button is a sibling of the edit in the same parent, not a child. It sits 2 to the right
    // of the edit, at 50 + 200 + 2 = 252, is 20 wide and shares the edit's top and height. It also
    // follows the edit's visibility and enabled state.
    void boundButtonFollowsTheEdit()
    {
        QWidget parent;
        auto *edit = new TQVRLabeledButtonEdit(&parent);
        TQVRBoundButton *button = edit->BoundButton();
        QCOMPARE(button->objectName(), QStringLiteral("BoundButton"));
        QCOMPARE(button->text(), QStringLiteral("..."));
        QCOMPARE(button->parentWidget(), &parent);
        edit->setGeometry(50, 20, 200, 21);
        QCOMPARE(button->geometry(), QRect(252, 20, 20, 21));
        parent.show();
        edit->hide();
        QVERIFY(!button->isVisible());
        edit->show();
        QVERIFY(button->isVisible());
        edit->setEnabled(false);
        QVERIFY(!button->isEnabled());
        // The edit is enabled again, because click() does nothing on a disabled button.
        edit->setEnabled(true);

        int clicks = 0;
        // The callback receives the edit, not the button, as its sender.
        edit->OnButtonClick = [&clicks, edit](TQVRLabeledButtonEdit *sender) {
            QCOMPARE(sender, edit);
            ++clicks;
        };
        button->click();
        QCOMPARE(clicks, 1);
        // Deleting the edit must also remove its bound button from the parent.
        delete edit;
        QVERIFY(parent.findChildren<TQVRBoundButton *>().isEmpty());
    }

    // Alt+Down and F4 press the button. Down alone does not, Alt+F4 is left to the window, and a
    // disabled edit ignores both.
    void keyboardOpensTheChooser_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("expected");
        QTest::newRow("Alt+Down") << int(Qt::Key_Down) << int(Qt::AltModifier) << true << 1;
        QTest::newRow("F4") << int(Qt::Key_F4) << int(Qt::NoModifier) << true << 1;
        QTest::newRow("Down alone") << int(Qt::Key_Down) << int(Qt::NoModifier) << true << 0;
        QTest::newRow("Alt+F4 is the window's") << int(Qt::Key_F4) << int(Qt::AltModifier) << true << 0;
        QTest::newRow("disabled edit") << int(Qt::Key_Down) << int(Qt::AltModifier) << false << 0;
    }
    void keyboardOpensTheChooser()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, enabled);
        QFETCH(int, expected);
        QWidget parent;
        // One edit from each family gets the same keys, and all three must react alike.
        auto *bound = new CountingButtonEdit;
        bound->setParent(&parent);
        auto *labelled = new TQVRLabeledButtonEdit(&parent);
        int labelledClicks = 0;
        labelled->OnButtonClick = [&labelledClicks](TQVRLabeledButtonEdit *) { ++labelledClicks; };
        auto *embedded = new CountingButtonEditEx;
        embedded->setParent(&parent);
        bound->setGeometry(10, 10, 150, 21);
        labelled->setGeometry(10, 40, 150, 21);
        embedded->setGeometry(10, 70, 150, 21);
        parent.show();
        // The parent is shown first so the edits are on screen when the keys arrive.
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        const QList<QWidget *> edits{bound, labelled, embedded};
        for (QWidget *edit : edits) {
            edit->setEnabled(enabled);
            QTest::keyClick(edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        }
        QCOMPARE(bound->Clicks, expected);
        QCOMPARE(labelledClicks, expected);
        QCOMPARE(embedded->Clicks, expected);
    }

    void buttonEditExOpensTheEditor()
    {
        TQVRButtonEditEx edit;
        edit.resize(150, 21);
        edit.setText(QStringLiteral("first"));
        // The button takes no focus, so clicking it leaves the focus in the edit.
        QVERIFY(edit.Button()->focusPolicy() == Qt::NoFocus);
        QCOMPARE(edit.Button()->text(), QStringLiteral("..."));
        edit.setEnabled(false);
        QVERIFY(!edit.Button()->isEnabled());
        edit.setEnabled(true);
        QVERIFY(edit.Button()->isEnabled());

        QStringList events;
        edit.OnButtonClick = [&events](TQVRButtonEditEx *) { events << QStringLiteral("click"); };
        // ClickButton blocks in the editor's modal loop, so this timer, queued beforehand, drives
        // the editor.
        QTimer::singleShot(0, [&events] {
            auto *memo = qobject_cast<TFormMemoDialog *>(QApplication::activeModalWidget());
            QVERIFY(memo);
            events << QStringLiteral("editor:") + memo->memText->toPlainText();
            memo->memText->setPlainText(QStringLiteral("second"));
            memo->bOK->click();
        });
        edit.ClickButton();
        // The callback runs before the editor opens, and the editor starts with the edit's text.
        // OK writes the edited text back.
        QCOMPARE(events, QStringList({QStringLiteral("click"), QStringLiteral("editor:first")}));
        QCOMPARE(edit.text(), QStringLiteral("second"));
    }

    void fontPickerCaptionIsTheFontText()
    {
        TQVRFontPickerEx picker;
        TFont font;
        font.Name = QStringLiteral("DejaVu Sans");
        font.Size = 11;
        font.Style = fsBold;
        font.Color = clNavy;
        picker.SetPickedFont(font);
        // The caption holds the font's text form: name, size, a style letter and the colour name.
        // The edit's own font also takes the bold style and the 11-point size.
        QCOMPARE(picker.text(), QStringLiteral("DejaVu Sans,11,B,0,clNavy,0"));
        QVERIFY(picker.font().bold());
        QCOMPARE(picker.font().pointSize(), 11);
    }

    void colourPickerPaintsTheEdit()
    {
        TQVRColorPickerEx picker;
        picker.SetColor(clYellow);
        QCOMPARE(picker.Color(), clYellow);
        // The chosen colour paints the edit's Base role, where the text field is drawn.
        QCOMPARE(picker.palette().color(QPalette::Base), QColor(255, 255, 0));
    }
};

QTEST_MAIN(TestButtonEdits)
#include "tst_buttonedits.moc"
