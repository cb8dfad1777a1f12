#include "base/settings.h"

std::array<QString, Settings::sqlFieldCount> Settings::defaultSqlFields()
{
    return {
        QStringLiteral("snort"),
        QStringLiteral("snort ログ"),
        QStringLiteral("127.0.0.1"),
        QStringLiteral("snort"),
        QStringLiteral("snort"),
        QStringLiteral("mirex"),
        QStringLiteral("3306"),
    };
}
