// The ODBC setup library for the MariaDB driver: the driver ships none, so the
// driver manager's SQLConfigDataSource has nobody to hand a new data source
// to. Named on the driver's "Setup=" line in odbcinst.ini, this library takes
// the attribute list ("KEY=value" texts, each ended by NUL, the list by a
// second NUL) and writes it into odbc.ini with the installer's own writers,
// so the entry lands where the driver manager's configuration mode says
// (the user's odbc.ini, or the system one for a system data source).

#include <odbcinst.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

bool fail(DWORD code, const char* message)
{
    SQLPostInstallerError(code, message);
    return false;
}

// Splits the list; false when an entry is not KEY=value, or when a value holds
// a line break, which would let one attribute write further keys into the file.
bool parseAttributes(LPCSTR list, Attributes& out)
{
    for (const char* entry = list; entry && *entry; entry += std::strlen(entry) + 1) {
        const char* equals = std::strchr(entry, '=');
        if (!equals || equals == entry)
            return fail(ODBC_ERROR_INVALID_KEYWORD_VALUE, "an attribute is not of the form KEY=value");
        std::string key(entry, equals);
        std::string value(equals + 1);
        if (key.find_first_of("\r\n[]") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
            return fail(ODBC_ERROR_INVALID_KEYWORD_VALUE, "an attribute holds a line break or a bracket");
        out.emplace_back(std::move(key), std::move(value));
    }
    return true;
}

bool isKey(const std::string& key, const char* name) { return strcasecmp(key.c_str(), name) == 0; }

std::string dataSourceName(const Attributes& attributes)
{
    for (const auto& [key, value] : attributes)
        if (isKey(key, "DSN"))
            return value;
    return {};
}

} // namespace

extern "C" __attribute__((visibility("default"))) BOOL INSTAPI ConfigDSN(
    HWND, WORD request, LPCSTR driver, LPCSTR attributeList)
{
    Attributes attributes;
    if (!parseAttributes(attributeList, attributes))
        return false;
    const std::string dsn = dataSourceName(attributes);
    if (dsn.empty() || !SQLValidDSN(dsn.c_str()))
        return fail(ODBC_ERROR_INVALID_DSN, "the data source name is missing or not valid");

    switch (request) {
    case ODBC_ADD_DSN:
    case ODBC_CONFIG_DSN:
        if (!driver || !*driver)
            return fail(ODBC_ERROR_INVALID_NAME, "no driver named");
        // A data source of that name is replaced as a whole.
        if (!SQLWriteDSNToIni(dsn.c_str(), driver))
            return fail(ODBC_ERROR_REQUEST_FAILED, "the data source could not be written to odbc.ini");
        for (const auto& [key, value] : attributes) {
            // The driver line is the installer's; the name is the section.
            // The password is not written: odbc.ini is plain text, so the
            // console hands it to the driver at each connect instead.
            if (isKey(key, "DSN") || isKey(key, "Driver") || isKey(key, "password") || isKey(key, "PWD"))
                continue;
            if (!SQLWritePrivateProfileString(dsn.c_str(), key.c_str(), value.c_str(), "odbc.ini"))
                return fail(ODBC_ERROR_REQUEST_FAILED, "an attribute could not be written to odbc.ini");
        }
        return true;
    case ODBC_REMOVE_DSN:
        return SQLRemoveDSNFromIni(dsn.c_str()) ? BOOL(1)
                                                : fail(ODBC_ERROR_REMOVE_DSN_FAILED, "the data source could not be removed");
    default:
        return fail(ODBC_ERROR_INVALID_REQUEST_TYPE, "this request is not supported");
    }
}
