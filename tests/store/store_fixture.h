#pragma once

// Real event store files for tests: a new store from the project's schema in
// a temporary folder, and whole-table reads through a separate connection.

#include "store/event_store.h"
#include "test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <vector>

namespace storefixture {

inline QString schemaSql()
{
    QFile f(testsupport::sourceDir() + QStringLiteral("/data/schema/log.sql"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A new store named name in dir, made from schemaSql (or the project's schema).
inline QString newStore(const QTemporaryDir& dir, const QString& name = QStringLiteral("orvanta.db"),
    const QString& schema = schemaSql())
{
    const QString path = dir.filePath(name);
    QString error;
    if (!EventStore::createFromSchema(path, schema, &error))
        qWarning("newStore: %s", qPrintable(error));
    return path;
}

inline std::vector<QVariantList> rows(
    const QString& path, const QString& sql = QStringLiteral("select * from log"))
{
    std::vector<QVariantList> out;
    EventStore store;
    QString error;
    if (!store.open(path, &error)
        || !store.query(
            sql, {}, [&](const QVariantList& row) { out.push_back(row); }, &error))
        qWarning("rows: %s", qPrintable(error));
    return out;
}

} // namespace storefixture
