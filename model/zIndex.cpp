/*
 * Implements a table index and its ordered columns; each column names either a table attribute by
 * ID or a free expression. A column finds its attribute through its owning index and then that
 * index's owning table, so it resolves to nothing when detached. Allowed code values come from the
 * database settings: TakeDefaultCodes fills them in, while Validate and LoadFromXML pull unknown
 * values back to an allowed one. The index's column list owns its columns and frees them on
 * destruction, on reassignment and on reload; in XML they nest as IDXCOL elements inside IDXCOLS.
 */
#include "zIndex.h"

#include "zAttribute.h"
#include "zAttributeIDs.h"
#include "zDatabaseSettings.h"
#include "zEntity.h"
#include "zIniFile.h"
#include "zModelXML.h"
#include "zXMLUtils.h"

QVR_CLASS_IMPL(TQVRIndexColumn, TQVRDatabaseObject)
QVR_CLASS_IMPL(TQVRIndex, TQVRDatabaseObject)

TQVRIndexColumn::TQVRIndexColumn(TQVRObject *Owner) : TQVRDatabaseObject(Owner)
{
}

TQVRIndex *TQVRIndexColumn::GetIndex() const
{
    // Null when the column's owner is not an index.
    return dynamic_cast<TQVRIndex *>(Owner);
}

TQVRAttribute *TQVRIndexColumn::GetAttribute() const
{
    if (IsExpression || AttributeID == -1)
        return nullptr;
    const TQVRIndex *I = GetIndex();
    const TQVREntity *E = I ? I->GetEntity() : nullptr;
    // Lookup is by attribute ID, so it fails, and gives null, once the attribute has been removed
    // from the table.
    return E ? dynamic_cast<TQVRAttribute *>(E->Attributes->FindByID(AttributeID)) : nullptr;
}

QString TQVRIndexColumn::GetName() const
{
    // An attribute column shows the attribute's current name, or an empty string if the attribute
    // can't be found.
    if (IsExpression)
        return Expression;
    const TQVRAttribute *A = GetAttribute();
    return A ? A->GetName() : QString();
}

QString TQVRIndexColumn::GetQuotedQualifiedName() const
{
    // Expression text is returned as it stands, with no quoting.
    return IsExpression ? Expression : TQVRDatabaseObject::GetQuotedQualifiedName();
}

QString TQVRIndexColumn::GetPropertyValue(const QString &P) const
{
    if (SameText(P, QStringLiteral("indexcolumn")))
        return GetName();
    if (SameText(P, QStringLiteral("indexcolumnsortoption")))
        return SortOption;
    return TQVRDatabaseObject::GetPropertyValue(P);
}

void TQVRIndexColumn::SetPropertyValue(const QString &P, const QString &Value)
{
    if (SameText(P, QStringLiteral("indexcolumn"))) {
        // Only a column without an attribute takes a new name as its expression; on an attribute
        // column the write is ignored, matching the read-only access reported below.
        if (AttributeID == -1)
            Expression = Value;
    } else if (SameText(P, QStringLiteral("indexcolumnsortoption")))
        SortOption = Value;
    else
        TQVRDatabaseObject::SetPropertyValue(P, Value);
}

TPropertyAccess TQVRIndexColumn::GetPropertyAccess(const QString &P) const
{
    if (SameText(P, QStringLiteral("indexcolumn")))
        return AttributeID == -1 ? paEditable : paReadOnly;
    if (SameText(P, QStringLiteral("indexcolumnsortoption")))
        return paEditable;
    return TQVRDatabaseObject::GetPropertyAccess(P);
}

void TQVRIndexColumn::AssignObject(const TQVRPersistent *Source, bool CopyList)
{
    TQVRDatabaseObject::AssignObject(Source, CopyList);
    // Base fields are copied whatever the source is; column fields only come from another column.
    if (const auto *S = dynamic_cast<const TQVRIndexColumn *>(Source)) {
        AttributeID = S->AttributeID;
        Expression = S->Expression;
        SortOption = S->SortOption;
        IsExpression = S->IsExpression;
    }
}

QString TQVRIndexColumn::GetXML(const QString &) const
{
    // The tag argument is ignored: a column always writes IDXCOL, the element that
    // TQVRIndex::LoadFromXML iterates.
    return TQVRDatabaseObject::GetXML(QStringLiteral("IDXCOL"));
}

void TQVRIndexColumn::WriteXMLContent(QString &Text) const
{
    TQVRDatabaseObject::WriteXMLContent(Text);
    // An ID of -1 is omitted, and LoadFromXML restores it through its "-1" default.
    if (AttributeID != -1)
        Text += MakeXMLElement(QStringLiteral("IDXCOLATTRID"), QString::number(AttributeID));
    if (!SortOption.isEmpty())
        Text += MakeXMLElement(QStringLiteral("COLSORTOPT"), SortOption);
    if (!Expression.isEmpty())
        Text += MakeXMLElement(QStringLiteral("IDXCOLEXP"), Expression);
}

bool TQVRIndexColumn::LoadFromXML(const QString &Text)
{
    const bool Result = TQVRDatabaseObject::LoadFromXML(Text);
    const TQVRModelXMLReader R(Text);
    AttributeID = R.Integer(QStringLiteral("IDXCOLATTRID"), QStringLiteral("-1"));
    SortOption = R.Value(QStringLiteral("COLSORTOPT"));
    Expression = R.Value(QStringLiteral("IDXCOLEXP"));
    // The expression flag isn't stored; it is derived from the ID, so a column without an
    // attribute always loads as an expression column, even with empty expression text.
    IsExpression = AttributeID == -1;
    return Result;
}

// ---------------------------------------------------------------------------------------------

TQVRIndex::TQVRIndex(TQVRObject *Owner)
    : TQVRDatabaseObject(Owner), Columns(std::make_unique<TQVRDatabaseObjectsList>())
{
    Kind = okIndex;
    UseNameTemplate = true;
}

TQVRIndex::~TQVRIndex()
{
    // The list owns the columns, so they are freed here and nowhere else.
    Columns->FreeAll();
}

TQVREntity *TQVRIndex::GetEntity() const
{
    return dynamic_cast<TQVREntity *>(Owner);
}

TQVRIndexColumn *TQVRIndex::AddColumn(const TQVRAttribute *Attribute, const QString &Expression)
{
    // The index is the column's owner, which GetIndex and GetAttribute depend on.
    auto *C = new TQVRIndexColumn(this);
    // A null attribute makes an expression column; LoadFromXML calls it that way and then
    // overwrites the ID and the flag.
    if (Attribute) {
        C->AttributeID = Attribute->ID;
        C->IsExpression = false;
    } else {
        C->AttributeID = -1;
        C->IsExpression = true;
        C->Expression = Expression;
    }
    Columns->Add(C);
    return C;
}

void TQVRIndex::DeleteColumn(TQVRIndexColumn *C)
{
    // Taken out of the list before deletion so that the list never holds a freed pointer.
    Columns->Remove(C);
    delete C;
}

void TQVRIndex::RemoveAttributeColumns(const TQVRAttribute *Attribute)
{
    // Scans from the end and stops at the first match, so only the last column with this attribute
    // ID is removed; Attribute must not be null.
    for (int I = Columns->Count() - 1; I >= 0; --I)
        if (Column(I)->AttributeID == Attribute->ID) {
            DeleteColumn(Column(I));
            return;
        }
}

bool TQVRIndex::HasExpressionColumns() const
{
    for (int I = 0; I < Columns->Count(); ++I)
        if (Column(I)->IsExpression)
            return true;
    return false;
}

QString TQVRIndex::GetColumnList(const QString &Prefix, const QString &Suffix) const
{
    QStringList Entries;
    // Example: columns A (no sort option) and B ("DESC") with prefix "[" and suffix "]" give "[A],
    // [B] DESC".
    for (int I = 0; I < Columns->Count(); ++I) {
        const TQVRIndexColumn *C = Column(I);
        QString Entry = Prefix + C->GetName() + Suffix;
        if (!C->SortOption.isEmpty())
            Entry += QLatin1Char(' ') + C->SortOption;
        Entries.append(Entry);
    }
    return Entries.join(QStringLiteral(", "));
}

namespace {

// The index's code fields with the lists they are held to.
struct TCodeField
{
    // Member pointers pair each code field with its allowed list, so one loop serves both
    // TakeDefaultCodes and LoadFromXML; note that SortOption pairs with the order codes.
    QString TQVRIndex::*Field;
    QStringList TQVRDatabaseSettings::*List;
};
const TCodeField CodeFields[] = {
    {&TQVRIndex::SortOption, &TQVRDatabaseSettings::idxordercodesList},
    {&TQVRIndex::IndexType, &TQVRDatabaseSettings::idxtypecodesList},
    {&TQVRIndex::CaseOption, &TQVRDatabaseSettings::idxcasecodesList},
    {&TQVRIndex::Compression, &TQVRDatabaseSettings::idxcompressioncodesList},
    {&TQVRIndex::Clustering, &TQVRDatabaseSettings::idxclusteringList},
};

} // namespace

void TQVRIndex::TakeDefaultCodes()
{
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    if (!S)
        return;
    // Each field whose list is non-empty is overwritten with the first entry, even if it already
    // held an allowed value; with no settings, nothing changes.
    for (const TCodeField &F : CodeFields)
        if (!(S->*F.List).isEmpty())
            this->*F.Field = (S->*F.List).first();
}

QString TQVRIndex::GetDisplayName() const
{
    const TQVREntity *E = GetEntity();
    // Example: table "Orders" and index "IX1" give "Orders.IX1"; a detached index gives ".IX1".
    return (E ? E->GetName() : QString()) + QLatin1Char('.') + GetName();
}

QString TQVRIndex::GetPropertyValue(const QString &P) const
{
    if (SameText(P, QStringLiteral("IndexName")))
        return GetName();
    if (SameText(P, QStringLiteral("NameTemplate")))
        return NameTemplate;
    if (SameText(P, QStringLiteral("IndexType")))
        return IndexType;
    if (SameText(P, QStringLiteral("IndexSortOption")))
        return SortOption;
    if (SameText(P, QStringLiteral("CaseProp")))
        return CaseOption;
    if (SameText(P, QStringLiteral("Compression")))
        return Compression;
    if (SameText(P, QStringLiteral("Clustering")))
        return Clustering;
    if (SameText(P, QStringLiteral("IndexOptions")))
        return IndexOptions;
    // Derived from the columns each time, with no prefix or suffix.
    if (SameText(P, QStringLiteral("IndexColumns")))
        return GetColumnList(QString(), QString());
    return TQVRDatabaseObject::GetPropertyValue(P);
}

void TQVRIndex::SetPropertyValue(const QString &P, const QString &Value)
{
    if (SameText(P, QStringLiteral("NameTemplate")))
        SetNameTemplate(Value);
    else if (SameText(P, QStringLiteral("IndexType")))
        IndexType = Value;
    else if (SameText(P, QStringLiteral("IndexSortOption")))
        SortOption = Value;
    else if (SameText(P, QStringLiteral("CaseProp")))
        CaseOption = Value;
    else if (SameText(P, QStringLiteral("Compression")))
        Compression = Value;
    else if (SameText(P, QStringLiteral("Clustering")))
        Clustering = Value;
    else if (SameText(P, QStringLiteral("IndexOptions")))
        IndexOptions = Value;
    else if (!SameText(P, QStringLiteral("IndexName")) && !SameText(P, QStringLiteral("IndexColumns")))
        TQVRDatabaseObject::SetPropertyValue(P, Value);
}

TPropertyAccess TQVRIndex::GetPropertyAccess(const QString &P) const
{
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    if (SameText(P, QStringLiteral("IndexName")))
        return paReadOnly;
    if (SameText(P, QStringLiteral("CaseProp")))
        return !S || S->idxcasecodesList.isEmpty() ? paNotAvailable : paEditable;
    if (SameText(P, QStringLiteral("Compression")))
        return !S || S->idxcompressioncodesList.isEmpty() ? paNotAvailable : paEditable;
    if (SameText(P, QStringLiteral("Clustering")))
        return !S || S->idxclusteringList.isEmpty() ? paNotAvailable : paEditable;
    for (const char *Name : {"NameTemplate", "IndexType", "IndexSortOption", "IndexOptions", "IndexColumns"})
        if (SameText(P, QLatin1String(Name)))
            return paEditable;
    return TQVRDatabaseObject::GetPropertyAccess(P);
}

void TQVRIndex::CheckPropertyValue(const QString &P, const QString &Value)
{
    // Only a new object name is checked: against the table's sibling indexes, and with the
    // settings' maximum length, or -1 when there are no settings.
    if (!SameText(P, QStringLiteral("ObjectName")))
        return;
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    const TQVREntity *E = GetEntity();
    CheckName(Value, QStringLiteral("Index name"), E ? E->Indexes.get() : nullptr, S ? S->maxindexnamelength : -1,
              nullptr, false, false);
}

void TQVRIndex::AssignObject(const TQVRPersistent *Source, bool CopyList)
{
    TQVRDatabaseObject::AssignObject(Source, CopyList);
    const auto *S = dynamic_cast<const TQVRIndex *>(Source);
    // The self-assignment guard matters: without it, FreeAll would free the source's own columns
    // before they were copied.
    if (!S || S == this)
        return;
    Columns->FreeAll();
    // Each copy is a new column owned by this index, added before being assigned, so no two
    // indexes share a column.
    for (int I = 0; I < S->Columns->Count(); ++I) {
        auto *C = new TQVRIndexColumn(this);
        Columns->Add(C);
        C->AssignObject(S->Column(I), false);
    }
    IndexType = S->IndexType;
    SortOption = S->SortOption;
    CaseOption = S->CaseOption;
    Compression = S->Compression;
    Clustering = S->Clustering;
    IndexOptions = S->IndexOptions;
}

bool TQVRIndex::Validate(const TProblemEvent &OnProblem)
{
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    const TQVREntity *E = GetEntity();
    // Unlike CheckPropertyValue, this check gets no sibling list.
    CheckName(GetName(), QStringLiteral("Index name"), nullptr, S ? S->maxindexnamelength : -1, OnProblem, false, false);
    // Loops run backwards because deleting a column shifts the positions after it.
    if (S && !S->enableindexexpressions)
        for (int I = Columns->Count() - 1; I >= 0; --I)
            if (!Column(I)->Expression.isEmpty()) {
                ReportProblem(psError,
                              QStringLiteral("Index expressions (\"%1\") not supported. Index expression column will be deleted.")
                                  .arg(Column(I)->Expression),
                              OnProblem);
                DeleteColumn(Column(I));
            }
    // Counted after expression columns are removed but before columns with unknown attributes are.
    if (Columns->Count() == 0)
        ReportProblem(psError, QStringLiteral("Index has no columns defined."), OnProblem);
    for (int I = Columns->Count() - 1; I >= 0; --I) {
        const qint32 AttributeID = Column(I)->AttributeID;
        // A detached index has no table, so every attribute column counts as unknown and is
        // removed.
        if (AttributeID != -1 && !(E && E->Attributes->FindByID(AttributeID))) {
            ReportProblem(psError,
                          QStringLiteral("Unknown attribute with id \"%1\" used in index. Attribute removed from index.")
                              .arg(AttributeID),
                          OnProblem);
            DeleteColumn(Column(I));
        }
    }
    if (!S)
        return true;
    // An unknown sort option is silently replaced by the first allowed one, or by an empty string
    // when the list is empty, since value(0) then returns a default string.
    if (!S->idxordercodesList.contains(SortOption))
        SortOption = S->idxordercodesList.value(0);
    // An empty type is accepted; only an unlisted, non-empty type is reported.
    if (!IndexType.isEmpty() && !S->idxtypecodesList.contains(IndexType)) {
        ReportProblem(psError, QStringLiteral("Unknown index type in index."), OnProblem);
        IndexType = S->idxtypecodesList.value(0);
    }
    // Always true; problems are reported only through OnProblem.
    return true;
}

void TQVRIndex::WriteXMLContent(QString &Text) const
{
    TQVRDatabaseObject::WriteXMLContent(Text);
    const struct {
        const char *Tag;
        // References avoid copying the strings; a code is written only when it is non-empty.
        const QString &Value;
    } Codes[] = {{"INDEXTYPE", IndexType}, {"INDEXSORTOPTION", SortOption}, {"CASE", CaseOption},
                 {"COMPRESSION", Compression}, {"CLUSTERING", Clustering}, {"IDXOPT", IndexOptions}};
    for (const auto &C : Codes)
        if (!C.Value.isEmpty())
            Text += MakeXMLElement(QLatin1String(C.Tag), C.Value);
    // Always written; LoadFromXML reads both back with a default of 0.
    Text += MakeXMLElement(QStringLiteral("RELID"), QString::number(RelationshipID));
    Text += MakeXMLElement(QStringLiteral("AUTOIDXTYPE"), QString::number(AutoIndexType));
    QString ColumnsText;
    for (int I = 0; I < Columns->Count(); ++I)
        ColumnsText += Column(I)->GetXML(QString());
    Text += MakeXMLBlock(QStringLiteral("IDXCOLS"), ColumnsText);
}

bool TQVRIndex::LoadFromXML(const QString &Text)
{
    const bool Result = TQVRDatabaseObject::LoadFromXML(Text);
    const TQVRModelXMLReader R(Text);
    IndexType = R.Value(QStringLiteral("INDEXTYPE"));
    SortOption = R.Value(QStringLiteral("INDEXSORTOPTION"));
    CaseOption = R.Value(QStringLiteral("CASE"));
    Compression = R.Value(QStringLiteral("COMPRESSION"));
    Clustering = R.Value(QStringLiteral("CLUSTERING"));
    IndexOptions = R.Value(QStringLiteral("IDXOPT"));
    RelationshipID = StrToInt(R.Value(QStringLiteral("RELID"), QStringLiteral("0")));
    AutoIndexType = quint8(StrToInt(R.Value(QStringLiteral("AUTOIDXTYPE"), QStringLiteral("0"))));
    // A template that is already set is kept; otherwise the loaded name becomes the template.
    if (NameTemplate.isEmpty())
        SetNameTemplate(R.Value(QStringLiteral("NAME")));

    // Loading replaces every column.
    Columns->FreeAll();
    // Each ID in an ATTRIBUTEIDS element becomes an attribute column, ahead of any columns from
    // IDXCOLS.
    if (R.Has(QStringLiteral("ATTRIBUTEIDS"))) {
        TQVRAttributeIDs IDs;
        IDs.LoadFromXML(R.Element(QStringLiteral("ATTRIBUTEIDS")));
        for (int I = 0; I < IDs.Count(); ++I) {
            auto *C = AddColumn(nullptr);
            C->AttributeID = IDs.IDAt(I);
            C->IsExpression = false;
        }
    }
    if (const TQVRDatabaseSettings *S = GetDatabaseSettings())
        for (const TCodeField &F : CodeFields)
            if (!(S->*F.List).contains(this->*F.Field) && !(S->*F.List).isEmpty())
                this->*F.Field = (S->*F.List).first();

    ForEachXMLElement(QStringLiteral("IDXCOL"), R.Element(QStringLiteral("IDXCOLS")), [this](const QString &ColumnText) {
        // Each column is added to the list before it is parsed, so it already has this index as
        // its owner.
        auto *C = new TQVRIndexColumn(this);
        Columns->Add(C);
        C->LoadFromXML(ColumnText);
    });

    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    // When the database has per-column sort codes, the index-level option is pushed down and then
    // cleared. Example: index "DESC", column A empty and column B "ASC" leave A "DESC", B "ASC"
    // and the index option empty.
    if (S && !S->idxcolumnordercodesList.isEmpty() && !SortOption.isEmpty()) {
        for (int I = 0; I < Columns->Count(); ++I)
            if (Column(I)->SortOption.isEmpty())
                Column(I)->SortOption = SortOption;
        SortOption.clear();
    }
    return Result;
}
