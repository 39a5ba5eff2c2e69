#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QModelIndexList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

namespace vandrel {

// Brings the rows of a flat list model to a new list as the smallest set of changes a view can
// follow: rows that left are removed, rows whose order changed move (or, past `maxMoves`, one
// layout change reorders them), new rows are inserted, and the rows that stayed get dataChanged
// with exactly the roles whose value changed. Views keep their delegates, selection and scroll
// position. Rows are told apart by a key that is unique within one list.
//
// `Model` declares this class its friend and provides
//   static QString rowKey(const Row&);
//   static QList<int> changedRoles(const Row& before, const Row& after);
template <typename Model, typename Row> class KeyedRowSync {
public:
    // `rows` is the model's own list; afterwards it equals `next`.
    static void apply(Model& model, QList<Row>& rows, const QList<Row>& next, qsizetype maxMoves)
    {
        // Most changes leave the rows where they are: the tables that find removals, moves and
        // insertions are made only when the keys differ.
        if (!sameKeys(rows, next)) {
            QHash<QString, qsizetype> wanted;
            wanted.reserve(next.size());
            for (qsizetype i = 0; i < next.size(); ++i)
                wanted.insert(Model::rowKey(next.at(i)), i);
            removeUnwanted(model, rows, wanted);
            reorder(model, rows, next, maxMoves);
            insertMissing(model, rows, next);
        }
        update(model, rows, next);
    }

private:
    static bool sameKeys(const QList<Row>& rows, const QList<Row>& next)
    {
        if (rows.size() != next.size())
            return false;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (Model::rowKey(rows.at(i)) != Model::rowKey(next.at(i)))
                return false;
        }
        return true;
    }

    static qsizetype indexOfKey(const QList<Row>& rows, const QString& key)
    {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (Model::rowKey(rows.at(i)) == key)
                return i;
        }
        return -1;
    }

    // The positions, in `sequence`, of one longest strictly increasing subsequence of it: the
    // rows that can stay where they are while the others move around them.
    static std::vector<bool> longestIncreasingRun(const std::vector<qsizetype>& sequence)
    {
        const size_t n = sequence.size();
        std::vector<size_t> tails;
        std::vector<qsizetype> previous(n, -1);
        for (size_t k = 0; k < n; ++k) {
            const auto place = std::lower_bound(
                tails.begin(), tails.end(), sequence[k],
                [&sequence](size_t tail, qsizetype value) { return sequence[tail] < value; });
            if (place != tails.begin())
                previous[k] = qsizetype(*(place - 1));
            if (place == tails.end())
                tails.push_back(k);
            else
                *place = k;
        }
        std::vector<bool> kept(n, false);
        for (qsizetype k = tails.empty() ? -1 : qsizetype(tails.back()); k >= 0; k = previous[size_t(k)])
            kept[size_t(k)] = true;
        return kept;
    }

    static void removeUnwanted(Model& model, QList<Row>& rows, const QHash<QString, qsizetype>& wanted)
    {
        for (qsizetype last = rows.size() - 1; last >= 0;) {
            if (wanted.contains(Model::rowKey(rows.at(last)))) {
                --last;
                continue;
            }
            qsizetype first = last;
            while (first > 0 && !wanted.contains(Model::rowKey(rows.at(first - 1))))
                --first;
            model.beginRemoveRows(QModelIndex(), int(first), int(last));
            rows.remove(first, last - first + 1);
            model.endRemoveRows();
            last = first - 1;
        }
    }

    static void reorder(Model& model, QList<Row>& rows, const QList<Row>& next, qsizetype maxMoves)
    {
        // Every row left is wanted; find where each stands now, in the order the rows want to be.
        QHash<QString, qsizetype> places;
        places.reserve(rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i)
            places.insert(Model::rowKey(rows.at(i)), i);
        std::vector<qsizetype> order;
        QStringList targets;
        order.reserve(size_t(rows.size()));
        for (const Row& row : next) {
            const QString key = Model::rowKey(row);
            const auto place = places.constFind(key);
            if (place == places.cend())
                continue;
            order.push_back(*place);
            targets.append(key);
        }
        if (std::is_sorted(order.begin(), order.end()))
            return;

        const std::vector<bool> staying = longestIncreasingRun(order);
        const auto moving = qsizetype(std::count(staying.begin(), staying.end(), false));
        if (moving <= maxMoves) {
            // Each moving row goes right behind the row that precedes it in the new order, taken
            // in that order: the rows that stay keep their relative order, so the result is the
            // new one.
            for (qsizetype k = 0; k < targets.size(); ++k) {
                if (staying[size_t(k)])
                    continue;
                const qsizetype from = indexOfKey(rows, targets.at(k));
                const qsizetype destination = k == 0 ? 0 : indexOfKey(rows, targets.at(k - 1)) + 1;
                if (destination == from || destination == from + 1)
                    continue;
                model.beginMoveRows(QModelIndex(), int(from), int(from), QModelIndex(), int(destination));
                rows.move(from, destination > from ? destination - 1 : destination);
                model.endMoveRows();
            }
            return;
        }

        Q_EMIT model.layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        std::vector<qsizetype> newPlace(order.size());
        QList<Row> reordered;
        reordered.reserve(rows.size());
        for (size_t k = 0; k < order.size(); ++k) {
            newPlace[size_t(order[k])] = qsizetype(k);
            reordered.append(rows.at(order[k]));
        }
        const QModelIndexList before = model.persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& index : before)
            after.append(model.index(int(newPlace[size_t(index.row())]), index.column()));
        rows = std::move(reordered);
        model.changePersistentIndexList(before, after);
        Q_EMIT model.layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    static void insertMissing(Model& model, QList<Row>& rows, const QList<Row>& next)
    {
        QSet<QString> present;
        present.reserve(rows.size());
        for (const Row& row : std::as_const(rows))
            present.insert(Model::rowKey(row));
        for (qsizetype first = 0; first < next.size();) {
            if (present.contains(Model::rowKey(next.at(first)))) {
                ++first;
                continue;
            }
            qsizetype last = first;
            while (last + 1 < next.size() && !present.contains(Model::rowKey(next.at(last + 1))))
                ++last;
            model.beginInsertRows(QModelIndex(), int(first), int(last));
            rows.insert(first, last - first + 1, Row());
            for (qsizetype i = first; i <= last; ++i)
                rows[i] = next.at(i);
            model.endInsertRows();
            first = last + 1;
        }
    }

    static void update(Model& model, QList<Row>& rows, const QList<Row>& next)
    {
        qsizetype runStart = -1;
        QList<int> runRoles;
        const auto flush = [&model, &runStart, &runRoles](qsizetype runEnd) {
            if (runStart >= 0)
                Q_EMIT model.dataChanged(model.index(int(runStart), 0), model.index(int(runEnd), 0),
                                         runRoles);
            runStart = -1;
            runRoles.clear();
        };
        for (qsizetype i = 0; i < next.size(); ++i) {
            const QList<int> roles = Model::changedRoles(rows.at(i), next.at(i));
            if (roles.isEmpty() || roles != runRoles)
                flush(i - 1);
            // A row may differ in what no role shows (a time whose label stayed): it is kept
            // current all the same, and only the roles that changed are announced.
            rows[i] = next.at(i);
            if (roles.isEmpty())
                continue;
            if (runStart < 0) {
                runStart = i;
                runRoles = roles;
            }
        }
        flush(next.size() - 1);
    }
};

} // namespace vandrel
