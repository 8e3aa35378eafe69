#include "EdsMachine.h"
#include "EdsTestSession.h"

#include <QJsonObject>
#include <QThread>

#include <ctime>

using namespace quorvin;
using namespace quorvin::test;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// Another task app beside Quorvin on the desktop's task database: what it writes into its tasks
// stays as it wrote it, whatever the phone then does to them, or the database.

namespace {

// This computer's zone for one case: the phone's times then reach the app told in another zone
// than the tasks of the other app are.
class LocalZone {
public:
    explicit LocalZone(const char *zone)
        : m_saved(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~LocalZone()
    {
        qputenv("TZ", m_saved);
        tzset();
    }
    LocalZone(const LocalZone &) = delete;
    LocalZone &operator=(const LocalZone &) = delete;

private:
    QByteArray m_saved;
};

QString vtodo(const QString &uid, const QString &body)
{
    return u"BEGIN:VTODO\r\nUID:"_s + uid + u"\r\n"_s + body + u"END:VTODO\r\n"_s;
}

// The task's lines as the other app reads them (the database's stamps left out), in order.
QStringList taskLines(const QString &listId, const QString &uid)
{
    return stableLines(EdsTestSession::otherApp({u"show"_s, listId, uid}));
}

QString joined(const QStringList &lines)
{
    return lines.join(u'\n');
}

QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

} // namespace

// A time the phone moves keeps the form the other app gave it: UTC stays UTC, a zone stays that
// zone, at the new instant; a series' excluded occurrences move along with its start. What the
// phone did not change is not written at all, and a start the app adds to a series takes its due
// date's form, so that the other app's own completion moves the series to the right time.
TEST(EdsOtherApp, APhoneEditKeepsTheFormOfTheOtherAppsTimes)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    const LocalZone shanghai("Asia/Shanghai");
    Machine m;
    const auto listId = u"quorvin-test-other-times"_s;
    EdsTestSession::peer({u"list-create"_s, listId, u"Other app"_s});
    EdsReminderStore tasks(m.clock);
    m.launch(tasks);

    EdsTestSession::otherApp({u"put"_s, listId,
        vtodo(u"other-utc"_s, u"SUMMARY:Pay rent\r\nDUE:20270115T090000Z\r\nX-OTHER-COLOUR:teal\r\n"_s)});
    EdsTestSession::otherApp({u"put"_s, listId,
        vtodo(u"other-new-york"_s, u"SUMMARY:Call New York\r\nDUE;TZID=America/New_York:20270115T090000\r\n"_s)});
    EdsTestSession::otherApp({u"put"_s, listId,
        vtodo(u"other-berlin"_s,
            u"SUMMARY:Stand-up\r\nDTSTART;TZID=Europe/Berlin:20270322T090000\r\n"
            "DUE;TZID=Europe/Berlin:20270322T090000\r\nRRULE:FREQ=DAILY;COUNT=20;WKST=SU\r\n"
            "EXDATE;TZID=Europe/Berlin:20270330T090000\r\n"_s)});
    EdsTestSession::otherApp({u"put"_s, listId,
        vtodo(u"other-day"_s,
            u"SUMMARY:Passport\r\nDESCRIPTION:Bring two photos\\n\r\nDTSTART;VALUE=DATE:20270110\r\n"
            "DUE;VALUE=DATE:20270115\r\n"_s)});
    EdsTestSession::otherApp({u"put"_s, listId,
        vtodo(u"other-daily"_s, u"SUMMARY:Vitamins\r\nDUE:20270115T010000Z\r\nRRULE:FREQ=DAILY\r\n"_s)});
    const QStringList titles {u"Pay rent"_s, u"Call New York"_s, u"Stand-up"_s, u"Passport"_s, u"Vitamins"_s};
    ASSERT_TRUE(m.settle([&] {
        return std::all_of(
            titles.begin(), titles.end(), [&](const QString &t) { return !m.phone.findByTitle(t).isEmpty(); });
    })) << m.service->lastSyncAttemptStatus().toStdString();
    m.settleRounds(4);

    // The series without a start got one, at its due time and in its due date's form.
    auto daily = taskLines(listId, u"other-daily"_s);
    EXPECT_TRUE(daily.contains(u"DTSTART:20270115T010000Z"_s)) << joined(daily).toStdString();
    EXPECT_TRUE(daily.contains(u"DUE:20270115T010000Z"_s)) << joined(daily).toStdString();

    QHash<QString, QStringList> before;
    for (const auto &uid : {u"other-utc"_s, u"other-new-york"_s, u"other-berlin"_s, u"other-day"_s}) {
        before.insert(uid, taskLines(listId, uid));
    }
    m.phone.setDue(m.phone.findByTitle(u"Pay rent"_s), utc("2027-01-15T10:00:00Z"));
    m.phone.setDue(m.phone.findByTitle(u"Call New York"_s), utc("2027-01-15T15:00:00Z"));
    m.phone.setDue(m.phone.findByTitle(u"Stand-up"_s), utc("2027-03-22T09:00:00Z"));
    m.phone.setTitle(m.phone.findByTitle(u"Passport"_s), u"Renew passport"_s);
    ASSERT_TRUE(m.settle([&] { return tasks.reminder(u"other-day"_s)->title == u"Renew passport"_s; }));
    m.settleRounds(4);

    const auto expect = [&](const QString &uid, QStringList lines) {
        auto now = taskLines(listId, uid);
        now.sort();
        lines.sort();
        EXPECT_EQ(joined(now).toStdString(), joined(lines).toStdString()) << uid.toStdString();
    };
    auto rent = before.value(u"other-utc"_s);
    rent.replaceInStrings(u"DUE:20270115T090000Z"_s, u"DUE:20270115T100000Z"_s);
    expect(u"other-utc"_s, rent);
    auto newYork = before.value(u"other-new-york"_s);
    newYork.replaceInStrings(
        u"DUE;TZID=America/New_York:20270115T090000"_s, u"DUE;TZID=America/New_York:20270115T100000"_s);
    expect(u"other-new-york"_s, newYork);
    // 09:00 UTC is 10:00 in Berlin in March before the clocks change: the series moves by an
    // hour, its excluded day with it, and stays in Berlin's time across the change.
    auto standUp = before.value(u"other-berlin"_s);
    standUp.replaceInStrings(u"TZID=Europe/Berlin:20270322T090000"_s, u"TZID=Europe/Berlin:20270322T100000"_s);
    standUp.replaceInStrings(
        u"EXDATE;TZID=Europe/Berlin:20270330T090000"_s, u"EXDATE;TZID=Europe/Berlin:20270330T100000"_s);
    expect(u"other-berlin"_s, standUp);
    auto passport = before.value(u"other-day"_s);
    passport.replaceInStrings(u"SUMMARY:Passport"_s, u"SUMMARY:Renew passport"_s);
    expect(u"other-day"_s, passport);

    // The other app completes the series its own way: it moves on by one day, at the same time.
    EdsTestSession::otherApp({u"complete"_s, listId, u"other-daily"_s});
    const auto vitamins = m.phone.findByTitle(u"Vitamins"_s);
    ASSERT_TRUE(m.settle(
        [&] { return m.phone.reminder(vitamins)->value(u"due_date"_s).toString() != u"2027-01-15T01:00:00.000Z"_s; }));
    daily = taskLines(listId, u"other-daily"_s);
    EXPECT_TRUE(daily.contains(u"DUE:20270116T010000Z"_s)) << joined(daily).toStdString();
    EXPECT_EQ(m.phone.reminder(vitamins)->value(u"due_date"_s).toString().toStdString(), "2027-01-16T01:00:00.000Z");

    m.quit();
    EdsTestSession::peer({u"list-remove"_s, listId});
}

// The phone completes an occurrence of another app's series: the series goes on in the other
// app's task, with all it holds, at its next occurrence and with one occurrence fewer to go (the
// day it leaves out stays where it was), and the completed occurrence becomes a task of its own. A second completion,
// sent the other way a phone sends them, counts down once more.
TEST(EdsOtherApp, ThePhonesCompletionOfAnOccurrenceLeavesTheSeriesInTheOtherAppsTask)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    Machine m;
    const auto listId = u"quorvin-test-other-series"_s;
    EdsTestSession::peer({u"list-create"_s, listId, u"Other app"_s});
    EdsReminderStore tasks(m.clock);
    m.launch(tasks);
    const auto uid = u"other-series"_s;
    EdsTestSession::otherApp({u"put"_s, listId,
        vtodo(uid,
            u"SUMMARY:Water the plants\r\nDTSTART:20270104T080000Z\r\nDUE:20270104T080000Z\r\n"
            "RRULE:FREQ=WEEKLY;COUNT=10\r\nEXDATE:20270201T080000Z\r\nCATEGORIES:Home\r\nCLASS:PRIVATE\r\nLOCATION:"
            "Balcony\r\n"
            "X-OTHER-COLOUR:green\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Plants are thirsty\r\n"
            "TRIGGER;RELATED=END:-PT10M\r\nEND:VALARM\r\n"_s)});
    ASSERT_TRUE(m.settle([&] { return !m.phone.findByTitle(u"Water the plants"_s).isEmpty(); }));
    m.settleRounds(4);
    const auto series = m.phone.findByTitle(u"Water the plants"_s);
    const auto before = taskLines(listId, uid);
    const auto others = [&] {
        auto uids = EdsTestSession::otherApp({u"uids"_s, listId}).split(u'\n', Qt::SkipEmptyParts);
        uids.removeAll(uid);
        return uids;
    };

    m.phone.completeRecurringAsPair(series, utc("2027-01-11T08:00:00Z"));
    ASSERT_TRUE(m.settle([&] { return others().size() == 1; })) << joined(others()).toStdString();
    m.settleRounds(4);
    auto expected = before;
    expected.replaceInStrings(u"20270104T080000Z"_s, u"20270111T080000Z"_s);
    expected.replaceInStrings(u"COUNT=10"_s, u"COUNT=9"_s);
    auto now = taskLines(listId, uid);
    EXPECT_EQ(joined(now).toStdString(), joined(expected).toStdString());
    const auto firstDone = taskLines(listId, others().front());
    EXPECT_TRUE(firstDone.contains(u"SUMMARY:Water the plants"_s)) << joined(firstDone).toStdString();
    EXPECT_TRUE(firstDone.contains(u"STATUS:COMPLETED"_s));
    EXPECT_TRUE(firstDone.contains(u"DUE:20270104T080000Z"_s));
    EXPECT_FALSE(joined(firstDone).contains(u"RRULE"_s));

    m.phone.completeRecurringAsCommand(series);
    ASSERT_TRUE(m.settle([&] { return others().size() == 2; })) << joined(others()).toStdString();
    m.settleRounds(4);
    expected.replaceInStrings(u"20270111T080000Z"_s, u"20270118T080000Z"_s);
    expected.replaceInStrings(u"COUNT=9"_s, u"COUNT=8"_s);
    now = taskLines(listId, uid);
    EXPECT_EQ(joined(now).toStdString(), joined(expected).toStdString());

    // On the phone: the series goes on at its next occurrence, beside the two completed ones.
    EXPECT_FALSE(m.phone.reminder(series)->value(u"is_completed"_s).toBool());
    EXPECT_EQ(m.phone.reminder(series)->value(u"due_date"_s).toString().toStdString(), "2027-01-18T08:00:00.000Z");
    int completed = 0;
    for (const auto &reminder : m.phone.reminders()) {
        completed += reminder.value(u"title"_s).toString() == u"Water the plants"_s
            && reminder.value(u"is_completed"_s).toBool();
    }
    EXPECT_EQ(completed, 2);
    EXPECT_EQ(m.phone.reminders().size(), 3);

    m.quit();
    EdsTestSession::peer({u"list-remove"_s, listId});
}

// The task database dies and comes back. Only what the app wrote just before it died can have
// been lost by it: such a task comes back as the app last read it, under its own UID, with all the
// other app keeps in it. What the other app removes right after the restart, or purges as
// completed, is removed on the phone too.
TEST(EdsOtherApp, AfterTheDatabaseRestartsOnlyTheAppsLastWritesCountAsLost)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    Machine m;
    const auto listId = u"quorvin-test-other-restart"_s;
    const auto shelfId = u"quorvin-test-other-shelf"_s;
    EdsTestSession::peer({u"list-create"_s, listId, u"Other app"_s});
    EdsTestSession::peer({u"list-create"_s, shelfId, u"Shelf"_s});
    // The database may leave a new list's file unsaved until its first write.
    EdsTestSession::peer({u"put"_s, shelfId, vtodo(u"scratch"_s, u"SUMMARY:Scratch\r\n"_s)});
    EdsTestSession::peer({u"remove"_s, shelfId, u"scratch"_s});
    EdsReminderStore tasks(m.clock);
    m.launch(tasks);
    EdsTestSession::otherApp({u"put"_s, listId,
        vtodo(u"other-gone"_s, u"SUMMARY:Return the drill\r\nCATEGORIES:Errands\r\nX-OTHER-COLOUR:red\r\n"_s)});
    EdsTestSession::otherApp({u"put"_s, listId,
        vtodo(u"other-done"_s,
            u"SUMMARY:Book the vet\r\nSTATUS:COMPLETED\r\nPERCENT-COMPLETE:100\r\nCOMPLETED:20261201T100000Z\r\n"_s)});
    EdsTestSession::otherApp({u"put"_s, listId,
        vtodo(u"other-moved"_s,
            u"SUMMARY:Read the manual\r\nCLASS:CONFIDENTIAL\r\nLOCATION:Study\r\nCATEGORIES:Reading\r\n"
            "RELATED-TO:other-gone\r\nX-OTHER-COLOUR:blue\r\nDUE;TZID=Europe/Berlin:20270110T180000\r\n"
            "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Pages 1 to 40\r\nTRIGGER;RELATED=END:-PT1H\r\n"
            "END:VALARM\r\n"_s)});
    QString shelf;
    ASSERT_TRUE(m.settle([&] {
        for (const auto &list : m.phone.lists()) {
            if (list.value(u"list_name"_s).toString() == u"Shelf"_s) {
                shelf = list.value(u"list_id"_s).toString();
            }
        }
        return !shelf.isEmpty() && !m.phone.findByTitle(u"Return the drill"_s).isEmpty()
            && !m.phone.findByTitle(u"Book the vet"_s).isEmpty()
            && !m.phone.findByTitle(u"Read the manual"_s).isEmpty();
    })) << m.service->lastSyncAttemptStatus().toStdString();
    m.settleRounds(4);
    const auto manual = m.phone.findByTitle(u"Read the manual"_s);
    const auto manualLines = taskLines(listId, u"other-moved"_s);

    // The phone moves a task into the other list; the app writes it there, and the database dies
    // before it saved that.
    EdsTestSession::failSaves(shelfId);
    m.phone.moveToList(manual, shelf);
    ASSERT_TRUE(m.settle([&] {
        return EdsTestSession::otherApp({u"uids"_s, shelfId}).split(u'\n').contains(u"other-moved"_s);
    }));
    EdsTestSession::killCalendars();
    EdsTestSession::allowSaves(shelfId);
    // As soon as the database is back, the other app removes one of its tasks and purges those
    // completed.
    EdsTestSession::otherApp({u"remove"_s, listId, u"other-gone"_s});
    EdsTestSession::otherApp({u"purge-completed"_s, listId});
    m.settle([&] {
        return m.phone.findByTitle(u"Return the drill"_s).isEmpty() && m.phone.findByTitle(u"Book the vet"_s).isEmpty();
    });
    m.settleRounds(6);

    EXPECT_EQ(m.localTitles(tasks).join(u", "_s).toStdString(), "Read the manual");
    QStringList onPhone;
    for (const auto &reminder : m.phone.reminders()) {
        onPhone << reminder.value(u"title"_s).toString();
    }
    EXPECT_EQ(onPhone.join(u", "_s).toStdString(), "Read the manual");
    EXPECT_EQ(EdsTestSession::otherApp({u"uids"_s, listId}).toStdString(), "");
    EXPECT_EQ(EdsTestSession::otherApp({u"uids"_s, shelfId}).toStdString(), "other-moved\n");
    EXPECT_EQ(joined(taskLines(shelfId, u"other-moved"_s)).toStdString(), joined(manualLines).toStdString());
    EXPECT_EQ(m.phone.reminder(manual)->value(u"list_id"_s).toString(), shelf);

    m.quit();
    EdsTestSession::peer({u"list-remove"_s, listId});
    EdsTestSession::peer({u"list-remove"_s, shelfId});
}

// The phone moves another app's task into one list while that app moves it into another, at
// the same moment: the task ends up in one list, the one of the later move, with all it holds. A
// task of the other app that takes the list first is never written over.
TEST(EdsOtherApp, TwoMovesAtOnceLeaveTheTaskInOneList)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    Machine m;
    const auto homeId = u"quorvin-test-other-home"_s;
    const auto workId = u"quorvin-test-other-work"_s;
    const auto tripId = u"quorvin-test-other-trip"_s;
    EdsTestSession::peer({u"list-create"_s, homeId, u"Home"_s});
    EdsTestSession::peer({u"list-create"_s, workId, u"Work"_s});
    EdsTestSession::peer({u"list-create"_s, tripId, u"Trip"_s});
    // The database dates the other app's writes by the wall clock. Virtual time, by which the app
    // dates its own, runs far ahead of it as passes go by, and would date them after the other
    // app's writes that follow them: here it starts well behind it.
    m.clock.setNow(QDateTime::currentDateTimeUtc().addSecs(-600));
    EdsReminderStore tasks(m.clock);
    m.launch(tasks);
    EdsTestSession::otherApp({u"put"_s, homeId,
        vtodo(u"other-mover"_s, u"SUMMARY:Pack the charger\r\nCATEGORIES:Travel\r\nX-OTHER-COLOUR:grey\r\n"_s)});
    QString work;
    ASSERT_TRUE(m.settle([&] {
        for (const auto &list : m.phone.lists()) {
            if (list.value(u"list_name"_s).toString() == u"Work"_s) {
                work = list.value(u"list_id"_s).toString();
            }
        }
        return !work.isEmpty() && !m.phone.findByTitle(u"Pack the charger"_s).isEmpty();
    }));
    m.settleRounds(4);
    const auto charger = m.phone.findByTitle(u"Pack the charger"_s);
    const auto lines = taskLines(homeId, u"other-mover"_s);
    // The phone dates its moves by the database's clock too, a moment before the app takes them
    // in; the database's whole-second dates of what came before lie further back.
    const auto phoneMoves = [&](const QString &list) {
        QTest::qWait(2500);
        m.phone.setClockSkew(std::chrono::milliseconds(m.clock.now().msecsTo(QDateTime::currentDateTimeUtc())) - 2s);
        m.phone.moveToList(charger, list);
    };
    // Read by the quick peer: while it reads, the app's event loop waits, and with it the news of
    // the other app's write, which counts as a move beside the app's only for a few seconds.
    const auto holding = [&] {
        QStringList lists;
        for (const auto &listId : {homeId, workId, tripId}) {
            if (EdsTestSession::peer({u"uids"_s, listId}).split(u'\n').contains(u"other-mover"_s)) {
                lists << listId;
            }
        }
        return lists;
    };

    // The other app moves it while the app's own move is on its way into the database: after the
    // app read where the task is, before it wrote.
    bool moved = false;
    tasks.refuseReminders([&](const Reminder &reminder) {
        if (reminder.id == u"other-mover"_s && reminder.listId == workId && !std::exchange(moved, true)) {
            EdsTestSession::otherApp({u"move"_s, homeId, tripId, u"other-mover"_s});
        }
        return false;
    });
    phoneMoves(work);
    ASSERT_TRUE(m.settle([&] { return moved; }));
    m.settle([&] { return holding().size() == 1; });
    m.settleRounds(4);

    const auto where = holding();
    ASSERT_EQ(where.size(), 1) << where.join(u", "_s).toStdString();
    EXPECT_EQ(joined(taskLines(where.front(), u"other-mover"_s)).toStdString(), joined(lines).toStdString());
    EXPECT_EQ(tasks.reminder(u"other-mover"_s)->listId, where.front());
    const auto phoneList = m.phone.reminder(charger)->value(u"list_id"_s).toString();
    EXPECT_EQ(phoneList == work, where.front() == workId) << phoneList.toStdString();
    EXPECT_EQ(m.phone.reminders().size(), 1);

    // The phone moves it on, and the other app writes a task of its own under the same UID into
    // that list first: the database refuses the app's move there. That task stays as the other
    // app wrote it, and the app's copy goes.
    QString home;
    for (const auto &list : m.phone.lists()) {
        if (list.value(u"list_name"_s).toString() == u"Home"_s) {
            home = list.value(u"list_id"_s).toString();
        }
    }
    const auto theirs = vtodo(u"other-mover"_s, u"SUMMARY:Pack the cable\r\nX-OTHER-COLOUR:black\r\n"_s);
    moved = false;
    QStringList theirLines;
    tasks.refuseReminders([&](const Reminder &reminder) {
        if (reminder.id == u"other-mover"_s && reminder.listId == homeId && !std::exchange(moved, true)) {
            EdsTestSession::otherApp({u"put"_s, homeId, theirs});
            theirLines = taskLines(homeId, u"other-mover"_s);
        }
        return false;
    });
    phoneMoves(home);
    ASSERT_TRUE(m.settle([&] { return moved; }));
    // The app takes in the database's news of the other app's task before the reads below hold its
    // event loop.
    ASSERT_TRUE(EdsTestSession::waitUntil([&] { return tasks.reminder(u"other-mover"_s)->listId == homeId; }));
    m.settle([&] { return holding().size() == 1; });
    m.settleRounds(4);
    EXPECT_EQ(joined(holding()).toStdString(), homeId.toStdString());
    EXPECT_EQ(joined(taskLines(homeId, u"other-mover"_s)).toStdString(), joined(theirLines).toStdString());
    EXPECT_EQ(tasks.reminder(u"other-mover"_s)->title.toStdString(), "Pack the cable");
    EXPECT_EQ(m.phone.reminder(charger)->value(u"title"_s).toString().toStdString(), "Pack the cable");
    EXPECT_EQ(m.phone.reminder(charger)->value(u"list_id"_s).toString(), home);

    m.quit();
    for (const auto &listId : {homeId, workId, tripId}) {
        EdsTestSession::peer({u"list-remove"_s, listId});
    }
}

// The other app moves its task and changes it a second before a move of the app's lands: the
// app's is the later write, but theirs holds what the app's copy does not, so theirs stays.
TEST(EdsOtherApp, AMoveThatChangedTheTaskIsNotUndoneByALaterOne)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    ManualClock clock {QDateTime::currentDateTimeUtc()};
    EdsReminderStore tasks(clock);
    const QStringList lists {u"quorvin-test-other-a"_s, u"quorvin-test-other-b"_s, u"quorvin-test-other-c"_s};
    for (const auto &listId : lists) {
        EdsTestSession::peer({u"list-create"_s, listId, listId});
    }
    const auto uid = u"other-lamp"_s;
    EdsTestSession::otherApp({u"put"_s, lists[0], vtodo(uid, u"SUMMARY:Fix the lamp\r\nX-OTHER-COLOUR:amber\r\n"_s)});
    ASSERT_TRUE(EdsTestSession::waitUntil([&] { return tasks.reminder(uid).has_value(); }));
    const auto theirs = vtodo(uid, u"SUMMARY:Fix the desk lamp\r\nX-OTHER-COLOUR:amber\r\n"_s);
    bool done = false;
    tasks.refuseReminders([&](const Reminder &reminder) {
        if (reminder.id == uid && reminder.listId == lists[1] && !std::exchange(done, true)) {
            EdsTestSession::otherApp({u"put"_s, lists[2], theirs});
            EdsTestSession::otherApp({u"remove"_s, lists[0], uid});
            // By the database's whole-second stamps, theirs comes before the app's write.
            QThread::msleep(1100);
        }
        return false;
    });
    auto moved = *tasks.reminder(uid);
    moved.listId = lists[1];
    tasks.saveReminder(moved);
    const auto holding = [&] {
        QStringList where;
        for (const auto &listId : lists) {
            if (EdsTestSession::otherApp({u"uids"_s, listId}).split(u'\n').contains(uid)) {
                where << listId;
            }
        }
        return where;
    };
    ASSERT_TRUE(EdsTestSession::waitUntil([&] { return holding().size() == 1; })) << joined(holding()).toStdString();
    EXPECT_EQ(joined(holding()).toStdString(), lists[2].toStdString());
    EXPECT_TRUE(taskLines(lists[2], uid).contains(u"SUMMARY:Fix the desk lamp"_s));
    EXPECT_TRUE(EdsTestSession::waitUntil([&] { return tasks.reminder(uid)->listId == lists[2]; }));
    EXPECT_EQ(tasks.reminder(uid)->title.toStdString(), "Fix the desk lamp");
    for (const auto &listId : lists) {
        EdsTestSession::peer({u"list-remove"_s, listId});
    }
}

// Another app moves a task (a create in the other list, then a remove from the first) while the
// phone's change of it is on its way into the list the app last read it in. The user's move
// stands and the phone's change lands in the moved task, which goes up to the service in its new
// list: one task, nothing left behind.
TEST(EdsOtherApp, AMoveByAnotherAppWhileThePhonesChangeIsWrittenLeavesOneMovedTask)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    Machine m;
    const QStringList lists {u"quorvin-test-race-attic"_s, u"quorvin-test-race-home"_s, u"quorvin-test-race-trip"_s};
    const auto &[attic, home, trip] = std::tie(lists[0], lists[1], lists[2]);
    for (const auto &listId : lists) {
        EdsTestSession::peer({u"list-create"_s, listId, listId.section(u'-', -1)});
    }
    EdsReminderStore tasks(m.clock);
    m.launch(tasks);
    const auto uid = u"other-racer"_s;
    EdsTestSession::otherApp({u"put"_s, home, vtodo(uid, u"SUMMARY:Pack the charger\r\nX-OTHER-COLOUR:grey\r\n"_s)});
    ASSERT_TRUE(m.settle([&] { return m.phone.lists().size() == 4 && m.phone.reminders().size() == 1; }));
    m.settleRounds(4);
    const auto charger = m.phone.findByTitle(u"Pack the charger"_s);
    const auto holding = [&] {
        QStringList where;
        for (const auto &listId : lists) {
            if (EdsTestSession::peer({u"uids"_s, listId}).split(u'\n').contains(uid)) {
                where << listId;
            }
        }
        return where.join(u", "_s).toStdString();
    };
    // Where the database holds the task, and the phone's reminders: title, list, completion.
    const auto outcome = [&] {
        QStringList phone;
        for (const auto &reminder : m.phone.reminders()) {
            for (const auto &list : m.phone.lists()) {
                if (list.value(u"list_id"_s) == reminder.value(u"list_id"_s)) {
                    phone << reminder.value(u"title"_s).toString() + u" in "_s + list.value(u"list_name"_s).toString()
                            + (reminder.value(u"is_completed"_s).toBool() ? u", done"_s : u""_s);
                }
            }
        }
        return holding() + " / " + phone.join(u"; "_s).toStdString();
    };
    // The other app's step runs when the app is about to write the change `picked`: after it read
    // the task, before it writes.
    bool raced = false;
    const auto raceWith = [&](std::function<bool(const Reminder &)> picked, QStringList step) {
        raced = false;
        tasks.refuseReminders([&raced, &uid, picked, step](const Reminder &reminder) {
            if (reminder.id == uid && picked(reminder) && !std::exchange(raced, true)) {
                EdsTestSession::otherApp(step);
            }
            return false;
        });
    };

    // The phone renames it; the other app's whole move lands before the write.
    raceWith(
        [](const Reminder &reminder) { return reminder.title.endsWith(u"cable"_s); }, {u"move"_s, home, trip, uid});
    m.phone.setTitle(charger, u"Pack the charger and cable"_s);
    ASSERT_TRUE(m.settle([&] { return raced; }));
    auto expected = trip.toStdString() + " / Pack the charger and cable in trip";
    m.settle([&] { return outcome() == expected; });
    m.settleRounds(4);
    EXPECT_EQ(outcome(), expected) << m.trail();
    auto lines = taskLines(trip, uid);
    EXPECT_TRUE(lines.contains(u"SUMMARY:Pack the charger and cable"_s) && lines.contains(u"X-OTHER-COLOUR:grey"_s))
        << joined(lines).toStdString();

    // The phone completes it while the move is half done: the completion goes into the list the
    // task is leaving, and the app takes in the news of the list it went to before the other app
    // removes it from the first.
    raceWith([](const Reminder &reminder) { return reminder.completed; },
        {u"put"_s, attic, EdsTestSession::otherApp({u"show"_s, trip, uid})});
    m.phone.setCompleted(charger, true);
    ASSERT_TRUE(m.settle([&] { return raced; }));
    ASSERT_TRUE(EdsTestSession::waitUntil([&] { return tasks.reminder(uid)->listId == attic; }));
    EdsTestSession::otherApp({u"remove"_s, trip, uid});
    expected = attic.toStdString() + " / Pack the charger and cable in attic, done";
    m.settle([&] { return outcome() == expected; });
    m.settleRounds(4);
    EXPECT_EQ(outcome(), expected) << m.trail();
    EXPECT_TRUE(taskLines(attic, uid).contains(u"STATUS:COMPLETED"_s));

    // The phone deletes it as the other app moves it: it is gone from every list.
    raceWith([](const Reminder &) { return true; }, {u"move"_s, attic, home, uid});
    m.phone.deleteReminder(charger);
    ASSERT_TRUE(m.settle([&] { return raced; }));
    m.settle([&] { return outcome() == " / "; });
    m.settleRounds(4);
    EXPECT_EQ(outcome(), " / ") << m.trail();
    EXPECT_FALSE(tasks.reminder(uid));

    m.quit();
    for (const auto &listId : lists) {
        EdsTestSession::peer({u"list-remove"_s, listId});
    }
}

// The phone deletes the database's built-in list, which the database never lets go: the list
// and the other app's tasks in it stay on the desktop as they were, and go back on the service,
// where a task added to the list later finds its list.
TEST(EdsOtherApp, TheBuiltInListThePhoneDeletedGoesBackOnTheServiceWithItsTasks)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    Machine m;
    EdsReminderStore tasks(m.clock);
    m.launch(tasks);
    const auto builtIn = tasks.defaultListForNewReminders();
    ASSERT_TRUE(builtIn);
    ASSERT_FALSE(tasks.canRemoveList(builtIn->id));
    EdsTestSession::otherApp({u"put"_s, builtIn->id,
        vtodo(u"other-personal"_s, u"SUMMARY:Renew the library card\r\nCATEGORIES:Town\r\nX-OTHER-COLOUR:plum\r\n"_s)});
    ASSERT_TRUE(m.settle([&] { return !m.phone.findByTitle(u"Renew the library card"_s).isEmpty(); }));
    m.settleRounds(4);
    const auto lines = taskLines(builtIn->id, u"other-personal"_s);
    const auto serverList
        = m.phone.reminder(m.phone.findByTitle(u"Renew the library card"_s))->value(u"list_id"_s).toString();

    m.phone.deleteList(serverList);
    const auto listOnService = [&](const QString &title) {
        const auto id = m.phone.findByTitle(title);
        if (id.isEmpty()) {
            return QString();
        }
        const auto listId = m.phone.reminder(id)->value(u"list_id"_s).toString();
        for (const auto &list : m.phone.lists()) {
            if (list.value(u"list_id"_s).toString() == listId) {
                return list.value(u"list_name"_s).toString();
            }
        }
        return QString();
    };
    m.settle([&] { return listOnService(u"Renew the library card"_s) == builtIn->title; });
    m.settleRounds(4);
    EXPECT_EQ(listOnService(u"Renew the library card"_s).toStdString(), builtIn->title.toStdString());
    EXPECT_EQ(joined(taskLines(builtIn->id, u"other-personal"_s)).toStdString(), joined(lines).toStdString());

    EdsTestSession::otherApp({u"put"_s, builtIn->id, vtodo(u"other-later"_s, u"SUMMARY:Return the books\r\n"_s)});
    m.settle([&] { return !listOnService(u"Return the books"_s).isEmpty(); });
    EXPECT_EQ(listOnService(u"Return the books"_s).toStdString(), builtIn->title.toStdString());
    EXPECT_EQ(m.phone.lists().size(), 1);
    EXPECT_EQ(m.phone.reminders().size(), 2);

    m.quit();
    EdsTestSession::otherApp({u"remove"_s, builtIn->id, u"other-personal"_s});
    EdsTestSession::otherApp({u"remove"_s, builtIn->id, u"other-later"_s});
}

// A list removed while the app was not running goes on the service too, with its tasks, as a
// task removed meanwhile does.
TEST(EdsOtherApp, AListRemovedWhileTheAppWasClosedIsRemovedOnTheService)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    Machine m;
    const auto gardenId = u"quorvin-test-other-garden"_s;
    const auto builtIn = u"system-task-list"_s;
    EdsTestSession::peer({u"list-create"_s, gardenId, u"Garden"_s});
    auto tasks = std::make_unique<EdsReminderStore>(m.clock);
    m.launch(*tasks);
    EdsTestSession::otherApp({u"put"_s, gardenId, vtodo(u"other-seeds"_s, u"SUMMARY:Sow the seeds\r\n"_s)});
    EdsTestSession::otherApp({u"put"_s, builtIn, vtodo(u"other-plumber"_s, u"SUMMARY:Call the plumber\r\n"_s)});
    ASSERT_TRUE(m.settle([&] {
        return !m.phone.findByTitle(u"Sow the seeds"_s).isEmpty()
            && !m.phone.findByTitle(u"Call the plumber"_s).isEmpty();
    }));
    m.settleRounds(4);
    m.quit();
    tasks.reset();

    EdsTestSession::peer({u"list-remove"_s, gardenId});
    tasks = std::make_unique<EdsReminderStore>(m.clock);
    m.launch(*tasks);
    m.settle([&] { return m.phone.findByTitle(u"Sow the seeds"_s).isEmpty(); });
    m.settleRounds(4);
    const auto names = [](const QList<QJsonObject> &records, const QString &key) {
        QStringList result;
        for (const auto &record : records) {
            result << record.value(key).toString();
        }
        result.sort();
        return result.join(u", "_s).toStdString();
    };
    EXPECT_EQ(names(m.phone.reminders(), u"title"_s), "Call the plumber");
    EXPECT_EQ(names(m.phone.lists(), u"list_name"_s), "Personal");
    EXPECT_EQ(m.localTitles(*tasks).join(u", "_s).toStdString(), "Call the plumber");
    QStringList localLists;
    for (const auto &list : tasks->lists()) {
        localLists << list.title;
    }
    EXPECT_EQ(localLists.join(u", "_s).toStdString(), "Personal");
    // The removed list was not made again here, to be removed once more by the next pull.
    EXPECT_EQ(tasks->counters().listRemovals, 0);

    m.quit();
    EdsTestSession::otherApp({u"remove"_s, builtIn, u"other-plumber"_s});
}

// Another app puts a task into a list just before the phone's deletion of that list is applied
// here, too late for the app to have read it: the removal of the list reads it once more, and the
// task lives on in the default list, here and on the service. Made right after that last read, the
// list's news tells of it. The task the service held in the list goes with it on both sides.
TEST(EdsOtherApp, ATaskPutIntoAListAsThePhoneDeletesItLivesOnInTheDefaultList)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    const auto builtIn = u"system-task-list"_s;
    for (const bool afterTheRead : {false, true}) {
        SCOPED_TRACE(afterTheRead ? "after the last read" : "before the last read");
        Machine m;
        const auto gardenId = u"quorvin-test-other-garden-%1"_s.arg(int(afterTheRead));
        EdsTestSession::peer({u"list-create"_s, gardenId, u"Garden"_s});
        EdsReminderStore tasks(m.clock);
        m.launch(tasks);
        EdsTestSession::otherApp({u"put"_s, gardenId, vtodo(u"other-seeds"_s, u"SUMMARY:Sow the seeds\r\n"_s)});
        ASSERT_TRUE(m.settle([&] { return !m.phone.findByTitle(u"Sow the seeds"_s).isEmpty(); }));
        m.settleRounds(2);
        const auto gardenOnService
            = m.phone.reminder(m.phone.findByTitle(u"Sow the seeds"_s))->value(u"list_id"_s).toString();

        const auto put = [&](const QString &listId) {
            if (listId == gardenId) {
                EdsTestSession::otherApp({u"put"_s, gardenId, vtodo(u"other-bulbs"_s, u"SUMMARY:Buy bulbs\r\n"_s)});
            }
        };
        (afterTheRead ? tasks.setAfterLastReadBeforeRemoval(put) : tasks.setBeforeListRemoval(put));
        m.phone.deleteList(gardenOnService);
        ASSERT_TRUE(m.settle([&] { return !m.phone.findByTitle(u"Buy bulbs"_s).isEmpty(); })) << m.trail();
        m.settleRounds(4);
        tasks.setBeforeListRemoval({});
        tasks.setAfterLastReadBeforeRemoval({});

        EXPECT_FALSE(EdsTestSession::peer({u"lists"_s}).contains(u"\tGarden\n"_s));
        EXPECT_EQ(EdsTestSession::otherApp({u"uids"_s, builtIn}).trimmed().toStdString(), "other-bulbs");
        EXPECT_EQ(m.localTitles(tasks).join(u", "_s).toStdString(), "Buy bulbs");
        EXPECT_TRUE(m.phone.findByTitle(u"Sow the seeds"_s).isEmpty());
        ASSERT_EQ(m.phone.lists().size(), 1);
        EXPECT_EQ(m.phone.reminder(m.phone.findByTitle(u"Buy bulbs"_s))->value(u"list_id"_s).toString(),
            m.phone.lists().front().value(u"list_id"_s).toString());

        m.quit();
        EdsTestSession::otherApp({u"remove"_s, builtIn, u"other-bulbs"_s});
    }
}

// The phone deletes a list as another app moves a synced task into it (made in the list, then
// removed from the one it left): just before this machine reads the list a last time to remove
// it, or right after that read, when only the list's news tells where the task was, and comes
// after the news of the list it left. Either way the task is nobody's deletion: it stays, in the
// default list here, and as the same item on the service, which hears of no deletion of it.
TEST(EdsOtherApp, ATaskAnotherAppMovesIntoAListThePhoneDeletesStaysOneTask)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    const auto builtIn = u"system-task-list"_s;
    for (const bool afterTheRead : {false, true}) {
        SCOPED_TRACE(afterTheRead ? "after the last read" : "before the last read");
        Machine m;
        const auto gardenId = u"quorvin-test-moved-into-garden-%1"_s.arg(int(afterTheRead));
        const auto rakeId = u"other-rake-%1"_s.arg(int(afterTheRead));
        EdsTestSession::peer({u"list-create"_s, gardenId, u"Garden"_s});
        EdsReminderStore tasks(m.clock);
        m.launch(tasks);
        EdsTestSession::otherApp({u"put"_s, gardenId, vtodo(u"other-seeds"_s, u"SUMMARY:Sow the seeds\r\n"_s)});
        EdsTestSession::otherApp({u"put"_s, builtIn, vtodo(rakeId, u"SUMMARY:Fetch the rake\r\n"_s)});
        ASSERT_TRUE(m.settle([&] { return m.phone.reminders().size() == 2; }));
        m.settleRounds(2);
        const auto rake = m.phone.findByTitle(u"Fetch the rake"_s);
        const auto builtInOnService = m.phone.reminder(rake)->value(u"list_id"_s).toString();
        const auto from = m.server.journal().size();

        const auto move = [&](const QString &listId) {
            if (listId == gardenId) {
                EdsTestSession::otherApp({u"move"_s, builtIn, gardenId, rakeId});
            }
        };
        (afterTheRead ? tasks.setAfterLastReadBeforeRemoval(move) : tasks.setBeforeListRemoval(move));
        tasks.holdBackNews(gardenId, builtIn);
        m.phone.deleteList(m.phone.reminder(m.phone.findByTitle(u"Sow the seeds"_s))->value(u"list_id"_s).toString());
        // The news of the task leaving its list may come a good while after the removal.
        ASSERT_TRUE(m.settle([&] {
            return !EdsTestSession::peer({u"lists"_s}).contains(u"\tGarden\n"_s)
                && EdsTestSession::otherApp({u"uids"_s, builtIn}).trimmed() == rakeId;
        })) << m.trail();
        m.settleRounds(4);
        tasks.setBeforeListRemoval({});
        tasks.setAfterLastReadBeforeRemoval({});

        EXPECT_EQ(m.localTitles(tasks).join(u", "_s).toStdString(), "Fetch the rake");
        ASSERT_EQ(m.phone.reminders().size(), 1);
        EXPECT_EQ(m.phone.findByTitle(u"Fetch the rake"_s), rake) << m.trail();
        EXPECT_EQ(m.phone.reminder(rake)->value(u"list_id"_s).toString(), builtInOnService);
        EXPECT_FALSE(m.writesSince(from).join(u'\n').contains(u"/reminders/delete"_s));
        m.quit();
        EdsTestSession::otherApp({u"remove"_s, builtIn, rakeId});
    }
}

// The phone deletes a list; right after this machine removed it, another app deletes a task of
// another list and moves a second one to a third list, and the news of the list the task left
// comes before that of the list it went to, or after it. The moved one was also in the removed list as it was
// read a last time (the other app had begun to move it there), and a third task was made there and
// deleted again; the removed list's news of all that comes last. Each stays as that app made it,
// here and on the service: the deletion is a deletion on both sides, the moved task stands once, in
// its new list, as the same item on the service; and when the other app deletes that one right
// after, that deletion stands too. Nothing comes back from the removed list.
TEST(EdsOtherApp, AnotherAppsDeletionAndMoveAsAListIsRemovedStayAsItMadeThem)
{
    QUORVIN_SKIP_WITHOUT_TASK_DATABASE();
    const auto builtIn = u"system-task-list"_s;
    for (const bool leftFirst : {true, false}) {
        SCOPED_TRACE(leftFirst ? "the list it left first" : "the list it went to first");
        Machine m;
        const auto workId = u"quorvin-test-removal-work-%1"_s.arg(int(leftFirst));
        const auto otherId = u"quorvin-test-removal-other-%1"_s.arg(int(leftFirst));
        EdsTestSession::peer({u"list-create"_s, workId, u"本地W"_s});
        EdsTestSession::peer({u"list-create"_s, otherId, u"本地X"_s});
        const auto phoneList = m.phone.createList(u"手机P"_s);
        m.phone.createReminder({.title = u"Phone errand"_s, .listId = phoneList});
        EdsReminderStore tasks(m.clock);
        tasks.setRemovalNewsWait(4s);
        m.launch(tasks);
        EdsTestSession::otherApp({u"put"_s, workId, vtodo(u"w-del"_s, u"SUMMARY:Delete me\r\n"_s)});
        EdsTestSession::otherApp({u"put"_s, workId, vtodo(u"w-move"_s, u"SUMMARY:Move me\r\n"_s)});
        ASSERT_TRUE(m.settle([&] { return m.phone.reminders().size() == 3 && m.phone.lists().size() == 4; }))
            << m.trail();
        m.settleRounds(2);
        const auto moved = m.phone.findByTitle(u"Move me"_s);
        const auto otherOnService = m.phone.findListByName(u"本地X"_s);
        const auto from = m.server.journal().size();
        QString phoneListHere;
        for (const auto &list : tasks.lists()) {
            phoneListHere = list.title == u"手机P"_s ? list.id : phoneListHere;
        }

        tasks.setBeforeListRemoval([&](const QString &listId) {
            if (listId == phoneListHere) {
                EdsTestSession::otherApp({u"put"_s, listId, vtodo(u"w-move"_s, u"SUMMARY:Move me\r\n"_s)});
                EdsTestSession::otherApp({u"put"_s, listId, vtodo(u"p-gone"_s, u"SUMMARY:Made and gone\r\n"_s)});
                EdsTestSession::otherApp({u"remove"_s, listId, u"p-gone"_s});
            }
        });
        tasks.setAfterListRemoval([&](const QString &listId) {
            if (listId == phoneListHere) {
                EdsTestSession::otherApp({u"remove"_s, workId, u"w-del"_s});
                EdsTestSession::otherApp({u"move"_s, workId, otherId, u"w-move"_s});
            }
        });
        (leftFirst ? tasks.holdBackNews(otherId, workId) : tasks.holdBackNews(workId, otherId));
        tasks.holdBackNews(phoneListHere, leftFirst ? otherId : workId);
        m.phone.deleteList(phoneList);
        ASSERT_TRUE(m.settle([&] {
            return m.phone.lists().size() == 3 && m.phone.findByTitle(u"Delete me"_s).isEmpty()
                && m.phone.reminder(moved) && m.phone.reminder(moved)->value(u"list_id"_s).toString() == otherOnService
                && tasks.reminder(u"w-move"_s) && tasks.reminder(u"w-move"_s)->listId == otherId
                && !tasks.reminder(u"w-del"_s);
        })) << m.trail();
        tasks.setBeforeListRemoval({});
        tasks.setAfterListRemoval({});
        EXPECT_EQ(EdsTestSession::otherApp({u"uids"_s, builtIn}).trimmed().toStdString(), "");
        EXPECT_EQ(EdsTestSession::otherApp({u"uids"_s, workId}).trimmed().toStdString(), "");
        EXPECT_EQ(EdsTestSession::otherApp({u"uids"_s, otherId}).trimmed().toStdString(), "w-move");
        EXPECT_EQ(m.phone.reminders().size(), 1) << m.trail();
        EXPECT_TRUE(m.writesSince(from).join(u'\n').contains(u"/reminders/delete"_s));

        EdsTestSession::otherApp({u"remove"_s, otherId, u"w-move"_s});
        ASSERT_TRUE(m.settle([&] { return m.phone.reminders().isEmpty(); })) << m.trail();
        // Past the wait for the removed list's news, and what it would still bring.
        QTest::qWait(8500);
        m.settleRounds(4);
        EXPECT_EQ(EdsTestSession::otherApp({u"uids"_s, builtIn}).trimmed().toStdString(), "");
        EXPECT_EQ(EdsTestSession::otherApp({u"uids"_s, otherId}).trimmed().toStdString(), "");
        EXPECT_EQ(m.localTitles(tasks).join(u", "_s).toStdString(), "");
        EXPECT_TRUE(m.phone.reminders().isEmpty()) << m.trail();
        m.quit();
        EdsTestSession::peer({u"list-remove"_s, workId});
        EdsTestSession::peer({u"list-remove"_s, otherId});
    }
}
