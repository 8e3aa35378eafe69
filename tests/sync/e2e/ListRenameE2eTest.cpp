#include "Convergence.h"
#include "SyncE2eHarness.h"
#include "reminders/ReminderMonitor.h"
#include "sync/Strings.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace quorvin::test {
namespace {

// The requests that change something on the service, from `from` on, as "METHOD /path".
QStringList mutationsFrom(const SyncE2eHarness &h, qsizetype from)
{
    QStringList lines = h.syncRequestLines(from);
    lines.removeIf([](const QString &line) { return !line.startsWith(u"POST "_s); });
    return lines;
}

// What the upserts from `from` on sent as titles, sorted.
QStringList uploadedTitles(const SyncE2eHarness &h, qsizetype from)
{
    QStringList titles;
    const auto journal = h.server.journal();
    for (qsizetype i = from; i < journal.size(); ++i) {
        if (journal[i].request.path() == u"/reminders/upsert"_s) {
            titles << journal[i].request.jsonBody().value("title"_L1).toString();
        }
    }
    titles.sort();
    return titles;
}

// A list renamed is the list's change alone: whoever renamed it, none of its reminders goes up for
// it, whatever the list holds. So a phone's deletion in the list made while the rename comes in or
// goes up stands (even on a service that takes an upload to a deleted reminder as its edit), and a
// phone's edit there comes here.
TEST(SyncE2e, AListRenamedOnEitherSideIsOneChangeOfTheList)
{
    SyncE2eHarness h;
    h.model.setUpsertOfDeleted(SyncModel::UpsertOfDeleted::Revive);
    const QString work = h.localList(u"Work"_s);
    for (int i = 0; i < 12; ++i) {
        h.localReminder({.title = u"Task %1"_s.arg(i), .listId = work});
    }
    const QString elsewhere = h.localReminder({.title = u"Elsewhere"_s});
    h.launch();
    ASSERT_TRUE(h.settle());
    const QString workOnServer = h.phone->findListByName(u"Work"_s);
    ASSERT_FALSE(workOnServer.isEmpty());

    // The phone renames the list. Right after the pass that takes the new name here has pulled
    // again, the phone deletes one of the list's reminders and edits another.
    qsizetype from = h.journalSize();
    bool phoneActed = false;
    std::optional<qsizetype> pullsBeforeRenameHere;
    h.service->setAfterEachPassAwait([&] {
        const qsizetype pulls = h.server.journalFor(u"/sync"_s).size();
        if (!pullsBeforeRenameHere && h.store.list(work)->title == u"Office"_s) {
            pullsBeforeRenameHere = pulls;
        }
        if (!phoneActed && pullsBeforeRenameHere && pulls > *pullsBeforeRenameHere) {
            phoneActed = true;
            h.phone->deleteReminder(h.phone->findByTitle(u"Task 3"_s));
            h.phone->setTitle(h.phone->findByTitle(u"Task 4"_s), u"Task 4, edited on the phone"_s);
        }
    });
    h.phone->renameList(workOnServer, u"Office"_s);
    ASSERT_TRUE(h.settle()) << h.unrest().toStdString();
    h.service->setAfterEachPassAwait({});
    ASSERT_TRUE(phoneActed);
    EXPECT_EQ(mutationsFrom(h, from), QStringList {});
    EXPECT_FALSE(h.localByTitle(u"Task 3"_s));
    EXPECT_TRUE(h.phone->findByTitle(u"Task 3"_s).isEmpty());
    EXPECT_TRUE(h.localByTitle(u"Task 4, edited on the phone"_s));
    EXPECT_TRUE(converged(h));

    // Renamed here, with one of its reminders edited here and another moved into it: the list's
    // update and those two go up, nothing else. The phone deletes one of the list's reminders as
    // the rename reaches the service.
    from = h.journalSize();
    phoneActed = false;
    const qsizetype updatesBefore = h.server.journalFor(u"/lists/update"_s).size();
    h.service->setAfterEachPassAwait([&] {
        if (!phoneActed && h.server.journalFor(u"/lists/update"_s).size() > updatesBefore) {
            phoneActed = true;
            h.phone->deleteReminder(h.phone->findByTitle(u"Task 5"_s));
        }
    });
    h.renameLocalList(work, u"Office 2"_s);
    h.editLocal(h.localByTitle(u"Task 6"_s)->id, [](Reminder &reminder) { reminder.title = u"Task 6, edited here"_s; });
    h.editLocal(elsewhere, [&](Reminder &reminder) { reminder.listId = work; });
    ASSERT_TRUE(h.settle()) << h.unrest().toStdString();
    h.service->setAfterEachPassAwait({});
    ASSERT_TRUE(phoneActed);
    EXPECT_EQ(mutationsFrom(h, from).count(u"POST /lists/update"_s), 1);
    EXPECT_EQ(mutationsFrom(h, from).count(u"POST /reminders/upsert"_s), 2);
    EXPECT_EQ(uploadedTitles(h, from), (QStringList {u"Elsewhere"_s, u"Task 6, edited here"_s}))
        << h.syncRequestLines(from).join(u'\n').toStdString();
    EXPECT_FALSE(h.localByTitle(u"Task 5"_s));
    EXPECT_TRUE(h.phone->findByTitle(u"Task 5"_s).isEmpty());
    EXPECT_EQ(h.phone->reminder(h.phone->findByTitle(u"Elsewhere"_s))->value("list_id"_L1).toString(), workOnServer);
    EXPECT_TRUE(converged(h));

    // The phone renames it while this machine has a change not uploaded yet (made as the pull
    // came in), so the pass keeps its push for a follow-up; the phone renames it again before
    // that. The rename the pull wrote never goes back: the phone's later name stands.
    from = h.journalSize();
    const qsizetype pullsBefore = h.server.journalFor(u"/sync"_s).size();
    bool editedHere = false;
    phoneActed = false;
    h.service->setAfterEachPassAwait([&] {
        if (!editedHere && h.server.journalFor(u"/sync"_s).size() > pullsBefore) {
            editedHere = true;
            h.editLocal(h.localByTitle(u"Task 7"_s)->id, [](Reminder &reminder) { reminder.notes = u"noted here"_s; });
        }
        if (!phoneActed && h.store.list(work)->title == u"Office 3"_s) {
            phoneActed = true;
            h.phone->renameList(workOnServer, u"Office 4"_s);
        }
    });
    h.phone->renameList(workOnServer, u"Office 3"_s);
    ASSERT_TRUE(h.settle()) << h.unrest().toStdString();
    h.service->setAfterEachPassAwait({});
    ASSERT_TRUE(editedHere && phoneActed);
    EXPECT_EQ(mutationsFrom(h, from).count(u"POST /lists/update"_s), 0)
        << h.syncRequestLines(from).join(u'\n').toStdString();
    EXPECT_EQ(h.store.list(work)->title, u"Office 4"_s);
    EXPECT_EQ(h.phone->findListByName(u"Office 4"_s), workOnServer);
    EXPECT_EQ(h.serverItemsTitled(u"Task 7"_s).value(0).value("notes"_L1).toString(), u"noted here"_s);
    EXPECT_TRUE(converged(h));
}

// A repeating reminder of a list renamed on either side still completes from the phone, as a
// command or as a pair, on a service that sends every reminder with its list's current name and on
// one that keeps the name each was written with (the rename sends none of them again): renamed here
// while running or while closed, on the phone before the completion or in the same pull, and on
// both sides at once (the rename here stands).
TEST(SyncE2e, ARepeatingReminderOfARenamedListStillCompletesFromThePhone)
{
    enum class Renamed { Here, HereWhileClosed, OnThePhone, OnThePhoneInTheSamePull, OnBothSides };
    const QDateTime due = SyncE2eHarness::at(u"2026-01-05T02:00:00.000Z"_s);
    for (const bool currentNames : {true, false}) {
        for (const Renamed renamed : {Renamed::Here, Renamed::HereWhileClosed, Renamed::OnThePhone,
                 Renamed::OnThePhoneInTheSamePull, Renamed::OnBothSides}) {
            for (const bool asCommand : {true, false}) {
                SCOPED_TRACE(currentNames ? "service names reminders by their lists" : "service keeps stored names");
                SCOPED_TRACE(::testing::Message() << "renamed " << int(renamed));
                SCOPED_TRACE(asCommand ? "completed as a command" : "completed as a pair");
                SyncE2eHarness h;
                h.model.setNamesRemindersByTheirLists(currentNames);
                const QString work = h.localList(u"Work"_s);
                h.localReminder({.title = u"Water plants"_s, .listId = work, .due = due, .daily = true});
                h.launch();
                ASSERT_TRUE(h.settle());
                const QString series = h.phone->findByTitle(u"Water plants"_s);
                const QString workOnServer = h.phone->findListByName(u"Work"_s);
                h.clock.advance(5s);
                switch (renamed) {
                case Renamed::Here:
                    h.renameLocalList(work, u"Office"_s);
                    ASSERT_TRUE(h.settle());
                    break;
                case Renamed::HereWhileClosed:
                    h.quit();
                    h.renameLocalList(work, u"Office"_s);
                    break;
                case Renamed::OnThePhone:
                    h.phone->renameList(workOnServer, u"Office"_s);
                    ASSERT_TRUE(h.settle());
                    break;
                case Renamed::OnThePhoneInTheSamePull:
                    h.phone->renameList(workOnServer, u"Office"_s);
                    break;
                case Renamed::OnBothSides:
                    h.renameLocalList(work, u"Office"_s);
                    h.phone->renameList(workOnServer, u"Studio"_s);
                    break;
                }
                if (asCommand) {
                    h.phone->completeRecurringAsCommand(series);
                } else {
                    h.phone->completeRecurringAsPair(series, due.addDays(1));
                }
                if (renamed == Renamed::HereWhileClosed) {
                    h.launch();
                }
                ASSERT_TRUE(h.settle());

                QList<QDateTime> open;
                int completed = 0;
                for (const Reminder &reminder : h.localReminders()) {
                    if (reminder.title == u"Water plants"_s && reminder.listId == work) {
                        completed += reminder.completed ? 1 : 0;
                        if (!reminder.completed) {
                            open.append(SyncE2eHarness::at(
                                h.service->reminderMonitor()->mapReminder(reminder.id)->due_date.value_or(QString())));
                        }
                    }
                }
                EXPECT_EQ(open, QList<QDateTime> {due.addDays(1)}) << h.traceOf(u"Water plants"_s).toStdString();
                EXPECT_EQ(completed, 1);
                EXPECT_EQ(h.store.list(work)->title, u"Office"_s);
                EXPECT_TRUE(converged(h));
            }
        }
    }
}

// What went up of this machine's since a pull named a list is this machine's: a rename here sent by
// a push that failed later, then undone to the name the pull wrote, goes up too, and the phone's
// copy of the list ends with the user's last name.
TEST(SyncE2e, ARenameHereSentByAPushThatFailedLaterStaysThisMachines)
{
    SyncE2eHarness h;
    const QString work = h.localList(u"Work"_s);
    const QString task = h.localReminder({.title = u"Task"_s, .listId = work});
    h.launch();
    ASSERT_TRUE(h.settle());
    const QString workOnServer = h.phone->findListByName(u"Work"_s);
    h.phone->renameList(workOnServer, u"Office"_s);
    ASSERT_TRUE(h.settle());
    ASSERT_EQ(h.store.list(work)->title, u"Office"_s);

    h.server.addFault(u"POST"_s, u"/reminders/upsert"_s, CloudFault::answer(503));
    const qsizetype updates = h.server.journalFor(u"/lists/update"_s).size();
    h.renameLocalList(work, u"Studio"_s);
    h.editLocal(task, [](Reminder &reminder) { reminder.notes = u"edited here"_s; });
    ASSERT_TRUE(h.clock.runUntil([&] { return h.logged(SyncText::logPassFailedPrefix); }, 1min));
    ASSERT_GT(h.server.journalFor(u"/lists/update"_s).size(), updates);
    h.renameLocalList(work, u"Office"_s);
    ASSERT_TRUE(h.settle()) << h.unrest().toStdString();
    EXPECT_EQ(h.store.list(work)->title, u"Office"_s);
    EXPECT_EQ(h.phone->findListByName(u"Office"_s), workOnServer);
    EXPECT_TRUE(converged(h));
}

// A new reminder's upload whose answer was lost is found on the service by the next pass's pull; a
// rename of its list since changed nothing of it, so the push leaves the service's copy alone, and
// a phone's edit made after that pull comes here.
TEST(SyncE2e, AnUploadInDoubtWhoseListWasRenamedSendsNothingAgain)
{
    SyncE2eHarness h;
    const QString work = h.localList(u"Work"_s);
    h.localReminder({.title = u"Existing"_s, .listId = work});
    h.launch();
    ASSERT_TRUE(h.settle());
    h.server.addFault(u"POST"_s, u"/reminders/upsert"_s, CloudFault::appliedThenAnswer(500));
    h.localReminder({.title = u"Answer lost"_s, .listId = work});
    ASSERT_TRUE(h.clock.runUntil([&] { return h.logged(SyncText::logPassFailedPrefix); }, 1min));
    const QString onServer = h.phone->findByTitle(u"Answer lost"_s);
    ASSERT_FALSE(onServer.isEmpty());
    h.renameLocalList(work, u"Office"_s);
    const qsizetype pulls = h.server.journalFor(u"/sync"_s).size();
    bool phoneEdited = false;
    h.service->setAfterEachPassAwait([&] {
        if (!phoneEdited && h.logged(SyncText::logUnansweredUploadFoundPrefix)
            && h.server.journalFor(u"/sync"_s).size() > pulls) {
            phoneEdited = true;
            h.phone->setTitle(onServer, u"Answer lost, edited on the phone"_s);
        }
    });
    ASSERT_TRUE(h.settle()) << h.unrest().toStdString();
    h.service->setAfterEachPassAwait({});
    ASSERT_TRUE(phoneEdited);
    EXPECT_TRUE(h.localByTitle(u"Answer lost, edited on the phone"_s)) << h.traceOf(u"Answer lost"_s).toStdString();
    EXPECT_EQ(h.phone->findListByName(u"Office"_s), h.phone->reminder(onServer)->value("list_id"_L1).toString());
    EXPECT_TRUE(converged(h));
}

} // namespace
} // namespace quorvin::test
