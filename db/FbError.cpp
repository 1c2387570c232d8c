#include "db/FbError.h"

#include <algorithm>

namespace db {

TDbError::TDbError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}

TFbError::TFbError(const QString& text, std::vector<long long> codes, QString sqlState)
    : TDbError(text), codes_(std::move(codes)), sqlState_(std::move(sqlState)) {}

bool TFbError::hasCode(long long code) const {
    return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
}

} // namespace db
