/*
 * Defines the name, tag and key tables that the model's enumerations index, so each entry's
 * position must match the enum value it names. The kind tables all share one index: a single
 * object kind picks its XML tag, its class info, its singular, descriptive and plural names, and
 * its connector tag. Each array's size is fixed by its declaration; extra initializers fail to
 * compile, and missing ones leave null pointers at the end. The includes bring in every class
 * whose ClassInfo KindClasses points at.
 */
#include "zERDTypes.h"

#include "zAttribute.h"
#include "zConstraint.h"
#include "zDomain.h"
#include "zEntity.h"
#include "zGroupbox.h"
#include "zIndex.h"
#include "zProcedure.h"
#include "zRelationship.h"
#include "zSequence.h"
#include "zSubCategory.h"
#include "zSubCategoryConnection.h"
#include "zTextArea.h"
#include "zTrigger.h"
#include "zUserDefinedProperty.h"
#include "zView.h"

// One name per referential action, in the order of that enumeration.
const char *const RefIntActionNames[5] = {"None", "Restrict", "Cascade", "Set Null", "Set Default"};

// Validate in zDatatype.cpp compares an entry's TypeGroup text with the name at dtgSet, so this
// order has to follow TDataTypeGroup and the spelling has to match the data-type list.
const char *const DataTypeGroupNames[11] = {"Unknown", "Exact Numeric", "Approximate Numeric", "String",
                                            "Date and Time", "Binary", "Autonumber", "Set",
                                            "Boolean", "Others", "Computed By"};

// One display name per target kind, in the order of that enumeration.
const char *const TargetTypeNames[11] = {"SQL", "dBase", "Paradox", "DBISAM3",
                                         "MS Access 97", "MS Access 2000", "MS Access 2003", "FoxPro",
                                         "Clipper", "DBISAM4", "Database Independent"};

// Index 0 has an empty tag. Kinds 16 and 17 share "CONSTRAINT", so a tag alone does not tell them
// apart, while kind 18 has its own tag.
const char *const KindTags[ObjectKindCount] = {"",
                                               "ENT",
                                               "TEXTAR",
                                               "SUBCAT",
                                               "REL",
                                               "DOMAIN",
                                               "GROUPBOX",
                                               "TRIGGER",
                                               "SEQUENCE",
                                               "INDEX",
                                               "ATTR",
                                               "SUBCATEGORYCONNECTION",
                                               "STAMP",
                                               "DIAGRAM",
                                               "PROCEDURE",
                                               "VIEW",
                                               "CONSTRAINT",
                                               "CONSTRAINT",
                                               "COLCON",
                                               "USERDEFPROP"};

// Kinds 0 and 13 have no class of their own and take the entity's.
const TQVRClassInfo *const KindClasses[ObjectKindCount] = {
    &TQVREntity::ClassInfo, // 0
    &TQVREntity::ClassInfo, // 1
    &TQVRTextArea::ClassInfo, // 2
    &TQVRSubCategory::ClassInfo, // 3
    &TQVRRelationship::ClassInfo, // 4
    &TQVRDomain::ClassInfo, // 5
    &TQVRGroupbox::ClassInfo, // 6
    &TQVRTrigger::ClassInfo, // 7
    &TQVRSequence::ClassInfo, // 8
    &TQVRIndex::ClassInfo, // 9
    &TQVRAttribute::ClassInfo, // 10
    &TQVRSubCategoryConnection::ClassInfo, // 11
    &TQVRStamp::ClassInfo, // 12
    &TQVREntity::ClassInfo, // 13
    &TQVRProcedure::ClassInfo, // 14
    &TQVRView::ClassInfo, // 15
    &TQVRConstraint::ClassInfo, // 16
    &TQVRConstraint::ClassInfo, // 17
    &TQVRConstraint::ClassInfo, // 18
    &TQVRUserDefinedProperty::ClassInfo, // 19
};

// Singular names in model terms; index 0 is empty.
const char *const KindNames[ObjectKindCount] = {"",
                                                "Entity",
                                                "Text Area",
                                                "SubCategory",
                                                "Relationship",
                                                "Domain",
                                                "Groupbox",
                                                "Trigger",
                                                "Sequence",
                                                "Index",
                                                "Attribute",
                                                "SubCategoryConnection",
                                                "Stamp",
                                                "Diagram",
                                                "Procedure",
                                                "View",
                                                "Constraint",
                                                "Table constraint",
                                                "Column constraint",
                                                "User defined property"};

// Lower-case wording in database terms: kind 1 reads "table", kind 10 "column" and kind 8
// "sequence/generator".
const char *const KindDescs[ObjectKindCount] = {"",
                                                "table",
                                                "text area",
                                                "SubCategory",
                                                "relationship",
                                                "domain",
                                                "groupbox",
                                                "trigger",
                                                "sequence/generator",
                                                "index",
                                                "column",
                                                "SubCategoryConnection",
                                                "stamp",
                                                "diagram",
                                                "procedure",
                                                "view",
                                                "constraint",
                                                "table constraint",
                                                "column constraint",
                                                "User defined property"};

// Plurals in model terms, for example "Entities" and "Attributes".
const char *const KindPlural[ObjectKindCount] = {"",
                                                 "Entities",
                                                 "Text Areas",
                                                 "SubCategories",
                                                 "Relationships",
                                                 "Domains",
                                                 "Groupboxes",
                                                 "Triggers",
                                                 "Sequences",
                                                 "Indexes",
                                                 "Attributes",
                                                 "SubCategoryConnections",
                                                 "Stamps",
                                                 "Diagrams",
                                                 "Procedures",
                                                 "Views",
                                                 "Constraints",
                                                 "Table constraints",
                                                 "Column constraints",
                                                 "User defined properties"};

// Plurals in database terms, which differ from KindPlural only at kind 1 ("Tables") and kind 10
// ("Columns").
const char *const KindPluralPhys[ObjectKindCount] = {"",
                                                     "Tables",
                                                     "Text Areas",
                                                     "SubCategories",
                                                     "Relationships",
                                                     "Domains",
                                                     "Groupboxes",
                                                     "Triggers",
                                                     "Sequences",
                                                     "Indexes",
                                                     "Columns",
                                                     "SubCategoryConnections",
                                                     "Stamps",
                                                     "Diagrams",
                                                     "Procedures",
                                                     "Views",
                                                     "Constraints",
                                                     "Table constraints",
                                                     "Column constraints",
                                                     "User defined properties"};

// Kinds without a connector element have an empty tag: 5, 7 to 10, 13, 14 and 16 to 19.
const char *const KindConnectorTags[ObjectKindCount] = {"",
                                                        "ENTC",
                                                        "TEXTC",
                                                        "SUBCATC",
                                                        "RELC",
                                                        "",
                                                        "GROUPBOXC",
                                                        "",
                                                        "",
                                                        "",
                                                        "",
                                                        "SUBCATEGORYCONNECTOR",
                                                        "STAMPC",
                                                        "",
                                                        "",
                                                        "VIEWC",
                                                        "",
                                                        "",
                                                        "",
                                                        ""};

// Position 0 is "Unknown"; the other names follow the constraint-type enumeration.
const char *const ConstraintTypeNames[7] = {"Unknown", "Check", "Unique", "Primary Key",
                                            "Foreign Key", "Not Null", "Default"};

// Position 0 is "Unknown"; column level comes before table level.
const char *const ConstraintLevelNames[3] = {"Unknown", "Column Constraint", "Table Constraint"};

// One name per cardinality, "Many To Many" last.
const char *const CardinalityNames[5] = {"Zero Or More", "One Or More", "Zero Or One", "Exactly One",
                                         "Many To Many"};

// One name per relationship type, in the order of that enumeration.
const char *const RelationshipTypeNames[4] = {"Identifying", "Non Identifying", "SubCategory",
                                              "ViewConnection"};

// Parallel to EngineeringModeCaptions: the same index names the same mode, here as a key without
// spaces.
const char *const EngineeringModeKeys[4] = {"Generate", "Compare", "UpdateModel", "UpdateDatabase"};
// The same modes as EngineeringModeKeys, worded for display.
const char *const EngineeringModeCaptions[4] = {"Generate", "Compare", "Update model", "Update database"};

// Two choices for handling a name conflict, in this order.
const char *const NameConflictChoices[2] = {"Reuse existing", "Auto (re)name"};

// "Custom" is last, after the named sizes.
const char *const PaperSizeNames[14] = {"LETTER", "LEGAL", "EXECUTIVE", "A3",  "A4", "A5", "STATEMENT",
                                        "10x14",  "11x17", "NOTE",      "A2",  "A1", "A0", "Custom"};

// ReportOptionConstants, ReportOptionKeys and ReportOptionCaptions are parallel. Index 9, for
// example, is "C_REPORTDOMAINSLIST", "rsDomainslist" and "List of domains".
const char *const ReportOptionConstants[ReportOptionCount] = {
    "C_REPORTSORTOBJECTS",         "C_REPORTSELECTIONONLY",     "C_REPORTERDIAGRAM",
    "C_REPORTENTITIESLIST",        "C_REPORTENTITYDETAILS",     "C_REPORTATTRIBUTESLIST",
    "C_REPORTATTRIBUTEDETAILS",    "C_REPORTRELATIONSHIPSLIST", "C_REPORTRELATIONSHIPDETAILS",
    "C_REPORTDOMAINSLIST",         "C_REPORTDOMAINDETAILS",     "C_REPORTPROCEDURESLIST",
    "C_REPORTPROCEDUREDETAILS",    "C_REPORTVIEWSLIST",         "C_REPORTVIEWDETAILS",
    "C_REPORTSEQUENCESLIST",       "C_REPORTSEQUENCEDETAILS",   "C_REPORTINDEXES",
    "C_REPORTTRIGGERS",            "C_REPORTTABLECONSTRAINTS",  "C_REPORTENTITYRELATIONSHIPS",
    "C_REPORTALLCONSTRAINTS",      "C_REPORTUSELINKS",          "C_REPORTOBJECTBROWSER"};

// The key of each report option, at the same index as its constant.
const char *const ReportOptionKeys[ReportOptionCount] = {
    "rsSortobjects",         "rsSelectiononly",    "rsERdiagram",       "rsEntitieslist",
    "rsEntitydetails",       "rsAttributeslist",   "rsAttributedetails", "rsRelationshipslist",
    "rsRelationshipdetails", "rsDomainslist",      "rsDomaindetails",   "rsProcedureslist",
    "rsProceduredetails",    "rsViewslist",        "rsViewdetails",     "rsSequenceslist",
    "rsSequencedetails",     "rsIndexes",          "rsTriggers",        "rsTableconstraints",
    "rsEntityRelationships", "rsAllconstraints",   "rsUselinks",        "rsObjectbrowser"};

// The display caption of each report option, at the same index as its key and constant.
const char *const ReportOptionCaptions[ReportOptionCount] = {"Sort objects",
                                                             "Selection only",
                                                             "ER diagram",
                                                             "List of entities",
                                                             "Entity details",
                                                             "List of attributes",
                                                             "Attribute details",
                                                             "List of relationships",
                                                             "Relationship details",
                                                             "List of domains",
                                                             "Domain details",
                                                             "List of procedure",
                                                             "Procedure details",
                                                             "List of views",
                                                             "View details",
                                                             "List of sequences",
                                                             "Sequence details",
                                                             "Indexes in entity details",
                                                             "Triggers in entity details",
                                                             "Table constraints in entity details",
                                                             "Relationships in entity details",
                                                             "All constraints in entity details",
                                                             "Use links",
                                                             "Show object browser in details"};
