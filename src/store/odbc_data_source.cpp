#include "store/odbc_data_source.h"

#include <odbcinst.h>

QByteArray snortDriverName() { return QByteArrayLiteral("MySQL ODBC 3.51 Driver"); }

QByteArray dsnAttributeList(const std::array<QString, 7>& fields)
{
    static const char* const keys[7] = {"DSN=", "Description=", "Server=", "Database=", "user=", "password=", "port="};
    QByteArray list;
    for (size_t i = 0; i < fields.size(); ++i) {
        list += keys[i];
        list += fields[i].toUtf8();
        list += '\0';
    }
    list += '\0';
    return list;
}

DsnRegistration registerDataSource(const QByteArray& driver, const QByteArray& attributes)
{
    DsnRegistration result;
    // QByteArray keeps a NUL after its data, but the list must hold its own
    // two: refuse one that does not, rather than let the installer read on.
    if (!attributes.endsWith(QByteArray("\0\0", 2))) {
        result.error = QStringLiteral("属性の並びが NUL 2 文字で終わっていません");
        return result;
    }
    result.ok = SQLConfigDataSource(nullptr, ODBC_ADD_DSN, driver.constData(), attributes.constData());
    if (result.ok)
        return result;
    for (WORD i = 1; i <= 8; ++i) {
        DWORD code = 0;
        char message[SQL_MAX_MESSAGE_LENGTH + 1] = {};
        WORD length = 0;
        const SQLRETURN rc = SQLInstallerError(i, &code, message, sizeof message, &length);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            break;
        if (!result.error.isEmpty())
            result.error += QStringLiteral("; ");
        result.error += QString::fromUtf8(message).trimmed();
    }
    if (result.error.isEmpty())
        result.error = QStringLiteral("ドライバーマネージャーから理由の説明がありません");
    return result;
}
