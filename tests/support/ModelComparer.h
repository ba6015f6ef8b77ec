#pragma once

// The model comparer (zModelCompare.h) with the test's own failure: COMPARE_MODELS fails the running
// test with every difference.

#include "zModelCompare.h"

#include <QTest>

// Fails the running test with every difference when the models differ.
#define COMPARE_MODELS(First, Second, Options)                                                     \
    do {                                                                                           \
        const QStringList differences_ = CompareModels(First, Second, Options);                   \
        if (!differences_.isEmpty())                                                               \
            QFAIL(qPrintable(QStringLiteral("the models differ:\n") + differences_.join(u'\n')));  \
    } while (false)
