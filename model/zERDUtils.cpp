#include "zERDUtils.h"

#include "zStringUtils.h"

QString RemoveQualifier(const QString &Name)
{
    const qsizetype Dot = Name.lastIndexOf(QLatin1Char('.'));
    return Dot < 0 ? Name : Name.mid(Dot + 1);
}

QString SplitQualifiedName(const QString &Name, QString &First, QString &Second, bool TwoParts, bool StripQuotes)
{
    First.clear();
    Second.clear();
    const QString Text = StripQuotes ? RemoveQuoteChars(Name) : Name;
    const QStringList Parts = Text.split(QLatin1Char('.'));
    const qsizetype N = Parts.size();
    const QString Last = Parts.at(N - 1);
    if (TwoParts) {
        if (N >= 2)
            First = Parts.at(N - 2);
    } else {
        if (N >= 2)
            Second = Parts.at(N - 2);
        if (N >= 3)
            First = Parts.at(N - 3);
    }
    return Last;
}

TQVRObject *GetRootOwner(TQVRObject *Owner)
{
    auto *Named = dynamic_cast<TQVRNamedObject *>(Owner);
    return Named ? GetRootOwner(Named->Owner) : Owner;
}

void FillListOfClass(const TQVRNamedObjectsList &List, TQVRNamedObjectClass Class, TQVRNamedObjectsList &Target)
{
    for (TQVRNamedObject *O : List)
        if (O->InheritsFrom(Class))
            Target.Add(O);
}

void SortByID(TQVRNamedObjectsList &List)
{
    for (int I = 0; I < List.Count(); ++I) {
        int Min = I;
        for (int J = I + 1; J < List.Count(); ++J)
            if (List.Items(J)->ID <= List.Items(Min)->ID)
                Min = J;
        if (Min != I)
            List.Exchange(I, Min);
    }
}
