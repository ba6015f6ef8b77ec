#pragma once

// Connections the user keeps for later: a DBMS id with its connection parameters, kept in
// "dbconnections.xml" as tag text. Passwords never go into the file; they are filed in the
// secret store under the connection's ID.

#include "zNamedObject.h"
#include "zTargetDatabases.h"
#include "zXMLUtils.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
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
    // The text the connection was read from (the list's serial of it), and its block there.
    quint64 FTextSerial = 0;
    int FTextBlock = -1;
    // The password as read or last saved: one that differs from it is the user's change.
    QString FLoadedPassword;
    // Set when another run has moved the clear password the connection was read with out of the
    // file and into the store: the store keeps it from then on.
    bool FPasswordMovedOut = false;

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
    // A block whose ID an earlier block of the text has (a block copied by hand) gets a new ID,
    // so that no two connections share a password in the secret store. A block that cannot be
    // read as a connection without doubt (its database type has no definition here, its tags
    // carry attributes, its markup is not tag text) is kept as it stands and named in
    // KeptBlocks; commented-out blocks are no blocks.
    bool LoadFromText(const QString &Text);
    // A missing file leaves the list empty; a file that cannot be read raises. The file is read
    // as TTagTextFile reads it (UTF-16 with its byte order mark, otherwise UTF-8 where it is valid
    // and Latin-1 byte by byte where it is not). A file cut off (one that does not end with the
    // list's closing tag) gives the connections before the cut, and a file with blocks it keeps
    // gives the others; then it raises a message that names the file and what was not read or
    // is not shown, and why. The copy of the user's file that a move of clear passwords out of it
    // makes beside it (".bak"), left by a move cut short, finishes the move while the file is still
    // what the move made of it; otherwise the file stays as another run wrote it, the copy's clear
    // passwords go to the store, and the copy goes once the store holds every one of them that the
    // file still needs (Notices tells what was done). The move and the finishing write the file as
    // a save does: under its lock, to the file as it is then; without the lock they wait for a
    // later reading.
    void LoadFromFile();
    // What the last LoadFromFile did beside the file that the user should learn, one message each;
    // they are also part of what it raises.
    const QStringList &Notices() const { return FNotices; }
    // Whether the last text read was cut off, so that the list holds less than the file.
    bool CutOff() const { return FLayout.CutOffAt >= 0 || FLayout.EndMissing; }
    // A block of the last text read that the list keeps as it stands and does not hold.
    struct TKeptBlock
    {
        QString Name; // as far as it can be read; may be empty
        int Line = 0; // the line its opening tag stands on, from 1
        QString Reason;
        qsizetype Start = 0; // 0-based index of its opening tag
        qsizetype End = 0;   // 0-based index behind it
        qint32 ID = -1;      // the ID it names, -1 when none can be read
    };
    const QList<TKeptBlock> &KeptBlocks() const { return FLayout.Kept; }
    // The kept blocks for a message: the name and line of each.
    QString KeptBlockNames() const;
    // The file the last LoadFromFile read, empty when there was none.
    QString ReadFileName() const { return FReadFileName; }
    // A name beside the file SaveToFile writes that no file has yet, for a copy of the file read.
    QString FreeCopyFileName() const;
    // Copies the file the last LoadFromFile read, as it is now, to CopyName, readable by its
    // owner only; raises when it cannot be copied.
    void CopyReadFile(const QString &CopyName) const;
    // Writes the file atomically, readable by its owner only, and raises when it cannot be
    // written; a lock it cannot take is told by its cause (a folder or link at its path, a lock
    // file no live run holds, a folder that cannot be written, another run that holds it). A file
    // read whole is written back as it was read, byte for byte, except for the elements of the
    // connections that changed (in place), the blocks of the connections deleted and the blocks
    // of the connections added (behind the last block): blocks kept, unknown elements, comments
    // and the file's encoding stay. Passwords go to the secret store, and the passwords of
    // connections no longer in the list are removed there. A password an older version left in
    // the file in clear stays there while no store takes it and the connection keeps it. Gives
    // the connections whose password is kept nowhere.
    // Another run of the program may have written the file since it was read: the save takes the
    // file as it is then, under a lock beside it, and makes only this list's own changes to it
    // (connections added, changed and deleted). A connection this list changed or deleted that
    // the other run changed or deleted too keeps the other run's version; Conflicts names it. A
    // password changed in the store by another run counts as a change of its connection. A
    // new connection takes an ID that no block of the file has.
    QList<TQVRStoredDBConnection *> SaveToFile();
    // What the last SaveToFile kept of another run's work in place of this list's, one sentence
    // per connection, together with what a failed save before it found; empty when nothing.
    const QStringList &Conflicts() const { return FConflicts; }

private:
    friend class TQVRStoredDBConnection;
    // A block of the last text read that the list holds a connection of, as it stands in that
    // text, and the ID it had there.
    struct TLoadedBlock
    {
        TQVRStoredDBConnection *Connection = nullptr; // only while the text is read
        qsizetype Start = 0; // 0-based index of its opening tag
        qsizetype End = 0;   // 0-based index behind its closing tag
        qint32 FileID = 0;
        // The connection's block as the list wrote it just after reading it, with a password the
        // block held: what differs from it at a save is what the list changed.
        QString Baseline;
        // The same without a password: what differs from it is what the user changed.
        QString Plain;
        QString Name;
        // The ID of the list's connection of the block: the file's, or one given anew.
        qint32 ListID = 0;
        // Another run's block that this list never read: it stays as it stands.
        bool Theirs = false;
    };
    // Where what the list read stands in the last text read (or file written).
    struct TTextLayout
    {
        std::unique_ptr<TTagTextFile> File; // none for a text that is not a file's
        QList<TLoadedBlock> Loaded;
        QList<TKeptBlock> Kept;
        qsizetype CutOffAt = -1; // 0-based index of the block the text ends inside, or -1
        bool EndMissing = false; // whether the text ends without the list's closing tag
        qsizetype InsertAt = -1; // where new blocks go; -1 when the text is no whole list
        QString InsertLead;      // the line break (and indent) in front of a new block
        QString IndentStep;      // what a line inside a block is indented by beyond the block
        quint64 Serial = 0;      // tells the connections read from this text from all others
    };
    QSet<QString> FSecretKeys; // secrets this list has read or written
    QString FReadFileName;     // the file the last LoadFromFile read
    TTextLayout FLayout;
    // The clear passwords of the user's file that no store has taken yet, by connection ID.
    QHash<qint32, QString> FClearPasswords;
    // What the store held under each connection ID when this list last read or wrote it (empty:
    // nothing); an ID it could not ask about is absent.
    QHash<qint32, QString> FStorePasswords;
    QStringList FNotices;
    bool FSaveFailed = false; // the last SaveToFile raised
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
    // Whether the last text read had neither a block that was left out nor a cut.
    bool AllBlocksLoaded() const { return FLayout.Kept.isEmpty() && !CutOff(); }
    // Reads the block Text[Start, End) into a new connection at the end of the list; gives why
    // it cannot be, or the empty text.
    QString LoadBlock(const QString &Text, qsizetype Start, qsizetype End);
    void KeepBlock(const QString &Text, qsizetype Start, qsizetype End, const QString &Reason);
    void GiveDuplicateIDsNewOnes();
    // True when the file was written again without the passwords.
    bool MovePasswordsOutOfFile(const QString &Path, const QList<TQVRStoredDBConnection *> &Connections);
    // The text read (FLayout.File) as a move of the clear passwords writes it: without them, and
    // with the IDs given anew; false where no move writes it (a text not read whole, or one that
    // would not read back as the list).
    bool MovedBytes(QByteArray &Bytes) const;
    // Reads the bytes of the file at Path into the list; gives the connections whose password
    // the file holds in clear.
    QList<TQVRStoredDBConnection *> ReadFileBytes(const QString &Path, QByteArray Bytes);
    // Whether the store holds under the ID, now, another password than when this list last read
    // or wrote it (another run changed it); InStore then gives it.
    bool StoreChangedSince(qint32 ID, QString &InStore) const;
    // Whether the connection differs from the block it was read from (its password included).
    static bool EditedHere(const TQVRStoredDBConnection &Connection, const TLoadedBlock &Block);
    // Whether another run changed the password of the block's connection in the store while this
    // list changed the connection or (none given) deleted it: the other run's change stands, and
    // Conflicts says so.
    bool PasswordChangeConflicts(const TLoadedBlock &Block, const TQVRStoredDBConnection *Connection);
    // The edits that make the file read (FLayout.File) hold the list as it is now.
    QList<TTagTextEdit> FileEdits() const;
    // The file's layout taken anew from the bytes just written, for the next save.
    void TakeWrittenLayout(QByteArray Bytes);
    // What the message of a file with kept blocks says.
    QString KeptMessage(const QString &Path) const;
    // What the message of a file cut off says was not read: the connection it ends inside, by
    // name where the text still holds it, and the line that connection begins on.
    QString CutOffMessage(const QString &Path, const QString &Text) const;
    // Whether the next reading takes the connection's password from the secret store: only a
    // connection whose definition has the parameter gets it from there.
    bool StoreGivesPasswordBack(const TQVRStoredDBConnection &Connection) const;
    // Whether the text reads back as this list, without any password.
    bool ReadsBackWithoutPasswords(const QString &Text) const;
    // The file SaveToFile writes.
    QString SaveFileName() const;
    // The layout of the file as another run left it, with this list's connections on the blocks
    // they were read from where those stand unchanged; notes in FConflicts what is kept of the
    // other run's in place of this list's.
    void TakeFileAsItIsNow(const QString &Path);
    // Where a move of clear passwords was cut short, the copy of the file made for it is used to
    // finish it while the file is what the move made of it, and is handled without changing the
    // file otherwise. Called under the file's lock.
    void FinishInterruptedMove(const QString &Path);
    // A new connection's block as the file writes its blocks: its line breaks and indents.
    QString NewBlockText(const TQVRStoredDBConnection &Connection) const;
    QStringList FConflicts;
    // The block of a connection that the file no longer holds: the save leaves it out.
    static constexpr int LeftOutBlock = -2;
};

// "dbconnections.xml" in the user's configuration folder of the program.
QString DefaultUserDBConnectionsFile();

// Called at three moments of the user's connections file, for tests that make two runs meet
// there: "read" (LoadFromFile has read the file and takes its lock next to move passwords out of
// it), "move" (it holds the lock and reads the file again next) and "save" (SaveToFile holds the
// lock and reads the file again next). None by default.
void SetConnectionsFileHook(std::function<void(const QString &Step)> Hook);
