#pragma once
// The local sort of a dataset's rows by one column.
#include "db/Dataset.h"

#include <vector>

namespace db {

// Reorders order (indices into rows) stably by one column: nulls first ascending.
void sortOrder(std::vector<int>& order, const std::vector<TDataset::Row>& rows, int col, bool ascending);

} // namespace db
