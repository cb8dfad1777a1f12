#include "store/odbc_data_source.h"

#include <odbcinst.h>

#include <QDir>
#include <QFileInfo>

#include <cstring>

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

namespace {

// One line of odbc.ini's section dsn ("" when there is none).
QByteArray dataSourceLine(const QByteArray& dsn, const char* key)
{
    char value[1024] = {};
    SQLGetPrivateProfileString(dsn.constData(), key, "", value, int(sizeof value), "odbc.ini");
    return QByteArray(value).trimmed();
}

} // namespace

DataSourceEntry findDataSource(const QByteArray& dsn)
{
    DataSourceEntry entry;
    // The key list of a section (no key named) is read from the file, never
    // from the installer's cache of single lines.
    char keys[4096] = {};
    entry.exists = !dsn.isEmpty()
        && SQLGetPrivateProfileString(dsn.constData(), nullptr, "", keys, int(sizeof keys), "odbc.ini") > 0;
    if (!entry.exists)
        return entry;
    entry.driver = dataSourceLine(dsn, "Driver");
    entry.hasPassword = !dataSourceLine(dsn, "Password").isEmpty() || !dataSourceLine(dsn, "PWD").isEmpty();
    return entry;
}

bool driverInstalled(const QByteArray& driver)
{
    if (driver.contains('/'))
        return QFileInfo(QString::fromUtf8(driver)).isFile();
    char names[16384] = {};
    WORD length = 0;
    if (!SQLGetInstalledDrivers(names, WORD(sizeof names - 1), &length))
        return false;
    for (const char* name = names; *name; name += std::strlen(name) + 1)
        if (driver == name)
            return true;
    return false;
}

QString missingDriverMessage(const QByteArray& driver, const QString& programDir)
{
    const QString setup
        = QDir::toNativeSeparators(QDir(programDir).filePath(QStringLiteral("liborvanta_odbc_setup.so")));
    return QStringLiteral("ODBC ドライバー「%1」が登録されていません。\n"
                          "ソースフォルダで次のコマンドを実行して登録してから、もう一度お試しください"
                          "（コンソールは起動したままでかまいません）。\n"
                          "  scripts/register-odbc-driver %2")
        .arg(QString::fromUtf8(driver), setup);
}
