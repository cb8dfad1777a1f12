#include "ingest/udp_drops.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <sys/stat.h>

namespace {

// Lines: "sl local rem st tx:rx tr tm->when retrnsmt uid timeout inode ref pointer drops".
qint64 dropsInTable(const char* path, quint64 inode)
{
    QFile table(QString::fromLatin1(path));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray wanted = QByteArray::number(inode);
    table.readLine(); // header
    while (!table.atEnd()) {
        const QList<QByteArray> columns = table.readLine().simplified().split(' ');
        if (columns.size() >= 13 && columns.at(9) == wanted)
            return columns.last().toLongLong();
    }
    return -1;
}

} // namespace

qint64 udpSocketDrops(qintptr fd)
{
    struct stat info {};
    if (fd < 0 || fstat(int(fd), &info) != 0 || !S_ISSOCK(info.st_mode))
        return -1;
    for (const char* path : {"/proc/net/udp6", "/proc/net/udp"}) {
        const qint64 drops = dropsInTable(path, quint64(info.st_ino));
        if (drops >= 0)
            return drops;
    }
    return -1;
}
