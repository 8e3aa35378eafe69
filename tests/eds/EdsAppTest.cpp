#include "EdsTestSession.h"

#include "support/cloudserver/CloudServer.h"
#include "support/cloudserver/LoopbackCloudServer.h"
#include "support/cloudserver/Phone.h"

#include "platform/concurrency/ManualClock.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

using namespace quorvin;
using namespace quorvin::test;
using namespace Qt::Literals::StringLiterals;

// A sanitizer build runs many times slower (unoptimised, every allocation unwound): about 7 s for
// an exit on an idle machine, three times that beside the rest of the suite. The limit there only
// tells an ending from a hang. The normal build's tells a quit that ends at once from one held by
// a database call, which waits 60 s: it ends within a second or two, and up to 3 s beside the
// suite and other builds on a busy machine.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kStopLimitMs = 40'000;
#else
constexpr qint64 kStopLimitMs = 8'000;
#endif

// The real program on the task database of the private session, signed in to the test service
// on loopback: once it has synced into the database, each way of asking it to end ends it, at
// once and cleanly.
TEST(EdsApp, EndsCleanlyOnQuitSigtermAndSigint)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    ManualClock clock {QDateTime::currentDateTimeUtc()};
    CloudServer server(clock);
    const auto userId = server.createUser(u"+8613800138001"_s);
    Phone phone(server, userId);
    LoopbackCloudServer loopback(server);
    ASSERT_TRUE(loopback.start());

    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        const auto title = u"Ends %1"_s.arg(signal);
        const auto listId = phone.createList(title);
        phone.createReminder({.title = title, .listId = listId});

        QTemporaryDir home;
        ASSERT_TRUE(QDir().mkpath(home.filePath(u"config/Quorvin"_s)));
        QFile settings(home.filePath(u"config/Quorvin/settings.json"_s));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QJsonDocument(
            QJsonObject {{u"Quorvin.ReminderStore"_s, u"eds"_s}, {u"Quorvin.CloudBaseURL"_s, loopback.baseUrl()},
                {u"Quorvin.CloudAuthToken"_s, server.createSession(userId, u"mqv"_s, u"mac-device-%1"_s.arg(signal))}})
                           .toJson());
        settings.close();

        // The app's own settings and data apart; the task database is the session's.
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
        environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
        environment.insert(u"XDG_CACHE_HOME"_s, home.filePath(u"cache"_s));
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        QProcess app;
        app.setProcessEnvironment(environment);
        app.start(QStringLiteral(QUORVIN_APP_BINARY), {});
        ASSERT_TRUE(app.waitForStarted(30'000));
        QString output;
        const auto said = [&] {
            output += QString::fromLocal8Bit(app.readAllStandardOutput() + app.readAllStandardError());
            return output.toStdString();
        };

        // Synced: the phone's list is a task list of the database.
        ASSERT_TRUE(EdsTestSession::waitUntil(
            [&] { return EdsTestSession::peer({u"lists"_s}).contains(u"\t"_s + title + u"\n"_s); },
            std::chrono::seconds(60)))
            << said();

        QElapsedTimer stopping;
        stopping.start();
        ::kill(pid_t(app.processId()), signal);
        ASSERT_TRUE(app.waitForFinished(60'000)) << said();
        EXPECT_LT(stopping.elapsed(), kStopLimitMs) << said();
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << said();
        EXPECT_EQ(app.exitCode(), 0) << said();

        // This case leaves the session as it found it.
        for (const auto &line : EdsTestSession::peer({u"lists"_s}).split(u'\n', Qt::SkipEmptyParts)) {
            if (line.endsWith(u'\t' + title)) {
                EdsTestSession::peer({u"list-remove"_s, line.section(u'\t', 0, 0)});
            }
        }
    }
}

// The task database's calendar service stops answering (held by SIGSTOP, as a hung data server)
// while the app writes a pulled reminder into it: the window stays free, so a second launch is
// still answered, and a quit ends at once, the write left for the next start, which makes it once
// the service runs again.
TEST(EdsApp, AStoppedTaskDatabaseHoldsNeitherTheWindowNorTheQuit)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    ManualClock clock {QDateTime::currentDateTimeUtc()};
    CloudServer server(clock);
    const auto userId = server.createUser(u"+8613800138002"_s);
    Phone phone(server, userId);
    LoopbackCloudServer loopback(server);
    ASSERT_TRUE(loopback.start());
    const auto listId = phone.createList(u"Held"_s);
    phone.createReminder({.title = u"Before the hold"_s, .listId = listId});

    QTemporaryDir home;
    ASSERT_TRUE(QDir().mkpath(home.filePath(u"config/Quorvin"_s)));
    QFile settings(home.filePath(u"config/Quorvin/settings.json"_s));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(QJsonDocument(
        QJsonObject {{u"Quorvin.ReminderStore"_s, u"eds"_s}, {u"Quorvin.CloudBaseURL"_s, loopback.baseUrl()},
            {u"Quorvin.CloudAuthToken"_s, server.createSession(userId, u"mqv"_s)}})
                       .toJson());
    settings.close();
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    environment.insert(u"XDG_CACHE_HOME"_s, home.filePath(u"cache"_s));
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    const auto startApp = [&](QProcess &app) {
        app.setProcessEnvironment(environment);
        app.start(QStringLiteral(QUORVIN_APP_BINARY), {});
        return app.waitForStarted(30'000);
    };
    const auto inDatabase = [](const QString &title) {
        for (const auto &line : EdsTestSession::peer({u"lists"_s}).split(u'\n', Qt::SkipEmptyParts)) {
            if (!line.endsWith(u"\tHeld"_s)) {
                continue;
            }
            const auto list = line.section(u'\t', 0, 0);
            for (const auto &uid : EdsTestSession::peer({u"uids"_s, list}).split(u'\n', Qt::SkipEmptyParts)) {
                if (EdsTestSession::peer({u"show"_s, list, uid}).contains(u"SUMMARY:"_s + title)) {
                    return true;
                }
            }
        }
        return false;
    };
    QProcess app;
    ASSERT_TRUE(startApp(app));
    QString output;
    const auto said = [&] {
        output += QString::fromLocal8Bit(app.readAllStandardOutput() + app.readAllStandardError());
        return output.toStdString();
    };
    ASSERT_TRUE(EdsTestSession::waitUntil([&] { return inDatabase(u"Before the hold"_s); }, std::chrono::seconds(60)))
        << said();

    const auto factory
        = QDBusConnection::sessionBus().interface()->servicePid(u"org.gnome.evolution.dataserver.Calendar8"_s);
    ASSERT_TRUE(factory.isValid());
    auto held = std::make_optional<EdsTestSession::Stopped>(pid_t(factory.value()));
    server.clearJournal();
    phone.createReminder({.title = u"While the database is held"_s, .listId = listId});
    // The pass pulls it and writes it into the held database.
    ASSERT_TRUE(
        EdsTestSession::waitUntil([&] { return !server.journalFor(u"/sync"_s).isEmpty(); }, std::chrono::seconds(30)))
        << said();
    QTest::qWait(2000);

    QProcess second;
    ASSERT_TRUE(startApp(second));
    EXPECT_TRUE(second.waitForFinished(15'000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

    QElapsedTimer stopping;
    stopping.start();
    ::kill(pid_t(app.processId()), SIGTERM);
    const bool ended = app.waitForFinished(120'000);
    const auto took = stopping.elapsed();
    held.reset();
    RecordProperty("quit_ms", int(took));
    ASSERT_TRUE(ended) << said();
    EXPECT_LT(took, kStopLimitMs) << said();
    EXPECT_EQ(app.exitCode(), 0) << said();

    QProcess again;
    ASSERT_TRUE(startApp(again));
    EXPECT_TRUE(EdsTestSession::waitUntil(
        [&] { return inDatabase(u"While the database is held"_s); }, std::chrono::seconds(60)));
    ::kill(pid_t(again.processId()), SIGTERM);
    EXPECT_TRUE(again.waitForFinished(30'000));
    for (const auto &line : EdsTestSession::peer({u"lists"_s}).split(u'\n', Qt::SkipEmptyParts)) {
        if (line.endsWith(u"\tHeld"_s)) {
            EdsTestSession::peer({u"list-remove"_s, line.section(u'\t', 0, 0)});
        }
    }
}
