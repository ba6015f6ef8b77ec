#include "zMiscUtils.h"

QString AppFolder() { return {}; }
void SetAppFolder(const QString &) {}
QString DequoteText(const QString &Text) { return Text; }
bool IsNullOrEmptyVariant(const QVariant &Value) { return !Value.isValid() || Value.isNull(); }
