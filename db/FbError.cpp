/*
 * Builds the database errors and answers questions about them: TDbError keeps its text both as the
 * runtime_error message and as a QString, and TFbError searches its status vector codes.
 */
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

namespace db {
bool TFbError::connectionLost() const {
    // isc_network_error, isc_net_read_err, isc_net_write_err, isc_att_shutdown, isc_shutdown,
    // isc_lost_db_connection
    static const long long lost[] = {335544721, 335544726, 335544727, 335544856, 335544528, 335544741};
    // Any one listed code is enough. Otherwise a SQLSTATE of class 08, the standard class for
    // connection exceptions, also counts as a lost attachment.
    for (long long c : lost)
        if (hasCode(c))
            return true;
    return sqlState_.startsWith(QLatin1String("08"));
}
} // namespace db
