#include "app/instancelock.h"

#include <QDir>

InstanceLock::InstanceLock(const QString &directory)
    : path(QDir(directory).filePath(QStringLiteral("quillmate.lock")))
    , lock(path)
{
    // The default would call a lock older than 30 seconds stale and take it from a copy that
    // is still running; only a lock whose process is gone is stale here.
    lock.setStaleLockTime(0);
    if (!QDir().mkpath(directory))
        return;
    if (lock.tryLock(0))
        lockState = State::Acquired;
    else if (lock.error() == QLockFile::LockFailedError)
        lockState = State::HeldElsewhere;
}

qint64 InstanceLock::holder() const
{
    qint64 pid = 0;
    QString host;
    QString application;
    return lock.getLockInfo(&pid, &host, &application) ? pid : 0;
}
