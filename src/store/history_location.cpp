#include "store/history_location.h"

#include "store/sqlite_history.h"

#include <QDir>

std::unique_ptr<HistoryBackend> openHistoryBackend(const QString& location, QString* error)
{
    auto history = std::make_unique<SqliteHistory>();
    if (!history->open(location, error))
        return nullptr;
    return history;
}

QString defaultHistoryLocation(const QString& folder)
{
    return QDir(folder).filePath(SqliteHistory::defaultFileName());
}
