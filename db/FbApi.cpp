#include "db/FbApi.h"

#include <QStringList>
#include <mutex>

namespace db::fbapi {

Firebird::IMaster* master() {
    static Firebird::IMaster* m = Firebird::fb_get_master_interface();
    return m;
}

Firebird::IUtil* util() {
    static Firebird::IUtil* u = master()->getUtilInterface();
    return u;
}

Firebird::IProvider* provider() {
    // Kept for the life of the process: releasing it at exit would race the library's own
    // shutdown, and there is only ever one.
    static Firebird::IProvider* p = master()->getDispatcher();
    return p;
}

TFbError errorFromStatus(const intptr_t* errors) {
    std::vector<long long> codes;
    for (const intptr_t* p = errors; *p != isc_arg_end;) {
        const intptr_t kind = *p++;
        if (kind == isc_arg_gds)
            codes.push_back(static_cast<long long>(*p));
        if (kind == isc_arg_cstring)
            p += 2;
        else
            ++p;
    }
    // Each message as the client library renders it, starting with a capital letter and
    // ending with a period, one per line.
    QStringList lines;
    const ISC_STATUS* pv = reinterpret_cast<const ISC_STATUS*>(errors);
    char buf[1024];
    while (fb_interpret(buf, sizeof buf, &pv) > 0) {
        QString line = QString::fromLocal8Bit(buf).trimmed();
        if (line.startsWith(QLatin1Char('-')))
            line.remove(0, 1);
        if (line.isEmpty())
            continue;
        line[0] = line[0].toUpper();
        if (!line.endsWith(QLatin1Char('.')))
            line += QLatin1Char('.');
        lines << line;
    }
    char state[6] = {0};
    fb_sqlstate(state, reinterpret_cast<const ISC_STATUS*>(errors));
    return TFbError(lines.join(QLatin1Char('\n')), std::move(codes), QString::fromLatin1(state, 5));
}

Status::Status() : status_(master()->getStatus()), wrapper_(status_) {}

Status::~Status() {
    status_->dispose();
}

bool Status::failed() const {
    return (const_cast<Firebird::CheckStatusWrapper&>(wrapper_).getState() &
            Firebird::IStatus::STATE_ERRORS) != 0;
}

void Status::check() {
    if (failed()) {
        TFbError e = errorFromStatus(wrapper_.getErrors());
        wrapper_.init();
        throw e;
    }
}

XpbBuilder newBuilder(unsigned kind, const unsigned char* buf, unsigned len) {
    Status st;
    XpbBuilder b(util()->getXpbBuilder(&st, kind, buf, len));
    st.check();
    return b;
}

} // namespace db::fbapi
