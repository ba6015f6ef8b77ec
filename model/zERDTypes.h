#pragma once

#include <QString>
#include <QtGlobal>

#include <set>

struct TQVRClassInfo;

// The numbered vocabularies of the data model. Each enumeration keeps the numbers that the
// model files and the definition files use, so a value can travel as its number.

enum TObjectKind : quint8 {
    okNone = 0,
    okEntity = 1,
    okTextArea = 2,
    okSubCategory = 3,
    okRelationship = 4,
    okDomain = 5,
    okGroupbox = 6,
    okTrigger = 7,
    okSequence = 8,
    okIndex = 9,
    okAttribute = 10,
    okSubCategoryConnection = 11,
    okStamp = 12,
    okDiagram = 13,
    okProcedure = 14,
    okView = 15,
    okConstraint = 16,
    okTableConstraint = 17,
    okColumnConstraint = 18,
    okUserDefinedProperty = 19
};
using TObjectKinds = std::set<TObjectKind>;
constexpr int ObjectKindCount = 20;

// Per kind: the block tag of its tag text, the class the data dictionary creates for it, the
// base of new objects' names, the "PhysObjectDesc" text, the plural captions (model and
// database words) and the tag of its diagram connector.
extern const char *const KindTags[ObjectKindCount];
extern const TQVRClassInfo *const KindClasses[ObjectKindCount];
extern const char *const KindNames[ObjectKindCount];
extern const char *const KindDescs[ObjectKindCount];
extern const char *const KindPlural[ObjectKindCount];
extern const char *const KindPluralPhys[ObjectKindCount];
extern const char *const KindConnectorTags[ObjectKindCount];

enum TConstraintType : quint8 {
    ctUnknown = 0,
    ctCheck = 1,
    ctUnique = 2,
    ctPrimaryKey = 3,
    ctForeignKey = 4,
    ctNotNull = 5,
    ctDefault = 6
};
extern const char *const ConstraintTypeNames[7];

enum TConstraintLevel : quint8 { clUnknown = 0, clColumnConstraint = 1, clTableConstraint = 2 };
extern const char *const ConstraintLevelNames[3];

enum TCardinality : quint8 {
    cZeroOrMore = 0,
    cOneOrMore = 1,
    cZeroOrOne = 2,
    cExactlyOne = 3,
    cManyToMany = 4
};
extern const char *const CardinalityNames[5];

enum TRelationshipType : quint8 {
    rtIdentifying = 0,
    rtNonIdentifying = 1,
    rtSubCategory = 2,
    rtViewConnection = 3
};
extern const char *const RelationshipTypeNames[4];

enum TRefIntAction : quint8 {
    riaNone = 0,
    riaRestrict = 1,
    riaCascade = 2,
    riaSetNull = 3,
    riaSetDefault = 4
};
using TRefIntActions = std::set<TRefIntAction>;
extern const char *const RefIntActionNames[5];

enum TDataTypeGroup : quint8 {
    dtgUnknown = 0,
    dtgExactNumeric = 1,
    dtgApproximateNumeric = 2,
    dtgString = 3,
    dtgDateAndTime = 4,
    dtgBinary = 5,
    dtgAutonumber = 6,
    dtgSet = 7,
    dtgBoolean = 8,
    dtgOthers = 9,
    dtgComputedBy = 10
};
extern const char *const DataTypeGroupNames[11];

enum TTargetType : quint8 {
    ttSQL = 0,
    ttDBase = 1,
    ttParadox = 2,
    ttDBISAM3 = 3,
    ttMSAccess97 = 4,
    ttMSAccess2000 = 5,
    ttMSAccess2003 = 6,
    ttFoxPro = 7,
    ttClipper = 8,
    ttDBISAM4 = 9,
    ttDatabaseIndependent = 10
};
extern const char *const TargetTypeNames[11];

enum TEngineeringMode : quint8 {
    emGenerate = 0,
    emCompare = 1,
    emUpdateModel = 2,
    emUpdateDatabase = 3
};
extern const char *const EngineeringModeKeys[4];
extern const char *const EngineeringModeCaptions[4];

enum TNameConflictChoice : quint8 { nccReuseExisting = 0, nccAutoRename = 1 };
extern const char *const NameConflictChoices[2];

enum TPaperSize : quint8 {
    ppLetter = 0,
    ppLegal = 1,
    ppExecutive = 2,
    ppA3 = 3,
    ppA4 = 4,
    ppA5 = 5,
    ppStatement = 6,
    pp10x14 = 7,
    pp11x17 = 8,
    ppNote = 9,
    ppA2 = 10,
    ppA1 = 11,
    ppA0 = 12,
    ppCustom = 13
};
extern const char *const PaperSizeNames[14];

// The report options of the modelling product, kept so that its settings keys stay known:
// constant name, settings key and caption, in one order.
constexpr int ReportOptionCount = 24;
extern const char *const ReportOptionConstants[ReportOptionCount];
extern const char *const ReportOptionKeys[ReportOptionCount];
extern const char *const ReportOptionCaptions[ReportOptionCount];
