#pragma once

#include "zDataTypeList.h"
#include "zDatabaseObject.h"

#include <QString>
#include <QtGlobal>

// The physical data type of an attribute or a domain: a type of the target's data-type list
// with the values its templates use. Its owner is the attribute or domain, through whose root
// owner it reaches the list; without a list it holds its values unchecked.
class TQVRDataType : public TQVRDatabaseObject
{
public:
    QVR_CLASS(TQVRDataType)

    explicit TQVRDataType(TQVRObject *Owner);

    qint32 Precision = 0;
    qint32 Seed = 1;
    qint32 Increment = 1;
    bool Unsigned = false;
    bool ZeroFill = false;
    bool AllowZeroLength = false;
    bool AutoNumber = false;
    QString Length = QStringLiteral("0");
    QString Items;
    QString Expression;
    QString CharacterSet;
    QString Collation;
    QString SubType;
    QString SegmentSize;
    QString DTOptions;
    QString ArrayOptions;
    QString DataType;
    // The templates of the type expanded with the values. They are expanded when asked for,
    // after a change: a catalogue reading sets the values of thousands of types and reads none.
    QString AutonumberText() const { return Texts().Autonumber; }
    QString PhysName() const { return Texts().Phys; }
    QString OptionsText() const { return Texts().Options; }

    // Each stores a value that differs from the current one and then calls Changed.
    void SetDataType(const QString &Value);
    void SetLength(const QString &Value);
    void SetPrecision(qint32 Value);
    void SetSeed(qint32 Value);
    void SetIncrement(qint32 Value);
    void SetUnsigned(bool Value);
    void SetZeroFill(bool Value);
    void SetAllowZeroLength(bool Value);
    void SetAutoNumber(bool Value);
    void SetItems(const QString &Value);
    void SetExpression(const QString &Value);
    void SetCharacterSet(const QString &Value);
    void SetCollation(const QString &Value);
    void SetSubType(const QString &Value);
    void SetSegmentSize(const QString &Value);
    void SetDTOptions(const QString &Value);
    void SetArrayOptions(const QString &Value);

    // The type's default length and precision, everything else cleared.
    void ResetToListDefaults();
    TDataTypeGroup GetTypeGroup() const;
    bool GetEntryRecord(TDefRec &Rec) const;
    bool IsLengthRequired() const;
    bool IsPrecisionRequired() const;
    // The full type text for DDL: type, options and, for an autonumber, its clause.
    QString GetPhysicalDataType() const;
    QString GetAutonumberText() const;
    // The type part alone.
    QString GetDisplayText() const;
    // The values the type templates are expanded with.
    TDataTypeValues Values() const;

    QString GetPropertyValue(const QString &PropName) const override;
    void SetPropertyValue(const QString &PropName, const QString &Value) override;
    TPropertyAccess GetPropertyAccess(const QString &PropName) const override;
    void CheckPropertyValue(const QString &PropName, const QString &Value) override;
    void AssignObject(const TQVRPersistent *Source, bool CopyList) override;
    bool Validate(const TProblemEvent &OnProblem) override;
    // Marks the expanded texts for expanding again; raises no change event.
    void Changed() override;
    // The block is always "DT"; Tag is not used.
    QString GetXML(const QString &Tag) const override;
    void WriteXMLContent(QString &Text) const override;
    bool LoadFromXML(const QString &Text) override;

private:
    // The entry of the list that DataType names; none without a list or such an entry.
    const TDefRec *Entry() const;
    template <class T>
    void Store(T &Field, const T &Value);
    struct TTexts
    {
        QString Autonumber, Phys, Options;
    };
    const TTexts &Texts() const;
    mutable TTexts FTexts;
    mutable bool FTextsStale = true;
};
