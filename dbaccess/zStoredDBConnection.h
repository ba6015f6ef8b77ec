#pragma once

// Connections the user keeps for later: a DBMS id with its connection parameters, kept in
// "dbconnections.xml" as tag text. Passwords never go into the file; they are filed in the
// secret store under the connection's ID.

#include "zNamedObject.h"
#include "zTargetDatabases.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <memory>

class TQVRSettingsList;
class TQVRDBConnectionsList;

class TQVRStoredDBConnection : public TQVRNamedObject
{
public:
    QVR_CLASS(TQVRStoredDBConnection)

    // Owner is the TQVRDBConnectionsList that holds the connection.
    explicit TQVRStoredDBConnection(TQVRObject *Owner);
    ~TQVRStoredDBConnection() override;

    // The DBMS id (definition file name); change it only through SetDBID.
    QString DBID;
    // Keys as in the definition's "redbparams" list.
    const std::unique_ptr<TQVRSettingsList> Params;
    // The last connection-test result; never stored.
    QString ConnectStatus;

    // A new id replaces the parameters by the definition's defaults; the same id keeps them.
    void SetDBID(const QString &Value);

    QString GetPropertyValue(const QString &PropName) const override;
    void SetPropertyValue(const QString &PropName, const QString &Value) override;
    TPropertyAccess GetPropertyAccess(const QString &PropName) const override;
    // Always the block "DBCONNECTION", whatever tag is asked for.
    QString GetXML(const QString &Tag) const override;
    void WriteXMLContent(QString &Text) const override;
    bool LoadFromXML(const QString &Text) override;

    // The name under which the connection's password is filed in the secret store.
    QString PasswordSecretKey() const;
    static QString PasswordSecretKey(qint32 ID);

private:
    friend class TQVRDBConnectionsList;
    // Set while the list writes a password into the file that only the file keeps.
    bool FPasswordInFile = false;

    TQVRDBConnectionsList *ConnectionsList() const;
};

class TQVRDBConnectionsList : public TQVRNamedObjectsList
{
public:
    QVR_CLASS(TQVRDBConnectionsList)

    TQVRDBConnectionsList();
    ~TQVRDBConnectionsList() override;

    // Every definition of the definitions folder, loaded with the list.
    TTargetDatabases TargetDatabases;
    // The file that comes with the installation ("dbconnections.xml" in the program folder);
    // it is only read, because the program folder may be read-only.
    QString FileName;
    // The user's own copy: read in preference to FileName when it exists, and the file that
    // SaveToFile writes. DefaultUserDBConnectionsFile() unless the caller sets another.
    QString UserFileName;

    void SaveToText(QString &Text) const;
    // A block whose ID an earlier block of the list has (a block copied by hand) gets a new ID,
    // so that no two connections share a password in the secret store.
    bool LoadFromText(const QString &Text);
    // A missing file leaves the list empty; a file that cannot be read raises. A file that is not
    // UTF-8 is read as Latin-1. A file cut off (one that does not end with the list's closing tag)
    // gives the connections before the cut, then raises a message that names the file and what
    // was not read.
    void LoadFromFile();
    // Whether the last text read was cut off, so that the list holds less than the file.
    bool CutOff() const { return FCutOffAt >= 0 || FEndMissing; }
    // The file the last LoadFromFile read, empty when there was none.
    QString ReadFileName() const { return FReadFileName; }
    // A name beside the file SaveToFile writes that no file has yet, for a copy of the file read.
    QString FreeCopyFileName() const;
    // Copies the file the last LoadFromFile read, as it is now, to CopyName, readable by its
    // owner only; raises when it cannot be copied.
    void CopyReadFile(const QString &CopyName) const;
    // Writes the file atomically, readable by its owner only, and raises when it cannot be
    // written; passwords go to the secret store, and the passwords of connections no longer in
    // the list are removed there. A password an older version left in the file in clear stays
    // there while no store takes it and the connection keeps it. Gives the connections whose
    // password is kept nowhere.
    QList<TQVRStoredDBConnection *> SaveToFile();

private:
    friend class TQVRStoredDBConnection;
    // A block of the last text read, as it stands in that text, and the ID it had there.
    struct TLoadedBlock
    {
        TQVRStoredDBConnection *Connection = nullptr;
        qsizetype Start = 0; // 0-based index of its opening tag
        qsizetype End = 0;   // 0-based index behind its closing tag
        qint32 FileID = 0;
    };
    QSet<QString> FSecretKeys; // secrets this list has read or written
    bool FAllBlocksLoaded = true; // whether the last text read had no block that was left out
    qsizetype FCutOffAt = -1;     // 0-based index of the block the last text read ends inside, or -1
    bool FEndMissing = false;     // whether the last text read ends without the list's closing tag
    QString FReadFileName;        // the file the last LoadFromFile read
    QList<TLoadedBlock> FLoadedBlocks;
    // The clear passwords of the user's file that no store has taken yet, by connection ID.
    QHash<qint32, QString> FClearPasswords;
    // The connection parameters of each DBMS id, read once per text while a text is read.
    struct TDefinitionParams
    {
        std::shared_ptr<TQVRSettingsList> Params; // none when the definition could not be read
        QString Error;
    };
    std::unique_ptr<QHash<QString, TDefinitionParams>> FDefinitions;

    // The definition's connection parameters of the DBMS id into Params, from the definitions
    // read before while a text is read; raises as reading the definition does.
    void DefinitionParams(const QString &DBID, TQVRSettingsList &Params) const;
    void GiveDuplicateIDsNewOnes();
    // True when the file was written again without the passwords.
    bool MovePasswordsOutOfFile(const QString &Path, const QByteArray &Original, const QString &Text, bool IsUtf8,
                                const QList<TQVRStoredDBConnection *> &Connections);
    // The text with the clear passwords of the connections taken out of their blocks and the new
    // IDs put in; every other character stays. The null text when a block is not as expected.
    QString EditedText(const QString &Text, const QSet<const TQVRStoredDBConnection *> &Connections) const;
    // What the message of a file cut off says was not read: the connection it ends inside, by
    // name where the text still holds it, and the line that connection begins on.
    QString CutOffMessage(const QString &Path, const QString &Text) const;
    // Whether the text reads back as this list, without any password.
    bool ReadsBackWithoutPasswords(const QString &Text) const;
    // The file SaveToFile writes.
    QString SaveFileName() const;
};

// "dbconnections.xml" in the user's configuration folder of the program.
QString DefaultUserDBConnectionsFile();
