#include "Convergence.h"
#include "SyncE2eHarness.h"
#include "matching/CloudSyncState.h"
#include "reminders/ReminderMonitor.h"
#include "reminders/Strings.h"
#include "sync/Strings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace quorvin::test {
namespace {

const QDateTime kDue = SyncE2eHarness::at(u"2026-01-05T02:00:00.000Z"_s);

struct SeriesState {
    int openLocal = 0;
    int completedLocal = 0;
    int openServer = 0;
    int completedServer = 0;
    QDateTime openServerDue;
};

SeriesState seriesState(const SyncE2eHarness &h, const QString &title)
{
    SeriesState state;
    for (const Reminder &reminder : h.localReminders()) {
        if (reminder.title == title) {
            (reminder.completed ? state.completedLocal : state.openLocal) += 1;
        }
    }
    for (const QJsonObject &item : h.serverItemsTitled(title)) {
        if (item.value("is_completed"_L1).toBool()) {
            ++state.completedServer;
        } else {
            ++state.openServer;
            state.openServerDue = SyncE2eHarness::at(item.value("due_date"_L1).toString());
        }
    }
    return state;
}

QString describe(const SyncE2eHarness &h, const QString &title)
{
    QStringList lines;
    for (const QJsonObject &item : h.serverItemsTitled(title)) {
        lines << QString::fromUtf8(QJsonDocument(item).toJson(QJsonDocument::Compact));
    }
    return lines.join(u'\n');
}

// Both sides hold the series as `wanted` says (open and completed here, open and completed on the
// service, and the open one's due date there when it is given), and nothing else sets them apart.
void expectSeries(SyncE2eHarness &h, const QString &title, const SeriesState &wanted)
{
    const SeriesState state = seriesState(h, title);
    EXPECT_EQ(state.openLocal, wanted.openLocal);
    EXPECT_EQ(state.completedLocal, wanted.completedLocal);
    EXPECT_EQ(state.openServer, wanted.openServer) << describe(h, title).toStdString();
    if (wanted.openServerDue.isValid()) {
        EXPECT_EQ(state.openServerDue, wanted.openServerDue) << describe(h, title).toStdString();
    }
    EXPECT_EQ(state.completedServer, wanted.completedServer) << describe(h, title).toStdString();
    EXPECT_TRUE(converged(h));
}

// Launches with one daily reminder on this machine and lets it reach the server.
QString setUpSeries(SyncE2eHarness &h, const QString &title)
{
    h.localReminder({.title = title, .due = kDue, .daily = true});
    h.launch();
    EXPECT_TRUE(h.settle());
    return h.phone->findByTitle(title);
}

TEST(SyncE2e, PhoneCompletesARecurringReminderWithACompletionCommand)
{
    SyncE2eHarness h;
    const QString series = setUpSeries(h, u"Water plants"_s);
    ASSERT_FALSE(series.isEmpty());

    h.phone->completeRecurringAsCommand(series);
    ASSERT_TRUE(h.settle());

    const SeriesState state = seriesState(h, u"Water plants"_s);
    EXPECT_EQ(state.openLocal, 1);
    EXPECT_EQ(state.completedLocal, 1);
    EXPECT_EQ(state.openServer, 1) << describe(h, u"Water plants"_s).toStdString();
    EXPECT_EQ(state.openServerDue, kDue.addDays(1));
    EXPECT_TRUE(converged(h));
}

// The identity check: the phone moves the series on and adds a completed copy. This machine
// completes its own occurrence, which starts a new local reminder for the series; its source id
// differs from the one the server holds for the series record when the server keeps the stored
// source id on an update that leaves it out (the default), and is gone when it does not. Either
// way the series must stay one active record.
TEST(SyncE2e, PhoneCompletesARecurringReminderAsAdvancedItemAndCompletedCopy)
{
    for (const bool keepSourceId : {true, false}) {
        SCOPED_TRACE(keepSourceId ? "server keeps source_item_id" : "server clears source_item_id");
        SyncE2eHarness h;
        h.model.setKeepSourceItemIdWhenOmitted(keepSourceId);
        const QString series = setUpSeries(h, u"Stretch"_s);
        ASSERT_FALSE(series.isEmpty());

        h.phone->completeRecurringAsPair(series, kDue.addDays(1));
        ASSERT_TRUE(h.settle());

        const SeriesState state = seriesState(h, u"Stretch"_s);
        EXPECT_EQ(state.openLocal, 1);
        EXPECT_EQ(state.completedLocal, 1);
        EXPECT_EQ(state.openServer, 1) << "two active server copies of one series:\n"
                                       << describe(h, u"Stretch"_s).toStdString();
        EXPECT_EQ(state.completedServer, 1);
        EXPECT_EQ(state.openServerDue, kDue.addDays(1));
        EXPECT_TRUE(h.phone->reminder(series)) << "the series keeps its server record";
        EXPECT_FALSE(h.logged(u"Cloud mapping identity mismatch"_s));
        EXPECT_TRUE(converged(h));
    }
}

// The phone makes a repeating reminder and completes it with a completion command before this
// machine has pulled it: there is no local series to complete, so the item is written as it is,
// and the series goes on here and on the server.
TEST(SyncE2e, PhoneCompletesARecurringReminderThisMachineNeverSaw)
{
    SyncE2eHarness h;
    h.localReminder({.title = u"Anything"_s});
    h.launch();
    ASSERT_TRUE(h.settle());

    const QString series = h.phone->createReminder({.title = u"Stretch"_s, .due = kDue, .repeatType = u"daily"_s});
    h.phone->completeRecurringAsCommand(series);
    ASSERT_TRUE(h.settle());

    const SeriesState state = seriesState(h, u"Stretch"_s);
    EXPECT_EQ(state.openLocal, 1);
    EXPECT_EQ(state.completedLocal, 1);
    EXPECT_EQ(state.openServer, 1) << describe(h, u"Stretch"_s).toStdString();
    EXPECT_EQ(state.completedServer, 1) << describe(h, u"Stretch"_s).toStdString();
    EXPECT_TRUE(converged(h));
}

// The phone turns a series into a one-off and completes it. The local series keeps its rules, so
// the completed item cannot be written into it: it gets a fresh local reminder, and the series,
// still open here, goes up as an item of its own. A later edit of the fresh reminder updates its
// server item: the server still names the series as that item's source, which no longer counts.
TEST(SyncE2e, PhoneEndsASeriesThatIsStillOpenHere)
{
    SyncE2eHarness h;
    const QString series = setUpSeries(h, u"Stretch"_s);
    ASSERT_FALSE(series.isEmpty());
    const QString local = h.localByTitle(u"Stretch"_s)->id;

    h.phone->editReminder(series, [&](QJsonObject &record) {
        for (const char *key : {"repeat_type", "repeat_summary", "recurrence_rule"}) {
            record.remove(QLatin1StringView(key));
        }
        record.insert("is_completed"_L1, true);
        record.insert("completion_date"_L1, h.model.nowText());
    });
    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(h.logged(u"Cloud reminder mapping completion mismatch server_id="_s + series));
    EXPECT_FALSE(h.store.reminder(local)->completed);
    EXPECT_FALSE(h.store.reminder(local)->recurrenceRules.empty());
    const SeriesState state = seriesState(h, u"Stretch"_s);
    EXPECT_EQ(state.openLocal, 1);
    EXPECT_EQ(state.completedLocal, 1);
    EXPECT_EQ(state.openServer, 1) << describe(h, u"Stretch"_s).toStdString();
    EXPECT_EQ(state.completedServer, 1);
    EXPECT_TRUE(converged(h));

    const QString fresh = h.service->syncState().reminderMappingIndex().localID(series).value_or(QString());
    ASSERT_NE(fresh, local);
    h.editLocal(fresh, [](Reminder &reminder) { reminder.notes = u"done for good"_s; });
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.phone->reminder(series)->value("notes"_L1).toString(), u"done for good"_s);
    EXPECT_EQ(h.serverItemsTitled(u"Stretch"_s).size(), 2);
    EXPECT_TRUE(converged(h));
}

TEST(SyncE2e, ThisMachineCompletesARecurringReminder)
{
    SyncE2eHarness h;
    const QString series = setUpSeries(h, u"Vitamins"_s);
    ASSERT_FALSE(series.isEmpty());
    const QString local = h.localByTitle(u"Vitamins"_s)->id;

    const qsizetype before = h.journalSize();
    h.completeLocalRecurring(local);
    ASSERT_TRUE(h.settle());

    const SeriesState state = seriesState(h, u"Vitamins"_s);
    EXPECT_EQ(state.openServer, 1) << describe(h, u"Vitamins"_s).toStdString();
    EXPECT_EQ(state.completedServer, 1);
    EXPECT_EQ(state.openServerDue, kDue.addDays(1));
    ASSERT_TRUE(h.phone->reminder(series));
    EXPECT_FALSE(h.phone->reminder(series)->value("is_completed"_L1).toBool())
        << "the new occurrence takes over the series' server record";
    EXPECT_TRUE(converged(h));

    // The takeover goes up as an update of the series record; the completed copy as a new one.
    QStringList upsertTargets;
    for (const CloudJournalEntry &entry : h.server.journal().mid(before)) {
        if (entry.request.path() != u"/reminders/upsert"_s) {
            continue;
        }
        upsertTargets << entry.request.jsonBody().value("local_id"_L1).toString(u"<new>"_s);
    }
    EXPECT_TRUE(upsertTargets.contains(series)) << upsertTargets.join(u", "_s).toStdString();
    EXPECT_TRUE(upsertTargets.contains(u"<new>"_s)) << upsertTargets.join(u", "_s).toStdString();
}

// An occurrence completed earlier, already up as a completed item of its own, changes in the same
// batch as the series is completed again: the new occurrence goes onto the series' server record,
// never onto the completed one's.
TEST(SyncE2e, AnEarlierOccurrenceEditedAsTheSeriesIsCompletedAgainStaysACopy)
{
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "while closed" : "while running");
        SyncE2eHarness h;
        const QString series = setUpSeries(h, u"Vitamins"_s);
        ASSERT_FALSE(series.isEmpty());
        const QString first = h.localByTitle(u"Vitamins"_s)->id;
        const QString second = h.completeLocalRecurring(first);
        ASSERT_TRUE(h.settle());

        if (closed) {
            h.quit();
        }
        h.editLocal(first, [](Reminder &reminder) { reminder.dueDateComponents->hour = 11; });
        h.completeLocalRecurring(second);
        if (closed) {
            h.launch();
        }
        ASSERT_TRUE(h.settle());

        const SeriesState state = seriesState(h, u"Vitamins"_s);
        EXPECT_EQ(state.openLocal, 1);
        EXPECT_EQ(state.completedLocal, 2);
        EXPECT_EQ(state.openServer, 1) << describe(h, u"Vitamins"_s).toStdString();
        EXPECT_EQ(state.completedServer, 2);
        EXPECT_EQ(state.openServerDue, kDue.addDays(2));
        ASSERT_TRUE(h.phone->reminder(series));
        EXPECT_FALSE(h.phone->reminder(series)->value("is_completed"_L1).toBool());
        EXPECT_TRUE(converged(h));
    }
}

// The next occurrence's takeover of the series' record lands with its answer lost; before the
// pass that tries again, that occurrence is completed too and the first one edited, and the first
// one's completed item lands with its answer lost as well. The series' record, which holds the
// second occurrence as it went up, takes the third, and each completed one has an item of its own.
TEST(SyncE2e, ASeriesCompletedTwiceWhileItsUploadsLoseTheirAnswersStaysOneSeries)
{
    SyncE2eHarness h;
    const QString series = setUpSeries(h, u"Vitamins"_s);
    ASSERT_FALSE(series.isEmpty());
    const QString first = h.localByTitle(u"Vitamins"_s)->id;

    const auto upserts = [&] { return h.server.journalFor(u"/reminders/upsert"_s).size(); };
    h.server.addFault(u"POST"_s, u"/reminders/upsert"_s, CloudFault::delayed(std::chrono::milliseconds(0)));
    h.server.addFault(u"POST"_s, u"/reminders/upsert"_s, CloudFault::appliedThenAnswer(500));
    const auto before = upserts();
    const QString second = h.completeLocalRecurring(first);
    ASSERT_TRUE(h.clock.runUntil([&] { return upserts() >= before + 2; }, std::chrono::minutes(1)));
    h.completeLocalRecurring(second);
    h.editLocal(first, [](Reminder &reminder) { reminder.notes = u"with water"_s; });
    h.server.addFault(u"POST"_s, u"/reminders/upsert"_s, CloudFault::appliedThenAnswer(500));
    ASSERT_TRUE(h.settle());

    const SeriesState state = seriesState(h, u"Vitamins"_s);
    EXPECT_EQ(state.openLocal, 1);
    EXPECT_EQ(state.completedLocal, 2);
    EXPECT_EQ(state.openServer, 1) << describe(h, u"Vitamins"_s).toStdString();
    EXPECT_EQ(state.completedServer, 2) << describe(h, u"Vitamins"_s).toStdString();
    EXPECT_EQ(state.openServerDue, kDue.addDays(2));
    EXPECT_TRUE(converged(h));
}

// Here a repeating reminder is completed by an outside change of the store, which leaves it
// completed with its rules. It is split as a reminders app would split it (the completed
// occurrence keeps its id, a new reminder carries the series on), so the series never ends on
// either side: by the bridge while the app runs, and by the first pass after the start when the
// change was made while the app was closed (its series is still open on the server).
TEST(SyncE2e, ARepeatingReminderCompletedByAnOutsideChange)
{
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "while closed" : "while running");
        SyncE2eHarness h;
        const QString series = setUpSeries(h, u"Vitamins"_s);
        ASSERT_FALSE(series.isEmpty());
        const QString local = h.localByTitle(u"Vitamins"_s)->id;

        if (closed) {
            h.quit();
            h.completeLocal(local);
            h.launch();
        } else {
            h.completeLocal(local);
        }
        ASSERT_TRUE(h.settle());

        const SeriesState state = seriesState(h, u"Vitamins"_s);
        EXPECT_EQ(state.openLocal, 1);
        EXPECT_EQ(state.completedLocal, 1);
        EXPECT_EQ(state.openServer, 1) << describe(h, u"Vitamins"_s).toStdString();
        EXPECT_EQ(state.completedServer, 1);
        EXPECT_EQ(state.openServerDue, kDue.addDays(1));
        EXPECT_TRUE(h.store.reminder(local)->recurrenceRules.empty()) << "the completed occurrence keeps its id";
        ASSERT_TRUE(h.phone->reminder(series));
        EXPECT_FALSE(h.phone->reminder(series)->value("is_completed"_L1).toBool());
        EXPECT_EQ(h.phone->reminder(series)->value("repeat_type"_L1).toString(), u"daily"_s);
        EXPECT_TRUE(converged(h));
    }
}

// The phone moves a series on (completed copy and next occurrence) and then sends a command for
// that next occurrence, before this machine pulls: one pull brings the copy and a command for an
// occurrence later than the series here, which catches up and completes it.
TEST(SyncE2e, ACommandForAnOccurrenceThePhoneMovedOnToCompletesItHere)
{
    SyncE2eHarness h;
    const QString series = setUpSeries(h, u"Vitamins"_s);
    ASSERT_FALSE(series.isEmpty());
    h.phone->completeRecurringAsPair(series, kDue.addDays(1));
    h.phone->completeRecurringAsCommand(series);
    ASSERT_TRUE(h.settle());

    const SeriesState state = seriesState(h, u"Vitamins"_s);
    EXPECT_EQ(state.openLocal, 1);
    EXPECT_EQ(state.completedLocal, 2);
    EXPECT_EQ(state.openServer, 1) << describe(h, u"Vitamins"_s).toStdString();
    EXPECT_EQ(state.openServerDue, kDue.addDays(2)) << describe(h, u"Vitamins"_s).toStdString();
    EXPECT_EQ(state.completedServer, 2) << describe(h, u"Vitamins"_s).toStdString();
    EXPECT_TRUE(converged(h));
}

// The phone edits the occurrence it completes (its due date moved back or on, its title, its list)
// and sends the completion as a command, which one pull brings with the edit: at a start, after the
// app was closed, and while it runs. The series here takes the occurrence as the phone left it,
// completes it and moves on from there, on both sides.
TEST(SyncE2e, ACommandForAnOccurrenceThePhoneEditedCompletesItHere)
{
    enum class Edit { DueBack, DueOn, Title, List };
    for (const bool atStart : {true, false}) {
        for (const Edit edit : {Edit::DueBack, Edit::DueOn, Edit::Title, Edit::List}) {
            SCOPED_TRACE(atStart ? "at a start" : "while running");
            SCOPED_TRACE(::testing::Message() << "edit " << int(edit));
            SyncE2eHarness h;
            const QString home = h.localList(u"Home"_s);
            const QString series = setUpSeries(h, u"Vitamins"_s);
            ASSERT_FALSE(series.isEmpty());
            if (atStart) {
                h.quit();
            }
            h.clock.advance(std::chrono::seconds(5));
            QDateTime due = kDue;
            QString title = u"Vitamins"_s;
            if (edit == Edit::Title) {
                title = u"Vitamins D"_s;
                h.phone->setTitle(series, title);
            } else if (edit == Edit::List) {
                h.phone->moveToList(series, h.phone->findListByName(u"Home"_s));
            } else {
                due = kDue.addSecs(edit == Edit::DueBack ? -3 * 3600 : 3 * 3600);
                h.phone->setDue(series, due);
            }
            h.phone->completeRecurringAsCommand(series);
            if (atStart) {
                h.launch();
            }
            ASSERT_TRUE(h.settle());

            std::optional<Reminder> open;
            std::optional<Reminder> done;
            for (const Reminder &reminder : h.localReminders()) {
                (reminder.completed ? done : open) = reminder;
            }
            ASSERT_TRUE(open && done) << describe(h, title).toStdString();
            EXPECT_EQ(h.localReminders().size(), 2u);
            EXPECT_EQ(done->title, title);
            EXPECT_EQ(open->title, title);
            if (edit == Edit::List) {
                EXPECT_EQ(open->listId, home);
                EXPECT_EQ(done->listId, home);
            }
            const auto dueOf = [&](const Reminder &reminder) {
                return SyncE2eHarness::at(h.service->reminderMonitor()->mapReminder(reminder.id)->due_date.value());
            };
            EXPECT_EQ(dueOf(*done), due);
            EXPECT_EQ(dueOf(*open), due.addDays(1));
            const SeriesState state = seriesState(h, title);
            EXPECT_EQ(state.openServer, 1) << describe(h, title).toStdString();
            EXPECT_EQ(state.openServerDue, due.addDays(1)) << describe(h, title).toStdString();
            EXPECT_EQ(state.completedServer, 1) << describe(h, title).toStdString();
            EXPECT_TRUE(converged(h));
        }
    }

    // A change made here after the phone's edited command is the later write: the series stands
    // as it is here, on both sides. So does a series completed here whose completion went up,
    // before a command of the phone's that had not heard of it names the occurrence completed.
    {
        SyncE2eHarness h;
        const QString series = setUpSeries(h, u"Feed cat"_s);
        const QJsonObject stale = *h.phone->reminder(series);
        h.clock.advance(std::chrono::seconds(5));
        h.completeLocalRecurring(h.localByTitle(u"Feed cat"_s)->id);
        ASSERT_TRUE(h.settle());
        h.clock.advance(std::chrono::seconds(5));
        h.phone->editReminder(series, [&](QJsonObject &record) {
            record.insert("due_date"_L1, stale.value("due_date"_L1));
            record.insert("is_completed"_L1, true);
            record.insert("completion_date"_L1, Phone::dateText(h.clock.now()));
        });
        ASSERT_TRUE(h.settle());
        expectSeries(h, u"Feed cat"_s, {1, 1, 1, 1, kDue.addDays(1)});
    }
    SyncE2eHarness h;
    const QString series = setUpSeries(h, u"Vitamins"_s);
    const QString local = h.localByTitle(u"Vitamins"_s)->id;
    h.quit();
    h.clock.advance(std::chrono::seconds(5));
    h.phone->setDue(series, kDue.addSecs(-3 * 3600));
    h.phone->completeRecurringAsCommand(series);
    h.clock.advance(std::chrono::seconds(5));
    h.editLocal(local, [](Reminder &reminder) { reminder.notes = u"edited here later"_s; });
    h.launch();
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.localReminders().size(), 1u);
    EXPECT_EQ(h.store.reminder(local)->notes, u"edited here later"_s);
    EXPECT_FALSE(h.store.reminder(local)->completed);
    const SeriesState state = seriesState(h, u"Vitamins"_s);
    EXPECT_EQ(state.openServer, 1) << describe(h, u"Vitamins"_s).toStdString();
    EXPECT_EQ(state.openServerDue, kDue);
    EXPECT_TRUE(converged(h));
}

// Another app completes a series here the simple way (completed, rules kept); this machine splits
// the completion and is killed before it uploads anything. While it is closed, the other app
// completes the occurrence the series went on in. At the start, that one is an occurrence of the
// series too: it is split as well, and the series goes on, on both sides, with both occurrences
// completed; also when the phone completed the first occurrence meanwhile. A reminder of the same
// kind made completed while closed, due elsewhere than the next occurrence, is one of its own.
TEST(SyncE2e, AnOccurrenceASplitMadeJustBeforeAKillWentOnInAndThatWasCompletedWhileClosedMovesTheSeriesOn)
{
    for (const bool phoneCompletesToo : {false, true}) {
        SCOPED_TRACE(phoneCompletesToo ? "the phone completes the first occurrence too" : "only here");
        SyncE2eHarness h;
        const QString first = h.localReminder({.title = u"Feed cat"_s, .due = kDue, .daily = true});
        h.launch();
        ASSERT_TRUE(h.settle());
        const QString series = h.phone->findByTitle(u"Feed cat"_s);
        h.clock.advance(std::chrono::seconds(5));
        h.completeLocal(first);
        if (phoneCompletesToo) {
            h.phone->completeRecurringAsPair(series, kDue.addDays(1));
        }
        ASSERT_TRUE(h.interruptPass([&] { return h.logged(RemindersText::repeatLocalCompletionSplit); },
            SyncE2eHarness::Interruption::Kill, std::chrono::minutes(2)));
        QString next;
        for (const Reminder &reminder : h.localReminders()) {
            if (!reminder.completed) {
                next = reminder.id;
            }
        }
        ASSERT_FALSE(next.isEmpty());
        h.clock.advance(std::chrono::seconds(5));
        h.completeLocal(next);
        h.launch();
        ASSERT_TRUE(h.settle());

        expectSeries(h, u"Feed cat"_s, {1, 2, 1, 2, kDue.addDays(2)});
    }

    SyncE2eHarness h;
    const QString first = h.localReminder({.title = u"Feed cat"_s, .due = kDue, .daily = true});
    h.launch();
    ASSERT_TRUE(h.settle());
    h.clock.advance(std::chrono::seconds(5));
    h.completeLocal(first);
    ASSERT_TRUE(h.interruptPass([&] { return h.logged(RemindersText::repeatLocalCompletionSplit); },
        SyncE2eHarness::Interruption::Kill, std::chrono::minutes(2)));
    h.clock.advance(std::chrono::seconds(5));
    h.localReminder({.title = u"Feed cat"_s, .due = kDue.addDays(5), .daily = true, .completed = true});
    h.launch();
    ASSERT_TRUE(h.settle());
    const SeriesState state = seriesState(h, u"Feed cat"_s);
    EXPECT_EQ(state.openLocal, 1) << describe(h, u"Feed cat"_s).toStdString();
    EXPECT_EQ(state.completedLocal, 2) << describe(h, u"Feed cat"_s).toStdString();
    EXPECT_FALSE(h.logged(SyncText::logSplitWhileClosedPrefix));
}

// While this machine is closed the phone completes two occurrences and this machine's store the
// first of them too. The split the start makes moves the series on by one; the phone's series,
// further on, is not older than that split, though the split was written later.
TEST(SyncE2e, ASeriesThePhoneMovedFurtherWhileClosedIsNotSetBackByTheStart)
{
    SyncE2eHarness h;
    const QString series = setUpSeries(h, u"Vitamins"_s);
    ASSERT_FALSE(series.isEmpty());
    h.quit();
    h.phone->completeRecurringAsPair(series, kDue.addDays(1));
    h.clock.advance(std::chrono::seconds(3));
    h.completeLocal(h.localByTitle(u"Vitamins"_s)->id);
    h.clock.advance(std::chrono::seconds(3));
    h.phone->completeRecurringAsPair(series, kDue.addDays(2));
    h.clock.advance(std::chrono::seconds(3));
    h.launch();
    ASSERT_TRUE(h.settle());
    h.phone->completeRecurringAsCommand(series);
    ASSERT_TRUE(h.settle());

    const SeriesState state = seriesState(h, u"Vitamins"_s);
    EXPECT_EQ(state.openServer, 1) << describe(h, u"Vitamins"_s).toStdString();
    EXPECT_EQ(state.openServerDue, kDue.addDays(3)) << describe(h, u"Vitamins"_s).toStdString();
    EXPECT_EQ(state.completedServer, 3) << describe(h, u"Vitamins"_s).toStdString();
    EXPECT_EQ(state.openLocal, 1);
    EXPECT_EQ(state.completedLocal, 3);
    EXPECT_TRUE(converged(h));
}

// A phone whose clock runs an hour behind moves a series on: its version looks older than the
// local reminder, so the apply skips it, and the local series is moved forward at the end of the
// pass instead. The push cursor goes past that write, which needs no upload; but not past a local
// change made meanwhile, which still goes up.
TEST(SyncE2e, ASeriesMovedOnByAPhoneWhoseClockIsBehindIsAlignedHere)
{
    using namespace std::chrono_literals;
    SyncE2eHarness h;
    const QString other = h.localReminder({.title = u"Other"_s});
    const QString series = setUpSeries(h, u"Water plants"_s);
    ASSERT_FALSE(series.isEmpty());
    const QString local = h.localByTitle(u"Water plants"_s)->id;
    const auto localDue
        = [&] { return h.service->reminderMonitor()->mapReminder(*h.store.reminder(local), false)->due_date; };
    const auto seriesUploads = [&](qsizetype from) {
        int count = 0;
        for (const CloudJournalEntry &entry : h.server.journal().mid(from)) {
            count += entry.request.path() == u"/reminders/upsert"_s
                && entry.request.jsonBody().value("local_id"_L1).toString() == series;
        }
        return count;
    };
    h.phone->setClockSkew(-1h);

    qsizetype mark = h.journalSize();
    h.phone->setDue(series, kDue.addDays(1));
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(SyncE2eHarness::at(localDue().value_or(QString())), kDue.addDays(1));
    EXPECT_TRUE(h.logged(SyncText::logAlignedPrefix + u"1"_s));
    EXPECT_EQ(seriesUploads(mark), 0) << "the alignment's own write is not uploaded";
    EXPECT_TRUE(converged(h));

    // Once more, with a local edit journalled while the pass waits for its second pull.
    h.server.addFault(u"GET"_s, u"/sync"_s, CloudFault::delayed(std::chrono::milliseconds(0)));
    h.server.addFault(u"GET"_s, u"/sync"_s, CloudFault::delayed(10s));
    const qsizetype pulls = h.server.journalFor(u"/sync"_s).size();
    h.phone->setDue(series, kDue.addDays(2));
    ASSERT_TRUE(h.clock.runUntil([&] { return h.server.journalFor(u"/sync"_s).size() == pulls + 2; }, 1min));
    h.editLocal(other, [](Reminder &reminder) { reminder.title = u"Other, edited here"_s; });
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(SyncE2eHarness::at(localDue().value_or(QString())), kDue.addDays(2));
    EXPECT_EQ(h.serverItemsTitled(u"Other, edited here"_s).size(), 1);
    EXPECT_TRUE(converged(h));

    // A series with a local change of its own still to upload is newer than any pulled version:
    // it is not moved, and its change (an alarm) goes up.
    h.server.addFault(u"GET"_s, u"/sync"_s, CloudFault::delayed(std::chrono::milliseconds(0)));
    h.server.addFault(u"GET"_s, u"/sync"_s, CloudFault::delayed(10s));
    const qsizetype pullsBefore = h.server.journalFor(u"/sync"_s).size();
    h.phone->setDue(series, kDue.addDays(3));
    ASSERT_TRUE(h.clock.runUntil([&] { return h.server.journalFor(u"/sync"_s).size() == pullsBefore + 2; }, 1min));
    h.editLocal(local, [](Reminder &reminder) { reminder.alarms = {{ReminderAlarm::atOffset(-600)}}; });
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(SyncE2eHarness::at(localDue().value_or(QString())), kDue.addDays(2));
    EXPECT_EQ(h.store.reminder(local)->alarms.value_or(std::vector<ReminderAlarm>()).size(), 1u);
    EXPECT_EQ(h.phone->reminder(series)->value("alarms"_L1).toArray().size(), 1);
    EXPECT_TRUE(converged(h));
}

// Two identical series here are two reminders, not a reminder and its duplicate: when the server
// item of one arrives, the other is spared because another server item is mapped to it, or,
// with that mapping lost, because an item of the same pull claims it.
TEST(SyncE2e, IdenticalSeriesAreNotTakenForDuplicates)
{
    SyncE2eHarness h;
    const QString first = h.localReminder({.title = u"Pills"_s, .due = kDue, .daily = true});
    const QString second = h.localReminder({.title = u"Pills"_s, .due = kDue, .daily = true});
    h.launch();
    ASSERT_TRUE(h.settle());
    const auto &mappings = h.service->syncState().reminderMappingIndex();
    const QString firstOnServer = mappings.firstServerID(first).value_or(QString());
    const QString secondOnServer = mappings.firstServerID(second).value_or(QString());
    ASSERT_FALSE(firstOnServer.isEmpty());
    ASSERT_FALSE(secondOnServer.isEmpty());
    const auto touch = [&](const QString &id) { h.phone->editReminder(id, [](QJsonObject &) {}); };

    touch(firstOnServer);
    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(h.store.reminder(second)) << "mapped to another server item";

    h.service->syncState().removeReminderMapping(secondOnServer);
    touch(firstOnServer);
    touch(secondOnServer);
    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(h.store.reminder(second)) << "claimed by another item of the pull";
    // (The convergence check would take the two for duplicates.)
    EXPECT_EQ(h.model.liveItems(h.userId).size(), 2);
    EXPECT_EQ(mappings.localID(firstOnServer), first);
    EXPECT_EQ(mappings.localID(secondOnServer), second);
    EXPECT_EQ(mappings.serverIDs(first).size(), 1u);
}

// Both devices complete the same occurrence before they hear of each other.
void completeOnBothSides(bool pairShape)
{
    SyncE2eHarness h;
    const QString series = setUpSeries(h, u"Feed cat"_s);
    ASSERT_FALSE(series.isEmpty());

    h.completeLocalRecurring(h.localByTitle(u"Feed cat"_s)->id);
    if (pairShape) {
        h.phone->completeRecurringAsPair(series, kDue.addDays(1));
    } else {
        h.phone->completeRecurringAsCommand(series);
    }
    ASSERT_TRUE(h.settle());

    const SeriesState state = seriesState(h, u"Feed cat"_s);
    EXPECT_EQ(state.openServer, 1) << describe(h, u"Feed cat"_s).toStdString();
    EXPECT_EQ(state.completedServer, 1) << describe(h, u"Feed cat"_s).toStdString();
    EXPECT_EQ(state.openLocal, 1);
    EXPECT_EQ(state.completedLocal, 1);
    EXPECT_TRUE(converged(h));
}

TEST(SyncE2e, BothSidesCompleteTheSameOccurrenceWithACommandFromThePhone)
{
    completeOnBothSides(false);
}

TEST(SyncE2e, BothSidesCompleteTheSameOccurrenceWithACopyFromThePhone)
{
    completeOnBothSides(true);
}

// This machine's completion is already journalled when a pass starts whose pull holds the phone's
// completion of the same occurrence: the push uploads this machine's completed copy before the
// apply meets the phone's copy, so the server briefly holds two copies of one occurrence.
TEST(SyncE2e, BothSidesCompleteTheSameOccurrenceAndThisMachineUploadsFirst)
{
    SyncE2eHarness h;
    const QString series = setUpSeries(h, u"Feed cat"_s);
    ASSERT_FALSE(series.isEmpty());

    const qsizetype before = h.journalSize();
    h.completeLocalRecurring(h.localByTitle(u"Feed cat"_s)->id);
    // The store's debounce journals the completion and starts a pass; the phone's completion lands
    // before that pass pulls.
    ASSERT_TRUE(h.clock.runUntil([&] { return h.service->isCloudSyncRunnerActive(); }, std::chrono::minutes(1)));
    h.phone->completeRecurringAsPair(series, kDue.addDays(1));
    ASSERT_TRUE(h.settle());

    // Exactly the surplus copy goes; the local reminders stay as they are.
    const QStringList requests = h.syncRequestLines(before);
    EXPECT_EQ(requests.count(u"POST /reminders/delete"_s), 1) << requests.join(u", "_s).toStdString();
    const SeriesState state = seriesState(h, u"Feed cat"_s);
    EXPECT_EQ(state.openServer, 1) << describe(h, u"Feed cat"_s).toStdString();
    EXPECT_EQ(state.completedServer, 1) << describe(h, u"Feed cat"_s).toStdString();
    EXPECT_EQ(state.openLocal, 1);
    EXPECT_EQ(state.completedLocal, 1);
    EXPECT_TRUE(converged(h));
}

// Deleting the surplus copy is a tidy-up: when the server refuses it, no pass fails; the copy
// stays queued, and a later pass deletes it.
TEST(SyncE2e, ARefusedDeleteOfTheSurplusCopyFailsNoPass)
{
    SyncE2eHarness h;
    const QString series = setUpSeries(h, u"Feed cat"_s);
    ASSERT_FALSE(series.isEmpty());

    h.completeLocalRecurring(h.localByTitle(u"Feed cat"_s)->id);
    ASSERT_TRUE(h.clock.runUntil([&] { return h.service->isCloudSyncRunnerActive(); }, std::chrono::minutes(1)));
    h.server.addFault(u"POST"_s, u"/reminders/delete"_s, CloudFault::answer(403, R"({"error":"forbidden"})"));
    h.phone->completeRecurringAsPair(series, kDue.addDays(1));
    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(h.logged(SyncText::logCompletedCopyDeleteRefusedPrefix));
    EXPECT_FALSE(h.logged(SyncText::logPassFailedPrefix));
    EXPECT_EQ(h.lastStatus(), SyncText::statusSuccessPrefix + SyncText::syncDone + SyncText::statusSuffix);
    const SeriesState state = seriesState(h, u"Feed cat"_s);
    EXPECT_EQ(state.openServer, 1) << describe(h, u"Feed cat"_s).toStdString();
    EXPECT_EQ(state.completedServer, 1) << describe(h, u"Feed cat"_s).toStdString();
    EXPECT_TRUE(converged(h));
}

// A completed reminder here can stand for two server items: the surplus copy of an occurrence both
// devices completed, waiting for its deletion while the service refuses it, or its own upload
// made while the pass failed before the series took over its server item. Deleting the series and
// its completed occurrence here takes every one of them off the service.
TEST(SyncE2e, ASeriesDeletedHereWithItsCompletedOccurrenceLeavesNoCopyOnTheService)
{
    const auto deleteAllHereWhileSyncsFail = [](SyncE2eHarness &h) {
        h.server.addFault(u"GET"_s, u"/sync"_s, CloudFault::answer(503, R"({"error":"down"})"), -1);
        for (const Reminder &reminder : h.localReminders()) {
            h.deleteLocal(reminder.id);
        }
        h.clock.advance(std::chrono::seconds(30));
        h.server.clearFaults();
        ASSERT_TRUE(h.settle());
        EXPECT_TRUE(h.serverItemsTitled(u"Feed cat"_s).isEmpty()) << describe(h, u"Feed cat"_s).toStdString();
        EXPECT_TRUE(h.localReminders().empty());
        EXPECT_TRUE(converged(h));
    };
    for (const bool phoneSendsItsOwnIds : {false, true}) {
        SCOPED_TRACE(
            phoneSendsItsOwnIds ? "the surplus copy waits, with the phone's own id" : "the surplus copy waits");
        SyncE2eHarness h;
        const QString series = setUpSeries(h, u"Feed cat"_s);
        ASSERT_FALSE(series.isEmpty());
        h.phone->setSendsOwnSourceIds(phoneSendsItsOwnIds);
        h.completeLocalRecurring(h.localByTitle(u"Feed cat"_s)->id);
        ASSERT_TRUE(h.clock.runUntil([&] { return h.service->isCloudSyncRunnerActive(); }, std::chrono::minutes(1)));
        h.server.addFault(u"POST"_s, u"/reminders/delete"_s, CloudFault::answer(403, R"({"error":"forbidden"})"), -1);
        h.phone->completeRecurringAsPair(series, kDue.addDays(1));
        ASSERT_TRUE(h.clock.runUntil(
            [&] { return h.logged(SyncText::logCompletedCopyDeleteRefusedPrefix); }, std::chrono::minutes(1)));
        ASSERT_TRUE(h.clock.runUntil([&] { return !h.service->isCloudSyncRunnerActive(); }, std::chrono::minutes(1)));
        h.server.clearFaults();
        deleteAllHereWhileSyncsFail(h);
    }
    // The completion's requests in the order they go up: the new occurrence's upload and its
    // completion state, the completed occurrence's upload and its completion state. The one named
    // lands on the service and its answer is lost.
    for (const auto &[lost, path] : {std::pair {1, u"/reminders/complete"_s}, std::pair {2, u"/reminders/upsert"_s}}) {
        SCOPED_TRACE(lost);
        SyncE2eHarness h;
        const QString series = setUpSeries(h, u"Feed cat"_s);
        ASSERT_FALSE(series.isEmpty());
        if (lost == 2) {
            h.server.addFault(u"POST"_s, u"/reminders/upsert"_s, CloudFault::delayed(std::chrono::milliseconds(1)), 1);
        }
        h.server.addFault(u"POST"_s, path, CloudFault::appliedThenAnswer(500, R"({"error":"lost"})"), 1);
        h.completeLocalRecurring(h.localByTitle(u"Feed cat"_s)->id);
        ASSERT_TRUE(h.clock.runUntil([&] { return h.logged(SyncText::logPassFailedPrefix); }, std::chrono::minutes(1)));
        deleteAllHereWhileSyncsFail(h);
    }
    // Only the completed occurrence is deleted: the series' item, which the next occurrence takes
    // over, stays with the phone's edit of it. (One more reminder puts the completed occurrence's
    // own item first among its server ids.)
    {
        SCOPED_TRACE("only the completed occurrence");
        SyncE2eHarness h;
        h.localReminder({.title = u"Walk dog"_s});
        const QString series = setUpSeries(h, u"Feed cat"_s);
        ASSERT_FALSE(series.isEmpty());
        h.server.addFault(
            u"POST"_s, u"/reminders/complete"_s, CloudFault::appliedThenAnswer(500, R"({"error":"lost"})"), 1);
        h.completeLocalRecurring(h.localByTitle(u"Feed cat"_s)->id);
        ASSERT_TRUE(h.clock.runUntil([&] { return h.logged(SyncText::logPassFailedPrefix); }, std::chrono::minutes(1)));
        h.server.addFault(u"GET"_s, u"/sync"_s, CloudFault::answer(503, R"({"error":"down"})"), -1);
        h.phone->editReminder(series, [](QJsonObject &item) { item[u"notes"_s] = u"from phone"_s; });
        for (const Reminder &reminder : h.localReminders()) {
            if (reminder.completed) {
                h.deleteLocal(reminder.id);
            }
        }
        h.clock.advance(std::chrono::seconds(30));
        h.server.clearFaults();
        ASSERT_TRUE(h.settle());
        // (The next occurrence still goes up as an item of its own: the series shows open twice
        // on the phone, as the README says.)
        const auto phoneItem = h.phone->reminder(series);
        ASSERT_TRUE(phoneItem) << "the series' item was deleted";
        EXPECT_EQ(phoneItem->value(u"notes"_s).toString(), u"from phone"_s);
        EXPECT_EQ(seriesState(h, u"Feed cat"_s).completedServer, 0) << describe(h, u"Feed cat"_s).toStdString();
    }
}

// While this machine is closed, its user completes the occurrence and the phone completes the same
// one with a command. At the start the completion here splits the series as the command would: it
// moves on once, on both sides, whether the start's pass runs through or is killed part way.
TEST(SyncE2e, AnOccurrenceCompletedHereWhileClosedAndByThePhonesCommandMovesTheSeriesOnOnce)
{
    for (const int killAfter : {0, 2, 4, 6}) {
        SCOPED_TRACE(killAfter);
        SyncE2eHarness h;
        const QString series = setUpSeries(h, u"Feed cat"_s);
        ASSERT_FALSE(series.isEmpty());
        h.clock.advance(std::chrono::seconds(5));
        h.quit();
        h.completeLocal(h.localByTitle(u"Feed cat"_s)->id);
        h.phone->completeRecurringAsCommand(series);
        const qsizetype before = h.journalSize();
        h.launch();
        if (killAfter > 0) {
            ASSERT_TRUE(h.interruptPass([&] { return h.journalSize() >= before + killAfter; },
                SyncE2eHarness::Interruption::Kill, std::chrono::minutes(2)));
            h.clock.advance(std::chrono::seconds(5));
            h.launch();
        }
        ASSERT_TRUE(h.settle());
        expectSeries(h, u"Feed cat"_s, {1, 1, 1, 1, kDue.addDays(1)});
    }
}

} // namespace
} // namespace quorvin::test
