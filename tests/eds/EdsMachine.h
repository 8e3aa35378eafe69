#pragma once

#include "EdsTestSession.h"

#include "activity/DiagnosticLog.h"
#include "platform/concurrency/ManualClock.h"
#include "platform/defaults/FileUserDefaults.h"
#include "support/cloudserver/CloudServer.h"
#include "support/cloudserver/InProcessHttpSession.h"
#include "support/cloudserver/Phone.h"
#include "sync/QuorvinMacService.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

namespace quorvin::test {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// This machine and the phone of one user, on the test cloud server in virtual time; this machine
// runs on one reminder store, then on another, from the same settings file.
struct Machine {
    // The database stamps modification dates by the wall clock; virtual time starts there too, so
    // that the phone's later edits are later.
    ManualClock clock {QDateTime::currentDateTimeUtc()};
    CloudServer server {clock};
    InProcessHttpSession http {server, clock};
    QTemporaryDir dir;
    QString userId = server.createUser(u"+8613800138000"_s);
    Phone phone {server, userId};
    std::unique_ptr<FileUserDefaults> defaults;
    std::unique_ptr<QuorvinMacService> service;

    Machine()
    {
        FileUserDefaults seed(dir.filePath(u"settings.json"_s));
        seed.setString(u"Quorvin.CloudBaseURL"_s, InProcessHttpSession::baseUrl());
        seed.setString(u"Quorvin.CloudAuthToken"_s, server.createSession(userId, u"mqv"_s, u"mac-device-1"_s));
    }
    ~Machine() { quit(); }

    void launch(ReminderStore &store)
    {
        defaults = std::make_unique<FileUserDefaults>(dir.filePath(u"settings.json"_s), clock);
        service = std::make_unique<QuorvinMacService>(*defaults, http, clock, store);
        runInVirtualTime(clock, service->startIfNeeded(), 10min);
    }

    void quit()
    {
        if (!service) {
            return;
        }
        clock.runUntil([&] { return !service->isCloudSyncRunnerActive(); }, 30min);
        service->shutdown();
        ManualClock::drainEvents();
        service.reset();
        defaults.reset();
    }

    // Lets both clocks run, the virtual one of the service and the real one of the task
    // database, until `done` holds.
    bool settle(const std::function<bool()> &done)
    {
        QElapsedTimer real;
        real.start();
        while (real.elapsed() < 30'000) {
            clock.runUntil([&] { return !service->isCloudSyncRunnerActive(); }, 5min);
            clock.advance(4s);
            QTest::qWait(50);
            if (done() && !service->isCloudSyncRunnerActive()) {
                return true;
            }
        }
        return false;
    }

    // A few passes with nothing asked of them: whatever is still on its way arrives.
    void settleRounds(int rounds)
    {
        for (int round = 0; round < rounds; ++round) {
            settle([] { return true; });
        }
    }

    // The writes of reminders and lists the service was asked for from its journal's entry `from`
    // on, each with what it sent.
    QStringList writesSince(qsizetype from) const
    {
        QStringList writes;
        for (const auto &entry : server.journal().mid(from)) {
            const auto path = entry.request.path();
            if (path.startsWith(u"/reminders/"_s) || path.startsWith(u"/lists/"_s)) {
                writes << path + u' ' + QString::fromUtf8(entry.request.body);
            }
        }
        return writes;
    }

    // The service's diagnostic lines, oldest first, for a failure to tell what happened.
    std::string trail() const
    {
        QStringList lines;
        if (service) {
            for (const auto &line : service->diagnosticLog().logs()) {
                if (!line.text.contains(u"android-write-applied"_s)) {
                    lines.prepend(line.text);
                }
            }
        }
        return lines.join(u'\n').toStdString();
    }

    QStringList localTitles(const ReminderStore &store) const
    {
        QStringList titles;
        for (const auto &reminder : store.reminders()) {
            titles << reminder.title;
        }
        titles.sort();
        return titles;
    }
};

// The to-do's lines as the database holds them, its alarms' included, without what the database
// stamps on every write (its dates, and the end it works out for a rule that ends by count).
inline QStringList stableLines(const QString &ics)
{
    static const QRegularExpression stampedEnd(u";X-EVOLUTION-ENDDATE=[0-9TZ]+"_s);
    QStringList lines;
    for (const auto &line : ics.split(u"\n"_s, Qt::SkipEmptyParts)) {
        auto trimmed = line.trimmed();
        if (!trimmed.startsWith(u"LAST-MODIFIED"_s) && !trimmed.startsWith(u"DTSTAMP"_s)
            && !trimmed.startsWith(u"SEQUENCE"_s)) {
            lines << trimmed.remove(stampedEnd);
        }
    }
    return lines;
}

} // namespace quorvin::test
