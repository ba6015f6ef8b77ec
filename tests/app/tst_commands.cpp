#include <QtTest>

#include "RepositoryDialogsFixture.h"
#include "frmManageUsers.h"
#include "frmRepositoryLogIn.h"
#include "quellomarctrls.h"
#include "zRepositoryCommands.h"

// The repository commands: the change of the "admin" password on each engine, and the commands
// from their log-on on.

using namespace dialogsfixture;

namespace {

// Answers the new-password box: the text, or a cancel when there is none; records what it asked.
class TPasswordAnswer
{
public:
    explicit TPasswordAnswer(const QVariant &Answer)
    {
        FPrevious = SetPasswordQueryHook([this, Answer](const QString &Caption, const QString &Prompt, QString &Value) {
            Asked.append(Caption + u'|' + Prompt + u'|' + Value);
            if (Answer.isNull())
                return false;
            Value = Answer.toString();
            return true;
        });
    }
    ~TPasswordAnswer() { SetPasswordQueryHook(FPrevious); }

    QStringList Asked;

private:
    TPasswordQueryHook FPrevious;
};

QString AdminPassword(const TFixture &Fixture)
{
    TQVRRepository repository;
    Fixture.Configure(repository);
    repository.Connect();
    const QString password = repository.GetUserPassword(QStringLiteral("admin"));
    repository.Disconnect();
    return password;
}

const QString Asked = QStringLiteral("Change admin password|New password for admin|");

} // namespace

class TestCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { InitDialogsTests(); }
    void changeAdminPassword_data();
    void changeAdminPassword();
    void cancelledLogOnDoesNothing_data();
    void cancelledLogOnDoesNothing();
};

void TestCommands::changeAdminPassword_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("logOnName");
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("stored");
    for (const char *engine : {"local", "postgresql"}) {
        const QString e = QString::fromLatin1(engine);
        QTest::addRow("%s logged on as Admin", engine)
            << e << QStringLiteral("Admin") << QVariant(QStringLiteral("newpass")) << QStringList()
            << QStringLiteral("You cannot change the \"admin\" password because you're not logged in as \"admin\".")
            << QString();
        QTest::addRow("%s short password", engine)
            << e << QStringLiteral("admin") << QVariant(QStringLiteral("ab")) << QStringList{Asked}
            << QStringLiteral("Number of characters of password may not be less than 3.") << QString();
        QTest::addRow("%s invalid character", engine)
            << e << QStringLiteral("admin") << QVariant(QStringLiteral("new;pass")) << QStringList{Asked}
            << QStringLiteral("One or more invalid characters used in password.") << QString();
        QTest::addRow("%s cancel", engine) << e << QStringLiteral("admin") << QVariant() << QStringList{Asked}
                                           << QString() << QString();
        QTest::addRow("%s blanks only", engine) << e << QStringLiteral("admin") << QVariant(QStringLiteral("   "))
                                                << QStringList{Asked} << QString() << QString();
        QTest::addRow("%s new password, trimmed", engine)
            << e << QStringLiteral("admin") << QVariant(QStringLiteral(" newpass ")) << QStringList{Asked}
            << QString() << QStringLiteral("newpass");
    }
}

void TestCommands::changeAdminPassword()
{
    QFETCH(QString, logOnName);
    QFETCH(QVariant, answer);
    QFETCH(QStringList, asked);
    QFETCH(QString, failure);
    QFETCH(QString, stored);
    PREPARE_DIALOGS_FIXTURE();
    Guarded([&] {
        TQVRRepository repository;
        fixture.LogOn(repository, logOnName);
        TPasswordAnswer password(answer);
        const QString result = FailureOf([&] { ChangeAdminPassword(repository); });
        QCOMPARE(result, failure.isEmpty() ? QStringLiteral("<no exception>") : failure);
        QCOMPARE(password.Asked, asked);
        QCOMPARE(AdminPassword(fixture), stored);
        QVERIFY(!repository.Connection || !repository.Connection->IsConnected());
        if (!stored.isEmpty()) {
            TQVRRepository again;
            fixture.LogOn(again, QStringLiteral("admin"), stored);
            QCOMPARE(again.UserName, QStringLiteral("admin"));
        }
    });
}

void TestCommands::cancelledLogOnDoesNothing_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("command");
    for (int command = 0; command < 3; ++command)
        QTest::addRow("command %d", command) << QStringLiteral("local") << command;
}

void TestCommands::cancelledLogOnDoesNothing()
{
    QFETCH(int, command);
    PREPARE_DIALOGS_FIXTURE();
    Guarded([&] {
        TMessageAnswers answers;
        TPasswordAnswer password(QStringLiteral("newpass"));
        TUnexpectedDialogs<TFormRepositoryLogIn> others;
        bool logOnShown = false;
        WhenShown<TFormRepositoryLogIn>([&](TFormRepositoryLogIn *form) {
            logOnShown = true;
            form->bCancel->click();
        });
        if (command == 0)
            ManageUsersCommand(fixture.Settings);
        else if (command == 1)
            ManageProjectsCommand(fixture.Settings);
        else
            ChangeAdminPasswordCommand(fixture.Settings);
        QVERIFY(logOnShown);
        QCOMPARE(others.Names, QStringList());
        QCOMPARE(answers.Messages, QStringList());
        QCOMPARE(password.Asked, QStringList());
        QCOMPARE(AdminPassword(fixture), QString());
    });
}

QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
