#pragma once

// One console per program folder. The event store orvanta.db is recreated
// from its template at every start and reopened by path during a read, so a
// second console in the same folder would wipe the first one's table under
// it. Start-up therefore takes a lock file beside the store before touching
// it, and holds it for the whole run.

#include <QString>

#include <memory>

class QLockFile;

class ProgramFolderLock {
public:
    ProgramFolderLock();
    ~ProgramFolderLock();
    ProgramFolderLock(const ProgramFolderLock&) = delete;
    ProgramFolderLock& operator=(const ProgramFolderLock&) = delete;

    // Takes the lock of programDir. A lock left by a console that has ended
    // (crashed, killed) is taken over. False when another console holds it or
    // the lock file cannot be written; error then says so for the operator,
    // naming the folder (and the other console's process).
    bool acquire(const QString& programDir, QString* error);
    bool held() const { return m_lock != nullptr; }
    // Releases the lock (also done when the object goes).
    void release();

    // programDir/orvanta.db.lock
    static QString lockFilePath(const QString& programDir);

private:
    std::unique_ptr<QLockFile> m_lock;
};
