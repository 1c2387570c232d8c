#pragma once
// The local sort of a dataset's rows by one column, in two steps: the column's sort keys are
// prepared once (typed numbers, or texts folded by the collation below), then any number of sorts,
// either direction, compare the prepared keys only.
#include "db/Dataset.h"

#include <memory>
#include <vector>

namespace db {

// Text order of the grids: accents and case are folded (é, É, e and E weigh the same, œ as o, ß as
// s), blanks and punctuation come before digits and digits before letters; texts that fold to
// the same weights are ordered by their exact characters, so that the order is total and stable.
// Negative, zero or positive like QString::compare.
int compareCollated(QStringView a, QStringView b);

// The prepared keys of one column, for rows in the order they were given (fetch order).
struct TColumnKeys;
std::shared_ptr<const TColumnKeys> prepareSortKeys(const std::vector<TDataset::Row>& rows, int col);
// Whether keys were prepared for that many rows (a row added or removed makes them stale).
size_t sortKeyRows(const TColumnKeys& keys);

// Reorders order (indices into rows) stably by the prepared column: nulls first ascending.
void sortOrder(std::vector<int>& order, const std::vector<TDataset::Row>& rows, const TColumnKeys& keys,
               bool ascending);
inline void sortOrder(std::vector<int>& order, const std::vector<TDataset::Row>& rows, int col,
                      bool ascending) {
    sortOrder(order, rows, *prepareSortKeys(rows, col), ascending);
}

} // namespace db
