#include "store/alert_facts.h"

QString AlertOrigin::kindText(Kind kind)
{
    switch (kind) {
    case Kind::Log:
        return QStringLiteral("log");
    case Kind::Sql:
        return QStringLiteral("sql");
    case Kind::Realtime:
        return QStringLiteral("udp");
    }
    return QString();
}
