#include "zERDTypes.h"

const char *const RefIntActionNames[5] = {"None", "Restrict", "Cascade", "Set Null", "Set Default"};

const char *const DataTypeGroupNames[11] = {"Unknown", "Exact Numeric", "Approximate Numeric", "String",
                                            "Date and Time", "Binary", "Autonumber", "Set",
                                            "Boolean", "Others", "Computed By"};

const char *const TargetTypeNames[11] = {"SQL", "dBase", "Paradox", "DBISAM3",
                                         "MS Access 97", "MS Access 2000", "MS Access 2003", "FoxPro",
                                         "Clipper", "DBISAM4", "Database Independent"};
