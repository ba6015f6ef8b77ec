#pragma once

// Filling the database connection frame as a user would: choosing the database type and typing
// into the parameter editors.

#include <QLineEdit>
#include <QTest>

#include "framLoadDatabase.h"
#include "quellomarctrls.h"

namespace framesupport {

inline void ChooseType(TFrameLoadDatabase *Frame, const QString &Name)
{
    const int index = Frame->cbDatabaseType->findText(Name);
    QVERIFY2(index >= 0, qPrintable(Name));
    Frame->cbDatabaseType->setCurrentIndex(index);
    Frame->cbDatabaseTypeClick();
}

inline void SetText(TFrameLoadDatabase *Frame, const char *Key, const QString &Text)
{
    QWidget *editor = Frame->FindParameterEditor(QLatin1String(Key));
    if (auto *number = dynamic_cast<TQVRLabeledIntegerEdit *>(editor)) {
        number->SetValue(Text.toInt());
        return;
    }
    auto *edit = qobject_cast<QLineEdit *>(editor);
    QVERIFY2(edit, Key);
    edit->setText(Text);
}

} // namespace framesupport
