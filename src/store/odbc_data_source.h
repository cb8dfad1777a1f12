#pragma once

// Registration of the Snort database's ODBC data source with the driver
// manager (unixODBC's installer, SQLConfigDataSource), from the seven fields
// of the SQL settings: data source name, description, server, database,
// user, password, port.
//   QByteArray list = dsnAttributeList(fields);
//   DsnRegistration r = registerDataSource(snortDriverName(), list);
//   if (!driverInstalled(snortDriverName())) tell(missingDriverMessage(...));
// The driver manager hands the list to the driver's setup library (for the
// MariaDB driver our own orvanta_odbc_setup), which writes it to odbc.ini.

#include <QByteArray>
#include <QString>

#include <array>

// The driver the data source is registered with.
QByteArray snortDriverName();

// "DSN=f0\0Description=f1\0Server=f2\0Database=f3\0user=f4\0password=f5\0port=f6\0"
// plus the terminating NUL, each field unchanged, in UTF-8 (the code page of
// odbc.ini here).
QByteArray dsnAttributeList(const std::array<QString, 7>& fields);

struct DsnRegistration {
    bool ok = false;
    QString error; // the installer's message when !ok (never holds the password)
};

// SQLConfigDataSource(no window, ODBC_ADD_DSN, driver, attributes).
// attributes must end with two NULs, as dsnAttributeList gives it.
DsnRegistration registerDataSource(const QByteArray& driver, const QByteArray& attributes);

// A data source as odbc.ini holds it (the user's entries before the
// system's, as the driver manager reads them).
struct DataSourceEntry {
    bool exists = false;
    QByteArray driver; // its Driver= line: a driver entry's name or a library path
    bool hasPassword = false; // a Password= or PWD= line that is not empty
};

// Looks dsn up through the installer. Whether the entry exists is read from
// the file each time; the installer may serve the lines from what it read in
// the last few seconds (its own writes refresh them).
DataSourceEntry findDataSource(const QByteArray& dsn);

// True when driver names an entry of odbcinst.ini (read from the file each
// time, so an entry registered while the program runs counts at once), or is
// a path to a library that exists.
bool driverInstalled(const QByteArray& driver);

// For the operator: the driver entry is missing, and the command (run in the
// source folder) that registers it with the program folder's setup library.
QString missingDriverMessage(const QByteArray& driver, const QString& programDir);
