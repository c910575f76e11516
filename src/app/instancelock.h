#pragma once

#include <QLockFile>
#include <QString>

// Keeps a second copy of the program off the local store while one runs: a lock file beside
// the database, held until this object goes. A lock left behind by a copy that crashed is
// taken over, since the process it names no longer runs.
class InstanceLock final
{
public:
    enum class State {
        Acquired, // this process holds the lock
        HeldElsewhere, // another running copy holds it
        Unavailable, // the lock file cannot be written (the store will fail to open as well)
    };

    // Takes the lock "quillmate.lock" in the directory, creating the directory if need be.
    explicit InstanceLock(const QString &directory);
    Q_DISABLE_COPY_MOVE(InstanceLock)

    State state() const { return lockState; }
    QString fileName() const { return path; }
    // The process id of the copy that holds the lock, or 0 when it cannot be read.
    qint64 holder() const;

private:
    QString path;
    QLockFile lock;
    State lockState = State::Unavailable;
};
