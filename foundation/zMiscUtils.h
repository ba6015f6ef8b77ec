#pragma once

#include <QString>
#include <QVariant>

// The folder of the program's data (definitions, samples, ...) with a trailing "/": the folder of
// the executable, or "../share/corvanthe" beside it when the data was installed there.
QString AppFolder();
// Points AppFolder at another folder (tests and relocated installs); the empty text restores it.
void SetAppFolder(const QString &Folder);

// Frees the objects of a list of owned pointers from the last to the first, then clears the list.
template <typename TList>
void FreeListObjects(TList &List)
{
    while (!List.isEmpty())
        delete List.takeLast();
    List.clear();
}

// Marks the process as one whose memory must not be dumped (Linux: not dumpable, so that a crash
// writes no core file and other processes of the user cannot attach to it), as programs that hold
// passwords do. True when the process is marked; false where the system has no such mark.
bool KeepMemoryOutOfCoreDumps();

QString DequoteText(const QString &Text);
bool IsNullOrEmptyVariant(const QVariant &Value);
