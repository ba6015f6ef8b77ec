#pragma once

// The rows of catalogue statements that read a whole database at once, kept while a reading
// runs, so that each table takes its own rows instead of sending statements of its own: the
// statements sent then do not grow with the number of tables.

#include <QHash>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <map>
#include <memory>

#include "zDBQuery.h"
#include "zDBRevEng.h"
#include "zNativeDB.h"
#include "zQVRException.h"

// Every row of a catalogue statement, read once and kept, with the rows of each table (or other
// owner) found by the owner's name. Its rows are read through the catalogue toolkit as the rows of
// an open query are.
class TCatalogueRows : public TNativeQuery
{
public:
    explicit TCatalogueRows(TDBQuery &Source)
    {
        FFieldDefs = Source.Fields();
        for (Source.First(); !Source.Eof(); Source.Next()) {
            QVariantList row;
            row.reserve(FFieldDefs.size());
            for (int i = 0; i < FFieldDefs.size(); ++i)
                row.append(Source.IsFieldNull(i) ? QVariant() : Source.GetFieldValue(i));
            FValues.append(row);
        }
        FActive = true;
        Seek(0);
    }

    void Open() override {}
    void Execute() override {}
    void Close() override {}
    void RefreshFieldDefs() override {}
    void First() override { Seek(0); }
    void Next() override { Seek(FRow + 1); }
    QVariant FieldValue(int Index) const override
    {
        return FEof || Index < 0 || Index >= FFieldDefs.size() ? QVariant() : FValues.at(FRow).at(Index);
    }

    qsizetype Count() const { return FValues.size(); }
    void Seek(qsizetype Row)
    {
        FRow = Row;
        FEof = Row >= FValues.size();
    }

    // The rows whose Columns hold the values of Owner, one by one, in the order read. With
    // TrimBlanks the blanks at the end of a value do not count (names a system pads to the width
    // of their column, see WithoutPadding).
    const QList<qsizetype> &Group(const QStringList &Columns, const QStringList &Owner, bool TrimBlanks)
    {
        if (Columns != FGroupColumns || TrimBlanks != FGroupTrimmed) {
            FGroups.clear();
            FGroupColumns = Columns;
            FGroupTrimmed = TrimBlanks;
            QList<int> fields;
            for (const QString &column : Columns)
                fields.append(FieldIndex(column));
            for (qsizetype i = 0; i < FValues.size(); ++i) {
                QStringList key;
                key.reserve(fields.size());
                for (const int field : std::as_const(fields)) {
                    const QString value = field < 0 ? QString() : ValueAsString(FValues.at(i).at(field));
                    key.append(TrimBlanks ? WithoutPadding(value) : value);
                }
                FGroups[key].append(i);
            }
        }
        static const QList<qsizetype> none;
        const auto found = FGroups.constFind(Owner);
        return found == FGroups.cend() ? none : *found;
    }

    // A name of a system that pads names with blanks to the width of their column, without the
    // padding: the blanks at its end go, and nothing else (a tab or a line break at the end, and
    // blanks at the start or inside, are the name's own).
    static QString WithoutPadding(const QString &Text)
    {
        qsizetype end = Text.size();
        while (end > 0 && Text.at(end - 1) == u' ')
            --end;
        return Text.left(end);
    }

private:
    QList<QVariantList> FValues;
    QStringList FGroupColumns;
    bool FGroupTrimmed = false;
    QHash<QStringList, QList<qsizetype>> FGroups;
};

// The rows one reading fetches, each kind by its statement when it is first asked for. A
// statement that failed raises its failure again wherever its rows are asked for, so that every
// table reports it.
class TCatalogueRowSets
{
public:
    // Opens the statement of a kind.
    using TOpen = std::function<std::unique_ptr<TDBQuery>(int Kind)>;

    explicit TCatalogueRowSets(TOpen Open) : FOpen(std::move(Open)) {}

    TCatalogueRows &Rows(int Kind)
    {
        TSet &set = FSets[Kind];
        if (!set.Failure.isEmpty())
            throw EQVRException(set.Failure);
        if (!set.Rows) {
            try {
                std::unique_ptr<TDBQuery> query = FOpen(Kind);
                set.Rows = std::make_unique<TCatalogueRows>(*query);
            } catch (const std::exception &E) {
                set.Failure = ExceptionText(E);
                if (set.Failure.isEmpty())
                    set.Failure = QStringLiteral("The catalogue could not be read.");
                throw;
            }
        }
        return *set.Rows;
    }

    // Walks the rows of a kind that belong to Owner by Columns.
    template <class F>
    void ForEach(int Kind, const QStringList &Columns, const QStringList &Owner, bool TrimBlanks, F Each)
    {
        TCatalogueRows &rows = Rows(Kind);
        const QList<qsizetype> group = rows.Group(Columns, Owner, TrimBlanks);
        for (const qsizetype row : group) {
            rows.Seek(row);
            Each(RevEng::TRevEngRow(rows));
        }
    }

private:
    struct TSet
    {
        std::unique_ptr<TCatalogueRows> Rows;
        QString Failure;
    };
    const TOpen FOpen;
    std::map<int, TSet> FSets;
};
