#pragma once

// The panel in which the user chooses a database system and enters its connection parameters:
// one editor per parameter of the system's definition, shown or hidden by the definition's
// group rules, checked, and tried with a test connection.

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QFrame;
class QGroupBox;
class QPushButton;
class TQVRInfoLabel;
class TQVRLabeledComboBox;
class TQVRDatabaseSettings;
class TQVRSettingsList;
class TQVRDBConnectionsList;
class TTargetDatabases;
class TDBConnection;

using TFrameChangeEvent = std::function<void(TQVRSettingsList *Parameters)>;

class TFrameLoadDatabase : public QWidget
{
    Q_OBJECT
public:
    explicit TFrameLoadDatabase(QWidget *Owner = nullptr);
    ~TFrameLoadDatabase() override;

    QFrame *pInfo = nullptr;
    TQVRInfoLabel *InfoLabel = nullptr;
    QFrame *pStoredDatabaseConnection = nullptr;
    TQVRLabeledComboBox *cbStoredDatabaseConnection = nullptr;
    QFrame *pDatabaseType = nullptr;
    TQVRLabeledComboBox *cbDatabaseType = nullptr;
    QFrame *pConnectionParameters = nullptr;
    QGroupBox *gpConnectionParameters = nullptr;
    QFrame *pTestConnection = nullptr;
    QPushButton *bTestConnection = nullptr;

    // The chosen DBMS id; change it through SetDBID.
    QString DBID;
    // 0 reading a database, 1 creating one, 2 modifying one.
    quint8 Mode = 0;
    const std::unique_ptr<TQVRDatabaseSettings> DatabaseSettings;
    // Scratch list for the parameters of a chosen stored connection.
    const std::unique_ptr<TQVRSettingsList> Parameters;
    // Key of a group parameter = its rule text.
    const std::unique_ptr<TQVRSettingsList> VisibilityRules;
    TQVRDBConnectionsList *StoredConnections = nullptr; // not owned
    int CaptionWidth = -1;
    TTargetDatabases *TargetDatabases = nullptr; // not owned
    // Told the values at the start of BuildParameterEditors; it may change them.
    TFrameChangeEvent OnChange;
    // Run by the connection test while connected; what it raises is the test's result.
    std::function<void(TDBConnection &Connection)> OnTestConnected;

    void SetMode(quint8 Mode);
    void SetInfoVisible(bool Value);
    void SetStoredConnectionVisible(bool Value);
    void SetDatabaseTypeVisible(bool Value);
    void SetTestConnectionVisible(bool Value);
    bool IsInfoVisible() const;
    bool IsStoredConnectionVisible() const;

    // The DBMS display names offered in the database-type list.
    void SetAllowedDBIDs(const QStringList &List);
    // A new id loads its definition and builds the editors anew, with what was typed for that id
    // earlier in the frame's life; the same id changes nothing.
    void SetDBID(const QString &ID);
    void BuildParameterEditors(TQVRSettingsList *List);
    void GetParameters(TQVRSettingsList *List, bool OnlyVisible) const;
    // Raises the first failing check's message; the field it names takes the focus.
    void Validate() const;
    void TestConnection();
    void PickDatabaseName();

    // The editor of a parameter key; null when there is none.
    QWidget *FindParameterEditor(const QString &Key) const;
    QList<QWidget *> ParameterEditors() const;
    bool IsEditorVisible(const QWidget *Editor) const;

    // The mode's members of the definition.
    TQVRSettingsList *ModeParams() const;
    QString ModeFileFilter() const;
    QString ModeInfoText() const;

    void cbDatabaseTypeClick();
    void bTestConnectionClick();
    void StoredConnectionChosen();

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void LoadDefinition();
    void ClearParameterEditors();
    void CreateParameterEditors();
    // Tab goes as the controls stand: database type, the parameters in list order, the test button.
    void OrderTabs();
    QWidget *CreateEditor(const QString &Key);
    void ApplyVisibilityRule(const QString &Key, const QString &Value);
    void ApplyVisibilityRules();
    void GroupComboChange(TQVRLabeledComboBox *Combo);
    void ArrangeParameters();
    void ApplyFileFilter();
    void pConnectionParametersResize();
    void pStoredDatabaseConnectionResize();
    void pDatabaseTypeResize();
    // Gives a connection of the chosen system the definition and the visible editors' values.
    void PrepareConnection(TDBConnection &Connection) const;

    // Every editor's key and text as it stands.
    QList<QPair<QString, QString>> EditorTexts() const;
    void RestoreEditorTexts(const QList<QPair<QString, QString>> &Texts);

    bool FBuilding = false;
    // By DBID: the editors' texts when another system was chosen.
    QHash<QString, QList<QPair<QString, QString>>> FTypedValues;
};

// The key an editor's caption stands for; empty when it names no parameter.
QString EditorCaptionKey(const QString &Caption);
// The choices of a rule text: between the first "((" and the first ")", split at "|".
QStringList RuleChoices(const QString &Rule);
// The groups of a rule text: between the first ")(" and the first "))", split at "|".
QStringList RuleGroups(const QString &Rule);
