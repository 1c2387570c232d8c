#pragma once
// Files for the configuration tests: writing, setting a modification time, and a directory that
// refuses new files (also when the tests run as root, through another effective user).
#include <QFile>
#include <QString>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filehelpers {

inline void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

inline void setMtime(const QString& path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) != 0)
        qFatal("cannot set the time of %s", qPrintable(path));
}

inline qint64 mtimeNs(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// While alive, the directory is read-only for this process. Root ignores directory modes, so a
// root process takes the effective user "nobody" meanwhile.
class TReadOnlyDir {
public:
    explicit TReadOnlyDir(const QString& dir) : dir_(QFile::encodeName(dir)) {
        ::chmod(dir_.constData(), 0555);
        if (::geteuid() == 0 && ::seteuid(65534) != 0)
            qFatal("cannot change the effective user");
    }
    ~TReadOnlyDir() {
        if (::getuid() == 0 && ::seteuid(0) != 0)
            std::abort();
        ::chmod(dir_.constData(), 0700);
    }
    TReadOnlyDir(const TReadOnlyDir&) = delete;
    TReadOnlyDir& operator=(const TReadOnlyDir&) = delete;

private:
    QByteArray dir_;
};

} // namespace filehelpers
