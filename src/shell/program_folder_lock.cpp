#include "shell/program_folder_lock.h"

#include <QDir>
#include <QLockFile>
#include <QSysInfo>

ProgramFolderLock::ProgramFolderLock() = default;

ProgramFolderLock::~ProgramFolderLock() { release(); }

QString ProgramFolderLock::lockFilePath(const QString& programDir)
{
    return QDir(programDir).filePath(QStringLiteral("orvanta.db.lock"));
}

bool ProgramFolderLock::acquire(const QString& programDir, QString* error)
{
    release();
    const QString path = lockFilePath(programDir);
    auto lock = std::make_unique<QLockFile>(path);
    // The lock is held for the whole run: only a holder that no longer runs
    // makes it stale, never its age.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        m_lock = std::move(lock);
        return true;
    }
    if (!error)
        return false;
    const QString folder = QDir::toNativeSeparators(QDir(programDir).absolutePath());
    if (lock->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host, app;
        QString holder;
        if (lock->getLockInfo(&pid, &host, &app)) {
            holder = host.isEmpty() || host == QSysInfo::machineHostName()
                ? QStringLiteral("プロセス番号 %1").arg(pid)
                : QStringLiteral("コンピューター %1 のプロセス番号 %2").arg(host).arg(pid);
        } else {
            holder = QStringLiteral("プロセス番号不明");
        }
        *error = QStringLiteral("このフォルダではすでにコンソールが動いています（%1）。\n"
                                "フォルダ: %2\n"
                                "そのコンソールのイベント表 orvanta.db を守るため、こちらは何も変えずに終了します。")
                     .arg(holder, folder);
    } else {
        const QString why = lock->error() == QLockFile::PermissionError
            ? QStringLiteral("書き込みの権限がありません")
            : QStringLiteral("原因不明のエラー");
        *error = QStringLiteral("ロックファイル %1 を作れないため起動できません（%2）。")
                     .arg(QDir::toNativeSeparators(path), why);
    }
    return false;
}

void ProgramFolderLock::release()
{
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
}
