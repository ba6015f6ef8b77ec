#pragma once

// Small helpers shared by the repository tests.

#include <QString>
#include <functional>
#include <initializer_list>

#include "zQVRException.h"
#include "zRepository.h"

namespace repositorytest {

// The message of the exception the work raises, or "<no exception>".
inline QString FailureOf(const std::function<void()> &Work)
{
    try {
        Work();
    } catch (const EQVRException &e) {
        return e.Message();
    }
    return QStringLiteral("<no exception>");
}

inline TUserRights Set(std::initializer_list<int> Indexes)
{
    TUserRights rights = 0;
    for (int i : Indexes)
        rights |= UserRightBit(i);
    return rights;
}

} // namespace repositorytest

using repositorytest::FailureOf;
using repositorytest::Set;
