#pragma once

// The model comparer (zModelCompare.h) with the test's own failure: COMPARE_MODELS fails the running
// test with every difference.

#include "zModelCompare.h"

// The model classes the comparer reads, which the tests using it read too.
#include "zAttribute.h"
#include "zConstraint.h"
#include "zDataDictionary.h"
#include "zDatatype.h"
#include "zDomain.h"
#include "zEntity.h"
#include "zIndex.h"
#include "zProcedure.h"
#include "zRelationship.h"
#include "zSequence.h"
#include "zStringUtils.h"
#include "zTrigger.h"
#include "zView.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <functional>

// Fails the running test with every difference when the models differ.
#define COMPARE_MODELS(First, Second, Options)                                                     \
    do {                                                                                           \
        const QStringList differences_ = CompareModels(First, Second, Options);                   \
        if (!differences_.isEmpty())                                                               \
            QFAIL(qPrintable(QStringLiteral("the models differ:\n") + differences_.join(u'\n')));  \
    } while (false)
