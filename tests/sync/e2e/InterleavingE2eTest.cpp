#include "Convergence.h"
#include "SyncE2eHarness.h"
#include "activity/DiagnosticLog.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace quorvin::test {
namespace {

// One change a user makes, on this machine or on the phone, while a pass runs.
enum class Change {
    LocalCreate,
    LocalEditOfTheUpload,
    LocalDeleteOfTheUpload,
    LocalDeleteOfThePulled,
    LocalMove,
    PhoneEdit,
    PhoneDelete,
    PhoneComplete,
    LocalListRename,
    PhoneListDelete,
    MoveIntoAListThePhoneDeletes,
    PhoneDeleteOfItsNewReminder,
    // The phone completes the occurrence of the daily series "R" that this machine completes too.
    PhoneCompletesTheSameOccurrenceAsPair,
    PhoneCompletesTheSameOccurrenceAsCommand,
    // One side alone completes the current occurrence of "R".
    LocalCompletesTheSeries,
    PhoneCompletesTheSeriesAsPair,
    PhoneCompletesTheSeriesAsCommand,
    // The phone completed "R" (a command) before the pass, and deletes the series now.
    PhoneDeletesTheSeriesItCompleted,
};

// The pass the change meets: one started by changes on both sides while the app runs, or the first
// pass after a launch, with changes made on both sides while the app was closed; or that first pass
// failing and the change meeting the pass that tries again, after a server error or after an
// upload the server stored whose answer never came.
enum class Pass { Running, Restart, RestartAfterAnError, RestartAfterADroppedAnswer };

// The app goes on, or is killed right where the change is made and started again from what is on
// the disk.
enum class Ending { Runs, Killed };

struct Case {
    Change change;
    Pass pass;
    Ending ending;
};

std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    static const char *const changes[] = {"LocalCreate", "LocalEditOfTheUpload", "LocalDeleteOfTheUpload",
        "LocalDeleteOfThePulled", "LocalMove", "PhoneEdit", "PhoneDelete", "PhoneComplete", "LocalListRename",
        "PhoneListDelete", "MoveIntoAListThePhoneDeletes", "PhoneDeleteOfItsNewReminder",
        "PhoneCompletesTheSameOccurrenceAsPair", "PhoneCompletesTheSameOccurrenceAsCommand", "LocalCompletesTheSeries",
        "PhoneCompletesTheSeriesAsPair", "PhoneCompletesTheSeriesAsCommand", "PhoneDeletesTheSeriesItCompleted"};
    static const char *const passes[] = {"Running", "Restart", "RestartAfterAnError", "RestartAfterADroppedAnswer"};
    return std::string(changes[int(info.param.change)]) + passes[int(info.param.pass)]
        + (info.param.ending == Ending::Killed ? "Killed" : "");
}

// Both sides in sync: "A" and "B" in the default list, "C" in "Work" made here, "P" made on the
// phone, and for the changes that need it the daily series "R"; then "A" edited here (and the
// current occurrence of "R" completed), "P" edited and "N" made on the phone, which the pass under
// test carries.
struct World {
    SyncE2eHarness h;
    QString work;
    QString a;
    QString b;
    QString c;
    QString r;
    QDateTime due = SyncE2eHarness::at(u"2026-01-06T01:00:00.000Z"_s);

    // This machine completes the occurrence before the pass, and the phone completes it too.
    static bool completesSeries(Change change)
    {
        return change == Change::PhoneCompletesTheSameOccurrenceAsPair
            || change == Change::PhoneCompletesTheSameOccurrenceAsCommand;
    }
    static bool needsSeries(Change change)
    {
        return completesSeries(change) || change == Change::LocalCompletesTheSeries
            || change == Change::PhoneCompletesTheSeriesAsPair || change == Change::PhoneCompletesTheSeriesAsCommand
            || change == Change::PhoneDeletesTheSeriesItCompleted;
    }

    World(Pass pass, Change change)
    {
        work = h.localList(u"Work"_s);
        a = h.localReminder({.title = u"A"_s});
        b = h.localReminder({.title = u"B"_s});
        c = h.localReminder({.title = u"C"_s, .listId = work});
        if (needsSeries(change)) {
            r = h.localReminder({.title = u"R"_s, .due = due, .daily = true});
        }
        h.phone->createReminder(Phone::Reminder {.title = u"P"_s});
        h.launch();
        EXPECT_TRUE(h.settle());
        EXPECT_TRUE(converged(h));
        if (pass != Pass::Running) {
            h.quit();
            h.clock.advance(1min);
        }
        h.editLocal(a, [](Reminder &reminder) { reminder.title = u"A v2"_s; });
        if (completesSeries(change)) {
            h.completeLocalRecurring(r);
        }
        if (change == Change::PhoneDeletesTheSeriesItCompleted) {
            h.phone->completeRecurringAsCommand(h.phone->findByTitle(u"R"_s));
        }
        h.phone->setTitle(h.phone->findByTitle(u"P"_s), u"P v2"_s);
        h.phone->createReminder(Phone::Reminder {.title = u"N"_s});
        if (pass == Pass::RestartAfterAnError) {
            h.server.addFault(u"GET"_s, u"/sync"_s, CloudFault::answer(500));
        } else if (pass == Pass::RestartAfterADroppedAnswer) {
            CloudFault dropped = CloudFault::dropped();
            dropped.applyFirst = true;
            h.server.addFault(u"POST"_s, u"/reminders/upsert"_s, dropped);
        }
    }

    // Lets the pass run, with `onAwait` called as each of its awaits answers, until both sides have
    // nothing left to exchange. When `killed` turns true, the app is killed there and started again.
    bool run(const std::function<void()> &onAwait, const bool *killed = nullptr)
    {
        h.afterEachPassAwait = onAwait;
        if (h.service) {
            h.service->setAfterEachPassAwait(onAwait);
        } else {
            h.launch();
        }
        if (killed && h.interruptPass([killed] { return *killed; }, SyncE2eHarness::Interruption::Kill, 10min)) {
            h.afterEachPassAwait = {};
            h.launch();
        }
        const bool settled = h.settle(10min);
        h.service->setAfterEachPassAwait({});
        return settled;
    }

    std::optional<Reminder> local(const QString &title) const { return h.localByTitle(title); }

    void make(Change change)
    {
        if (h.service) {
            h.service->diagnosticLog().appendLog(QStringLiteral("TEST change made"));
        }
        switch (change) {
        case Change::LocalCreate:
            h.localReminder({.title = u"X"_s});
            break;
        case Change::LocalEditOfTheUpload:
            if (h.store.reminder(a)) {
                h.editLocal(a, [](Reminder &reminder) { reminder.title = u"A v3"_s; });
            }
            break;
        case Change::LocalDeleteOfTheUpload:
            h.deleteLocal(a);
            break;
        case Change::LocalDeleteOfThePulled:
            for (const auto *title : {"P", "P v2"}) {
                if (const auto pulled = local(QString::fromUtf8(title))) {
                    h.deleteLocal(pulled->id);
                }
            }
            break;
        case Change::LocalMove:
            h.editLocal(b, [this](Reminder &reminder) { reminder.listId = work; });
            break;
        case Change::PhoneEdit:
            h.phone->setTitle(h.phone->findByTitle(u"C"_s), u"C phone"_s);
            break;
        case Change::PhoneDelete:
            h.phone->deleteReminder(h.phone->findByTitle(u"B"_s));
            break;
        case Change::LocalCompletesTheSeries:
            if (const auto series = openSeriesHere()) {
                h.completeLocalRecurring(series->id);
            }
            break;
        case Change::PhoneDeletesTheSeriesItCompleted:
            // As for its new reminder: the echo of the series the completion moved on may cross the
            // deletion.
            h.model.setUpsertOfDeleted(SyncModel::UpsertOfDeleted::CreateNew);
            for (const QJsonObject &item : h.phone->reminders()) {
                if (item.value("title"_L1).toString() == u"R"_s) {
                    h.phone->deleteReminder(item.value("local_id"_L1).toString());
                }
            }
            break;
        case Change::PhoneCompletesTheSameOccurrenceAsPair:
        case Change::PhoneCompletesTheSameOccurrenceAsCommand:
        case Change::PhoneCompletesTheSeriesAsPair:
        case Change::PhoneCompletesTheSeriesAsCommand:
            // The occurrence as the phone last saw it, before this machine's completion reached it.
            for (const QJsonObject &item : h.phone->reminders()) {
                if (item.value("title"_L1).toString() == u"R"_s && !item.value("is_completed"_L1).toBool()
                    && item.value("due_date"_L1).toString() == Phone::dateText(due)) {
                    const QString id = item.value("local_id"_L1).toString();
                    if (change == Change::PhoneCompletesTheSameOccurrenceAsPair
                        || change == Change::PhoneCompletesTheSeriesAsPair) {
                        h.phone->completeRecurringAsPair(id, due.addDays(1));
                    } else {
                        h.phone->completeRecurringAsCommand(id);
                    }
                }
            }
            break;
        case Change::PhoneDeleteOfItsNewReminder:
            // Between the pull and the upload of the reminder's echo a service that takes the
            // upload as an edit (the edit wins) brings it back under its own id; one that answers
            // with a new reminder shows the crossing, which the upload then takes back.
            h.model.setUpsertOfDeleted(SyncModel::UpsertOfDeleted::CreateNew);
            h.phone->deleteReminder(h.phone->findByTitle(u"N"_s));
            break;
        case Change::PhoneComplete:
            h.phone->setCompleted(h.phone->findByTitle(u"C"_s), true);
            break;
        case Change::LocalListRename:
            h.renameLocalList(work, u"Work 2"_s);
            break;
        case Change::PhoneListDelete:
        case Change::MoveIntoAListThePhoneDeletes:
            if (change == Change::MoveIntoAListThePhoneDeletes) {
                h.editLocal(b, [this](Reminder &reminder) { reminder.listId = work; });
            }
            h.phone->deleteList(h.phone->findListByName(u"Work"_s));
            break;
        }
    }

    std::optional<Reminder> openSeriesHere() const
    {
        for (const Reminder &reminder : h.store.reminders()) {
            if (reminder.title == u"R"_s && !reminder.completed && !reminder.recurrenceRules.empty()) {
                return reminder;
            }
        }
        return std::nullopt;
    }

    // The titles each side holds, sorted; the same on both sides once converged.
    QStringList localTitles() const
    {
        QStringList titles;
        for (const Reminder &reminder : h.store.reminders()) {
            titles << reminder.title;
        }
        std::sort(titles.begin(), titles.end());
        return titles;
    }
    QStringList serverTitles() const
    {
        QStringList titles;
        for (const QJsonObject &item : h.model.liveItems(h.userId)) {
            titles << item.value("title"_L1).toString();
        }
        std::sort(titles.begin(), titles.end());
        return titles;
    }

    // What the change must leave on both sides.
    ::testing::AssertionResult kept(Change change) const
    {
        QStringList wanted {u"A v2"_s, u"B"_s, u"C"_s, u"N"_s, u"P v2"_s};
        if (needsSeries(change) && change != Change::PhoneDeletesTheSeriesItCompleted) {
            // The series goes on, and its completed occurrence is there once.
            wanted << u"R"_s << u"R"_s;
        }
        const auto replace = [&wanted](const QString &from, const QString &to) {
            wanted.removeOne(from);
            if (!to.isEmpty()) {
                wanted << to;
            }
        };
        switch (change) {
        case Change::LocalCreate:
            wanted << u"X"_s;
            break;
        case Change::LocalEditOfTheUpload:
            replace(u"A v2"_s, u"A v3"_s);
            break;
        case Change::LocalDeleteOfTheUpload:
            replace(u"A v2"_s, {});
            break;
        case Change::LocalDeleteOfThePulled:
            replace(u"P v2"_s, {});
            break;
        case Change::PhoneEdit:
            replace(u"C"_s, u"C phone"_s);
            break;
        case Change::PhoneDelete:
            replace(u"B"_s, {});
            break;
        case Change::PhoneDeleteOfItsNewReminder:
            replace(u"N"_s, {});
            break;
        case Change::PhoneListDelete:
            replace(u"C"_s, {});
            break;
        case Change::MoveIntoAListThePhoneDeletes:
            replace(u"C"_s, {});
            break;
        case Change::LocalMove:
        case Change::PhoneComplete:
        case Change::LocalListRename:
        case Change::PhoneCompletesTheSameOccurrenceAsPair:
        case Change::PhoneCompletesTheSameOccurrenceAsCommand:
        case Change::LocalCompletesTheSeries:
        case Change::PhoneCompletesTheSeriesAsPair:
        case Change::PhoneCompletesTheSeriesAsCommand:
        case Change::PhoneDeletesTheSeriesItCompleted:
            break;
        }
        std::sort(wanted.begin(), wanted.end());
        if (localTitles() != wanted || serverTitles() != wanted) {
            return ::testing::AssertionFailure() << "wanted [" << wanted.join(u", "_s).toStdString() << "], here ["
                                                 << localTitles().join(u", "_s).toStdString() << "], on the service ["
                                                 << serverTitles().join(u", "_s).toStdString() << "]";
        }
        const auto listOf = [this](const QString &title) {
            const auto reminder = local(title);
            return reminder ? h.store.list(reminder->listId).value_or(ReminderList {}).title : QString();
        };
        switch (change) {
        case Change::LocalMove:
            if (listOf(u"B"_s) != u"Work"_s) {
                return ::testing::AssertionFailure() << "B is in '" << listOf(u"B"_s).toStdString() << "'";
            }
            break;
        case Change::PhoneComplete:
            if (!local(u"C"_s) || !local(u"C"_s)->completed) {
                return ::testing::AssertionFailure() << "C is not completed here";
            }
            break;
        case Change::LocalListRename:
            if (listOf(u"C"_s) != u"Work 2"_s) {
                return ::testing::AssertionFailure() << "C is in '" << listOf(u"C"_s).toStdString() << "'";
            }
            break;
        case Change::MoveIntoAListThePhoneDeletes:
            if (listOf(u"B"_s).isEmpty() || listOf(u"B"_s) == u"Work"_s) {
                return ::testing::AssertionFailure() << "B is in '" << listOf(u"B"_s).toStdString() << "'";
            }
            break;
        default:
            break;
        }
        if (needsSeries(change) && change != Change::PhoneDeletesTheSeriesItCompleted) {
            // One series goes on, one occurrence after the one completed, and a completed copy
            // stands for that occurrence.
            const auto series = openSeriesHere();
            const auto reminders = h.store.reminders();
            const auto copies = std::count_if(reminders.begin(), reminders.end(),
                [](const Reminder &reminder) { return reminder.title == u"R"_s && reminder.completed; });
            if (!series || copies != 1 || !series->dueDateComponents
                || SyncE2eHarness::componentsOf(due.addDays(1)).day != series->dueDateComponents->day) {
                return ::testing::AssertionFailure() << "R: " << (series ? "one open series" : "no open series") << ", "
                                                     << copies << " completed copies";
            }
        }
        return ::testing::AssertionSuccess();
    }
};

class Interleaving : public ::testing::TestWithParam<Case> { };

// Whichever step of a pass a change lands at, it is kept: the pass neither loses it, undoes it nor
// doubles anything, and both sides end up the same. Each run makes the change at one await of the
// pass (counted from the pass's start), from before the first await (await 0: the change comes
// with those the pass carries) to one past the last.
TEST_P(Interleaving, AChangeAtAnyAwaitOfAPassIsKept)
{
    const auto [change, pass, ending] = GetParam();
    int awaits = 0;
    {
        World dry(pass, change);
        ASSERT_TRUE(dry.run([&awaits] { ++awaits; }));
        ASSERT_TRUE(converged(dry.h));
    }
    ASSERT_GT(awaits, 5);
    for (int at = 0; at <= awaits + 1; ++at) {
        SCOPED_TRACE(::testing::Message() << "change at await " << at << " of " << awaits);
        World world(pass, change);
        int seen = 0;
        bool made = at == 0;
        if (made) {
            world.make(change);
        }
        bool killed = made && ending == Ending::Killed;
        const bool settled = world.run(
            [&] {
                if (++seen == at && !made) {
                    made = true;
                    world.make(change);
                    killed = ending == Ending::Killed;
                }
            },
            ending == Ending::Killed ? &killed : nullptr);
        if (!made) {
            world.make(change);
            ASSERT_TRUE(world.h.settle());
        } else {
            ASSERT_TRUE(settled) << world.h.unrest().toStdString();
        }
        EXPECT_TRUE(converged(world.h));
        EXPECT_TRUE(world.kept(change));
        if (HasFailure()) {
            if (qEnvironmentVariableIsSet("QUORVIN_TRACE")) {
                const auto &logs = world.h.service->diagnosticLog().logs();
                for (auto line = logs.crbegin(); line != logs.crend(); ++line) {
                    std::cerr << line->text.toStdString() << "\n";
                }
                std::cerr << world.h.traceOf(qEnvironmentVariable("QUORVIN_TRACE")).toStdString() << "\n";
            }
            break;
        }
    }
}

const Change kChanges[] = {Change::LocalCreate, Change::LocalEditOfTheUpload, Change::LocalDeleteOfTheUpload,
    Change::LocalDeleteOfThePulled, Change::LocalMove, Change::PhoneEdit, Change::PhoneDelete, Change::PhoneComplete,
    Change::LocalListRename, Change::PhoneListDelete, Change::MoveIntoAListThePhoneDeletes,
    Change::PhoneDeleteOfItsNewReminder, Change::PhoneCompletesTheSameOccurrenceAsPair,
    Change::PhoneCompletesTheSameOccurrenceAsCommand, Change::LocalCompletesTheSeries,
    Change::PhoneCompletesTheSeriesAsPair, Change::PhoneCompletesTheSeriesAsCommand,
    Change::PhoneDeletesTheSeriesItCompleted};

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (const Ending ending : {Ending::Runs, Ending::Killed}) {
        for (const Pass pass :
            {Pass::Running, Pass::Restart, Pass::RestartAfterAnError, Pass::RestartAfterADroppedAnswer}) {
            for (const Change change : kChanges) {
                cases.push_back({change, pass, ending});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(SyncE2e, Interleaving, ::testing::ValuesIn(allCases()), caseName);

} // namespace
} // namespace quorvin::test
