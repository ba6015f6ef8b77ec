/*
 * Implements a domain that owns one data type and two column-level constraints, a check and a
 * default, with the domain as owner of all three. Property reads, writes and access are first
 * resolved by the domain and its base, and names those leave open fall through to the owned data
 * type. Validation checks the name, the binary default rule, the data type itself and whether any
 * attribute uses the domain. XML nests the data type's DT block and the constraint blocks, writing
 * constraints only when their text is non-blank.
 */
#include "zDomain.h"

#include "zAttribute.h"
#include "zDatabaseSettings.h"
#include "zDataTypeList.h"
#include "zDatatype.h"
#include "zERDUtils.h"
#include "zModelXML.h"
#include "zQVRException.h"
#include "zXMLUtils.h"

QVR_CLASS_IMPL(TQVRDomain, TQVRDatabaseObject)

TQVRDomain::TQVRDomain(TQVRObject *Owner)
    : TQVRDatabaseObject(Owner),
      DataType(std::make_unique<TQVRDataType>(this)),
      CheckConstraint(std::make_unique<TQVRConstraint>(this)),
      DefaultConstraint(std::make_unique<TQVRConstraint>(this))
{
    // The constraints' type and level are fixed here to match their role; LoadFromXML sets them
    // again through LoadAs.
    Kind = okDomain;
    CheckConstraint->Level = clColumnConstraint;
    CheckConstraint->Type = ctCheck;
    DefaultConstraint->Level = clColumnConstraint;
    DefaultConstraint->Type = ctDefault;
}

TQVRDomain::~TQVRDomain() = default;

// False without a list; otherwise the list decides from the data type's list name.
bool TQVRDomain::UsesCreateType() const
{
    const TQVRDataTypeList *Types = GetDataTypes();
    return Types && Types->EntryUsesCreateType(DataType->DataType);
}

// Without a model root, deletion is allowed. A domain in use throws instead of returning false, so
// the result is always true.
bool TQVRDomain::CanDelete() const
{
    const auto *Model = dynamic_cast<const TQVRNamedObjectsList *>(GetRootOwner());
    if (Model && IsDomainUsed(ID, Model))
        throw EQVRException(
            QStringLiteral("Unable to delete domain \"%1\" because one or more attributes use this domain.").arg(GetName()));
    return true;
}

// A non-empty base value wins. For a name the base returns empty for, the data type's value is
// returned, which is itself empty for names it does not know.
QString TQVRDomain::GetPropertyValue(const QString &P) const
{
    if (SameText(P, QStringLiteral("CheckConstraint")))
        return GetCheck();
    if (SameText(P, QStringLiteral("DefaultValue")))
        return GetDefaultValue();
    if (SameText(P, QStringLiteral("Collate")))
        return Collate;
    const QString Own = TQVRDatabaseObject::GetPropertyValue(P);
    return Own.isEmpty() ? DataType->GetPropertyValue(P) : Own;
}

void TQVRDomain::SetPropertyValue(const QString &P, const QString &Value)
{
    if (SameText(P, QStringLiteral("CheckConstraint")))
        SetCheck(Value);
    else if (SameText(P, QStringLiteral("DefaultValue")))
        SetDefaultValue(Value);
    else if (SameText(P, QStringLiteral("Collate")))
        Collate = Value;
    else
        TQVRDatabaseObject::SetPropertyValue(P, Value);
    // Every name also goes to the data type, the domain's own three included, and the data type
    // ignores names it does not handle.
    DataType->SetPropertyValue(P, Value);
}

TPropertyAccess TQVRDomain::GetPropertyAccess(const QString &P) const
{
    if (SameText(P, QStringLiteral("CheckConstraint")) || SameText(P, QStringLiteral("DefaultValue")))
        return paEditable;
    // Comment is hidden for domains, whatever the base says.
    if (SameText(P, QStringLiteral("Comment")))
        return paNotAvailable;
    if (SameText(P, QStringLiteral("Collate"))) {
        const TQVRDatabaseSettings *S = GetDatabaseSettings();
        // Collate is shown only when the database settings enable column collation; without
        // settings it is hidden.
        return S && S->enablecolumncollate ? paEditable : paNotAvailable;
    }
    const TPropertyAccess Own = TQVRDatabaseObject::GetPropertyAccess(P);
    // When the base allows editing, the data type decides. It returns paEditable for any name
    // outside its parameter table.
    return Own == paEditable ? DataType->GetPropertyAccess(P) : Own;
}

void TQVRDomain::CheckPropertyValue(const QString &P, const QString &Value)
{
    // Only the object name is checked here; other properties pass unchecked.
    if (!SameText(P, QStringLiteral("ObjectName")))
        return;
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    // A length of -1 is passed when there are no database settings.
    CheckName(Value, QStringLiteral("Domain name"), dynamic_cast<const TQVRNamedObjectsList *>(GetRootOwner()),
              S ? S->maxdomainnamelength : -1, nullptr, false, false);
}

void TQVRDomain::AssignObject(const TQVRPersistent *Source, bool CopyList)
{
    TQVRDatabaseObject::AssignObject(Source, CopyList);
    if (const auto *S = dynamic_cast<const TQVRDomain *>(Source)) {
        DataType->AssignObject(S->DataType.get(), false);
        Collate = S->Collate;
        CheckConstraint->AssignObject(S->CheckConstraint.get(), false);
        DefaultConstraint->AssignObject(S->DefaultConstraint.get(), false);
    }
}

bool TQVRDomain::Validate(const TProblemEvent &OnProblem)
{
    const TQVRDatabaseSettings *S = GetDatabaseSettings();
    // The name is checked only when the settings enable domains.
    if (S && S->enabledomains)
        CheckName(GetName(), QStringLiteral("Domain name"), nullptr, S->maxdomainnamelength, OnProblem, false, false);
    // This check runs before DataType->Validate, so it sees the type group as it stood before any
    // correction.
    if (DataType->GetTypeGroup() == dtgBinary && !GetDefaultValue().isEmpty())
        ReportProblem(psError,
                      QStringLiteral("Binary data type \"%1\" does not allow a default value.").arg(DataType->DataType),
                      OnProblem);
    // The returned value is ignored; the data type's problems reach the caller through OnProblem.
    DataType->Validate(OnProblem);
    const auto *Model = dynamic_cast<const TQVRNamedObjectsList *>(GetRootOwner());
    // A domain with no model root also gets the never-used warning.
    if (!Model || !IsDomainUsed(ID, Model))
        ReportProblem(psWarning, QStringLiteral("Domain declared but never used."), OnProblem);
    return true;
}

void TQVRDomain::WriteXMLContent(QString &Text) const
{
    TQVRDatabaseObject::WriteXMLContent(Text);
    Text += DataType->GetXML(QString());
    if (!Collate.isEmpty())
        Text += MakeXMLElement(QStringLiteral("COLLATE"), Collate);
    // Whitespace-only check or default text is not written, and loading then leaves that
    // constraint's block empty.
    if (!GetCheck().trimmed().isEmpty())
        Text += CheckConstraint->GetXML(QStringLiteral("CCON"));
    if (!GetDefaultValue().trimmed().isEmpty())
        Text += DefaultConstraint->GetXML(QStringLiteral("DEFCON"));
}

bool TQVRDomain::LoadFromXML(const QString &Text)
{
    bool Result = TQVRDatabaseObject::LoadFromXML(Text);
    const TQVRModelXMLReader R(Text);
    // The DT block is read only if the base load succeeded, and Result then reports the data
    // type's load.
    if (Result)
        Result = DataType->LoadFromXML(R.Element(QStringLiteral("DT")));
    Collate = R.Value(QStringLiteral("COLLATE"));
    // LoadAs is given the type and level again, so a loaded constraint keeps the role the
    // constructor gave it.
    CheckConstraint->LoadAs(R.Element(QStringLiteral("CCON")), ctCheck, clColumnConstraint);
    DefaultConstraint->LoadAs(R.Element(QStringLiteral("DEFCON")), ctDefault, clColumnConstraint);
    return Result;
}
