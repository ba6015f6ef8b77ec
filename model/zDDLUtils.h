#pragma once

#include "zNamedObject.h"

#include <QList>
#include <QString>

class TQVRAttribute;
class TQVRConstraint;
class TQVRDataDictionary;
class TQVRDatabaseObject;
class TQVRDatabaseSettings;
class TQVRDataType;
class TQVRDomain;
class TQVREntity;
class TQVRIndex;
class TQVRIndexColumn;
class TQVRProcedure;
class TQVRSequence;
class TQVRTrigger;
class TQVRView;
class TFillText;

// A placeholder of a template and the value it takes.
struct TQVRPlaceholderValue
{
    QString Placeholder;
    QString Value;
};

// Every placeholder of the list replaced, at each occurrence and ignoring case, by its value in
// one pass: what a value brings in is never read again as a placeholder. No optional parts.
QString ReplacePlaceholders(const QString &Text, const QList<TQVRPlaceholderValue> &Values);
// The values the filler gives the name placeholders of an object of a kind (Noun "table":
// "%quotedqualifiedtablename%" and its kin, "%tablename%" and "%tablename_nonfixed%"), named as
// it is now.
QList<TQVRPlaceholderValue> NamePlaceholderValues(const TQVRDatabaseObject *Object, const char *Noun);

// Fills one SQL template of a target's definition with a model object: its names, properties
// and sub-lists go in place of the %placeholders%, a part in braces goes when its placeholder
// stays empty, and the object is marked generated. The placeholders are those of DDL; the name
// templates (zNameTemplate) have their own. A template with an unclosed "%" or "{", or an object
// whose table, parent or columns are missing, raises an error naming both; no half statement
// comes out.
class TQVRTemplateFiller : public TQVRObject
{
public:
    QVR_CLASS(TQVRTemplateFiller)

    TQVRTemplateFiller();

    // A template that begins with "*" names a statement the system cannot run.
    bool SkipStarTemplates = true;
    // The model of the current database, for the "old" names; not owned.
    TQVRDataDictionary *OldModel = nullptr;
    // The definition whose delimiters, terminator and sub-templates are used; not owned.
    TQVRDatabaseSettings *DatabaseSettings = nullptr;

    // Extra placeholders (such as the column lists of a copy statement) are filled with the
    // table's own, in the same pass: no value is read again as template text.
    QString FillTable(TQVREntity *Entity, const QString &Template, const QList<TQVRPlaceholderValue> &Extra = {});
    QString FillColumn(TQVRAttribute *Attribute, const QString &Template);
    QString FillIndex(TQVRIndex *Index, const QString &Template);
    QString FillIndexAndMark(TQVRIndex *Index, const QString &Template);
    QString FillConstraint(TQVRConstraint *Constraint, const QString &Template);
    QString FillConstraintOnce(TQVRConstraint *Constraint, const QString &Template);
    QString FillDomain(TQVRDomain *Domain, const QString &Template);
    QString FillTrigger(TQVRTrigger *Trigger, const QString &Template);
    QString FillSequence(TQVRSequence *Sequence, const QString &Template);
    QString FillProcedure(TQVRProcedure *Procedure, const QString &Template);
    QString FillView(TQVRView *View, const QString &Template);
    // The data-type placeholders only, without preparing or finishing the text.
    QString FillDataType(const TQVRDataType *DataType, const QString &Template) const;

    QString PrepareTemplate(const QString &Template) const;
    static QString FinishTemplate(const QString &Text);
    static QString EscapeBraces(const QString &Text);
    static QString EscapeCommentValue(const QString &Text);
    static QString DeleteRuleText(int Rule);
    static QString UpdateRuleText(int Rule);

    QString BuildTableColumns(TQVREntity *Entity);
    QString BuildTempTableColumns(TQVREntity *Entity);
    QString BuildTableConstraints(TQVREntity *Entity);
    QString BuildIndexColumns(TQVRIndex *Index);
    QString FillIndexColumn(TQVRIndex *Index, TQVRIndexColumn *Column, const QString &Template);

private:
    const TQVRDatabaseSettings &Settings() const;
    QString QuoteComment(const QString &Comment) const;
    TQVRDatabaseObject *Counterpart(const TQVRDatabaseObject *Object) const;
    QString FillTableNames(const TQVREntity *Entity, const QString &Text) const;
    void PutDataType(TFillText &F, const TQVRDataType *DataType) const;
    void PutColumn(TFillText &F, TQVRAttribute *Attribute);
    // The column a constraint belongs to, for a template that writes the column again.
    void PutOwnerColumn(TFillText &F, const TQVRAttribute *Column) const;
    void PutSequence(TFillText &F, TQVRSequence *Sequence);
    void PutTriggerNames(TFillText &F, TQVRTrigger *Trigger, TQVREntity *Table);
};
