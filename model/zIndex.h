/*
 * Declares the model's index types: an index owns a list of columns, and each column either refers
 * to an attribute of the entity by ID or carries free expression text. Both classes override the
 * database-object hooks for property access by name, copying from another object and reading and
 * writing XML, so they can be edited, assigned and stored like other model objects. Only the index
 * also overrides property checks and validation.
 */
#pragma once

#include "zDatabaseObject.h"

#include <memory>

// Forward declarations are enough because these types are used here only through pointers.
class TQVRAttribute;
class TQVREntity;
class TQVRIndex;

// One column of an index: an attribute of the entity, or a free expression.
class TQVRIndexColumn : public TQVRDatabaseObject
{
public:
    QVR_CLASS(TQVRIndexColumn)

    explicit TQVRIndexColumn(TQVRObject *Owner);

    // Starts at -1 until a column is tied to an attribute.
    qint32 AttributeID = -1;
    QString SortOption;
    QString Expression;
    // Chooses between the two kinds of column; the model comparer reads Expression only when this
    // is set and the column name otherwise.
    bool IsExpression = false;

    TQVRIndex *GetIndex() const;
    TQVRAttribute *GetAttribute() const;

    QString GetName() const override;
    bool NameFollowsStoredText() const override { return false; }
    QString GetQuotedQualifiedName() const override;
    QString GetPropertyValue(const QString &PropName) const override;
    void SetPropertyValue(const QString &PropName, const QString &Value) override;
    TPropertyAccess GetPropertyAccess(const QString &PropName) const override;
    void AssignObject(const TQVRPersistent *Source, bool CopyList) override;
    QString GetXML(const QString &Tag) const override;
    void WriteXMLContent(QString &Text) const override;
    bool LoadFromXML(const QString &Text) override;
};

// An index of an entity; its name always comes from its template.
class TQVRIndex : public TQVRDatabaseObject
{
public:
    QVR_CLASS(TQVRIndex)

    explicit TQVRIndex(TQVRObject *Owner);
    ~TQVRIndex() override;

    // The pointer itself is const, so the list lives exactly as long as the index and only its
    // contents change.
    const std::unique_ptr<TQVRDatabaseObjectsList> Columns;
    QString IndexType;
    QString SortOption;
    QString CaseOption;
    QString Compression;
    QString Clustering;
    QString IndexOptions;
    qint32 RelationshipID = 0;
    quint8 AutoIndexType = 0;

    TQVREntity *GetEntity() const;
    // The static_cast does no check, so every item put into Columns must be a TQVRIndexColumn.
    TQVRIndexColumn *Column(int Index) const { return static_cast<TQVRIndexColumn *>(Columns->Items(Index)); }
    TQVRIndexColumn *AddColumn(const TQVRAttribute *Attribute, const QString &Expression = QString());
    void DeleteColumn(TQVRIndexColumn *Column);
    void RemoveAttributeColumns(const TQVRAttribute *Attribute);
    bool HasExpressionColumns() const;
    QString GetColumnList(const QString &Prefix, const QString &Suffix) const;
    // The first entry of each of the five code lists, where the target has one.
    void TakeDefaultCodes();

    QString GetDisplayName() const override;
    QString GetPropertyValue(const QString &PropName) const override;
    void SetPropertyValue(const QString &PropName, const QString &Value) override;
    TPropertyAccess GetPropertyAccess(const QString &PropName) const override;
    void CheckPropertyValue(const QString &PropName, const QString &Value) override;
    void AssignObject(const TQVRPersistent *Source, bool CopyList) override;
    bool Validate(const TProblemEvent &OnProblem) override;
    void WriteXMLContent(QString &Text) const override;
    bool LoadFromXML(const QString &Text) override;
};
