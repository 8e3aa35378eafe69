#pragma once

#include "platform/reminderstore/eds/EdsReminderStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <ostream>

// Skips the calling test where the task database cannot be used: outside the private session of
// tests/eds/private-session (never against the user's own lists), or without a registry.
#define QUORVIN_SKIP_WITHOUT_TASK_DATABASE()                                                                           \
    do {                                                                                                               \
        if (const auto reason = ::quorvin::test::EdsTestSession::unavailable()) {                                      \
            GTEST_SKIP() << *reason;                                                                                   \
        }                                                                                                              \
        ::quorvin::test::EdsTestSession::cleanUp();                                                                    \
    } while (false)

// Readable texts in failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace quorvin::test {

class EdsTestSession {
public:
    static std::optional<std::string> unavailable()
    {
        if (qgetenv("QUORVIN_EDS_PRIVATE_SESSION") != "1") {
            return "runs only inside tests/eds/private-session, away from the user's task lists";
        }
        if (!EdsReminderStore::registryAvailable()) {
            return "the session bus offers no task database (evolution-data-server is not installed)";
        }
        return std::nullopt;
    }

    // Runs the other app (tests/support/edspeer) and returns what it printed; a failure fails
    // the test.
    static QString peer(const QStringList &arguments)
    {
        QProcess process;
        process.start(QStringLiteral(QUORVIN_EDS_PEER), arguments);
        const bool finished = process.waitForFinished(30'000);
        EXPECT_TRUE(finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
            << arguments.join(u' ').toStdString() << ": " << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // Runs the other task app of tests/eds/other-app, which writes through libecal as the user's
    // other task apps do, and returns what it printed; a failure fails the test.
    static QString otherApp(const QStringList &arguments)
    {
        QProcess process;
        process.start(QStringLiteral(QUORVIN_OTHER_APP), arguments);
        const bool finished = process.waitForFinished(30'000);
        EXPECT_TRUE(finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
            << arguments.join(u' ').toStdString() << ": " << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // Leaves the session's database as it started: the built-in list, empty, and nothing else. Every
    // case starts with it, whatever the cases before it left.
    static void cleanUp()
    {
        const auto builtIn = QStringLiteral("system-task-list");
        for (const auto &line : peer({QStringLiteral("lists")}).split(u'\n', Qt::SkipEmptyParts)) {
            const auto id = line.section(u'\t', 0, 0);
            if (id != builtIn) {
                peer({QStringLiteral("list-remove"), id});
            }
        }
        for (const auto &uid : peer({QStringLiteral("uids"), builtIn}).split(u'\n', Qt::SkipEmptyParts)) {
            peer({QStringLiteral("remove"), builtIn, uid});
        }
        // The database keeps the files of a removed list; a case that reads the files must not
        // find them.
        QDir tasks(QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("evolution/tasks")));
        for (const auto &folder : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (folder != QStringLiteral("system")) {
                QDir(tasks.filePath(folder)).removeRecursively();
            }
        }
    }

    // The process that owns a name on this session's bus: only this session's daemons are ever
    // found.
    static pid_t ownerOf(const QString &busName)
    {
        const auto reply = QDBusConnection::sessionBus().interface()->servicePid(busName);
        return reply.isValid() ? pid_t(reply.value()) : 0;
    }

    // A process of the session held still (SIGSTOP, as a hung data server) for as long as this
    // lives: however the case ends it runs again, since the session's other cases need it.
    class Stopped {
    public:
        explicit Stopped(pid_t pid)
            : m_pid(pid)
        {
            ::kill(m_pid, SIGSTOP);
        }
        ~Stopped() { ::kill(m_pid, SIGCONT); }
        Stopped(const Stopped &) = delete;
        Stopped &operator=(const Stopped &) = delete;

    private:
        pid_t m_pid;
    };

    // The file a list's to-dos are saved in.
    static QString listFile(const QString &listId)
    {
        return QDir(qEnvironmentVariable("XDG_DATA_HOME"))
            .filePath(QStringLiteral("evolution/tasks/%1/tasks.ics").arg(listId));
    }

    // From now on the database takes writes into the list but cannot save them: its file backend
    // saves through a file beside the list's, where a folder now stands. allowSaves() undoes it.
    // The list's file must be there: one the database never saved (it may leave a new list's file
    // unsaved until its first write) comes back after a restart as a new, empty list.
    static void failSaves(const QString &listId)
    {
        ASSERT_TRUE(waitUntil([&listId] { return QFile::exists(listFile(listId)); }));
        ASSERT_TRUE(QDir().mkdir(listFile(listId) + QStringLiteral("~")));
    }
    static void allowSaves(const QString &listId) { ASSERT_TRUE(QDir().rmdir(listFile(listId) + QStringLiteral("~"))); }

    // The task database's calendar service dies at once, with what it had not saved; the next
    // call starts it afresh on the lists' files.
    static void killCalendars()
    {
        const pid_t factory = ownerOf(QStringLiteral("org.gnome.evolution.dataserver.Calendar8"));
        ASSERT_GT(factory, 0);
        ::kill(factory, SIGKILL);
    }

    // The task database's calendar service runs from now on with a clock of its own, set off from
    // the real one by what stepDatabaseClock() last wrote ("+0" until then): the bus starts it
    // afresh, with libfaketime, at its next call. Nothing else of the session, the test included,
    // sees that clock. Returns why it cannot, where libfaketime is missing.
    static std::optional<std::string> fakeDatabaseClock()
    {
        const auto library = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1");
        if (!QFile::exists(library)) {
            return "libfaketime is not installed (the Debian package faketime)";
        }
        stepDatabaseClock(QStringLiteral("+0"));
        QProcess update;
        update.start(QStringLiteral("dbus-update-activation-environment"),
            {QStringLiteral("LD_PRELOAD=") + library, QStringLiteral("FAKETIME_TIMESTAMP_FILE=") + databaseClockFile(),
                QStringLiteral("FAKETIME_NO_CACHE=1"), QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC=1")});
        if (!update.waitForFinished(10'000) || update.exitCode() != 0) {
            return "dbus-update-activation-environment failed";
        }
        if (const pid_t factory = ownerOf(QStringLiteral("org.gnome.evolution.dataserver.Calendar8")); factory > 0) {
            ::kill(factory, SIGKILL);
            waitUntil([] { return ownerOf(QStringLiteral("org.gnome.evolution.dataserver.Calendar8")) == 0; });
        }
        return std::nullopt;
    }
    // Sets the calendar service's clock off the real one, in libfaketime's words: "-90s", "-8h".
    static void stepDatabaseClock(const QString &offset)
    {
        QFile file(databaseClockFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(offset.toUtf8() + '\n');
    }
    static QString databaseClockFile()
    {
        return QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(QStringLiteral("database-clock"));
    }

    // Runs the event loop (where the database's news arrives) until `condition` holds.
    static bool waitUntil(
        const std::function<bool()> &condition, std::chrono::milliseconds limit = std::chrono::seconds(15))
    {
        return QTest::qWaitFor(condition, int(limit.count()));
    }
};

} // namespace quorvin::test
