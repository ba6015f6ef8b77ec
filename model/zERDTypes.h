#pragma once

#include <QString>
#include <QtGlobal>

#include <set>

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
