#pragma once

#include <QObject>
#include <QString>

#include <chrono>

class QLocalServer;
class QLocalSocket;

namespace quorvin {

// One copy of the application per user. The copy that holds an exclusive lock (flock) on a file
// in the user's runtime directory is the one copy; the lock lives on the open descriptor, so a
// lock file left by a crashed copy blocks nobody. The copy also listens on a local socket beside
// the lock, through which a later launch asks it to come forward before that launch exits.
//
// The runtime directory is $XDG_RUNTIME_DIR, private to the user by the desktop's own rules;
// without it, a directory of its own under the user's cache directory, made private (0700).
// Never the shared temporary directory, where another user could hold the name.
//
// Two launches may see different runtime directories (one over ssh, say) yet work on the same
// data. With a scope file (the data directory's lock file), the lock on that file decides which
// copy runs, whoever gets its runtime lock first: the copy that holds it takes the role with
// becomeTheOneCopy(), and writes where it listens into an address file beside it; a later launch
// that finds the lock taken asks that copy to come forward, giving one that is still starting a
// grace to answer. A copy that holds or is taking that lock is never ended.
//
// The socket is a file in the runtime directory where its path fits a socket address; under a
// longer path it is an abstract one (named after the path and the user), whose other end must
// be a process of this user.
class SingleInstanceGuard : public QObject {
    Q_OBJECT
public:
    // `name` is the base of the lock and socket file names; `runtimeDirectory` overrides the
    // directory (empty: the standard one above).
    explicit SingleInstanceGuard(QString name = QStringLiteral("com.velmarc.quorvin.single-instance"),
        QString runtimeDirectory = {}, QObject *parent = nullptr);
    ~SingleInstanceGuard() override;

    static QString standardRuntimeDirectory();

    QString lockFilePath() const;
    QString socketPath() const;
    bool holdsLock() const { return m_lockDescriptor >= 0; }

    // True when this process is, or stays, the one copy. On first success it ends the other
    // copies of this program run by this user and starts listening for later launches. False
    // also when a copy on the same scope file answers at its published address: that copy has
    // then been asked to come forward already, and is never ended.
    //
    // When the lock cannot be opened at all (an unwritable directory), that is no reason to stop:
    // the answer is true without the lock, unless a running copy answers on the socket; such a
    // copy ends no other copies.
    bool becomePrimaryInstance();

    // For the copy that holds the scope file's lock: this is the one copy, whatever the runtime
    // lock says (a copy holding that one is starting and leaves at the scope lock). Takes the
    // runtime lock when it is free, listens for later launches and publishes the address. Ends
    // no other copy.
    void becomeTheOneCopy();

    // From a later launch: asks the one copy to come forward, at this directory's socket or at
    // the address the copy on the same scope file published, until it confirms or `timeout` has
    // passed: a copy that is still starting may not listen yet. True when it confirmed.
    bool activateRunningCopy(std::chrono::milliseconds timeout = std::chrono::seconds(2)) const;

    // Narrows "another copy" to copies that work on the same data: those that publish their
    // address beside `path` (the data directory's lock file), which its lock decides between.
    // Copies of the program on other data (a try-out home, a test) are left alone. Empty: every
    // copy of the program.
    void setScopeFile(const QString &path) { m_scopeFile = path; }
    // Where the one copy on the scope file says it listens; empty without a scope file.
    QString addressFilePath() const;

    // Force-ends every other process of this user whose program is this process's program file.
    // With a scope file none: every copy on that data holds or is taking its lock, and the lock
    // decides between them. Returns how many were ended.
    int terminateOtherCopies() const;

    // Whether process `pid` is another copy: a different process of user `uid` running
    // `executable` (a program replaced on disk while it runs still counts). Reads /proc.
    static bool isOtherCopy(qint64 pid, uint uid, const QString &executable);

Q_SIGNALS:
    // A later launch asked this copy to come forward.
    void activationRequested();

private:
    void listen();
    void publishAddress() const;
    // The socket of a copy on the same scope file that listens elsewhere, as it published it.
    QString publishedSocketElsewhere() const;
    // Asks that copy to come forward; true when it confirmed.
    bool activateCopyElsewhere();
    static bool askToComeForward(const QString &socketPath, std::chrono::milliseconds timeout);
    // A socket path too long for a socket address stands for an abstract name made from it.
    static bool needsAbstractName(const QString &socketPath);
    static QString abstractNameOf(const QString &socketPath);
    // Starts connecting `socket` to the copy that listens at `socketPath`; true when that is an
    // abstract name (whose peer must then be checked: no file's permissions keep others out).
    static bool connectTowards(QLocalSocket &socket, const QString &socketPath);
    // This directory's lock, taken without waiting: its descriptor, or -1 (`heldElsewhere` then
    // says whether another copy holds it, rather than the lock being out of reach).
    int lockRuntimeFile(bool &heldElsewhere) const;

    static constexpr std::chrono::milliseconds activationTimeout {2000};

    QString m_name;
    QString m_directory;
    QString m_scopeFile;
    int m_lockDescriptor = -1;
    bool m_primary = false;
    bool m_activatedElsewhere = false;
    QLocalServer *m_server = nullptr;
};

} // namespace quorvin
