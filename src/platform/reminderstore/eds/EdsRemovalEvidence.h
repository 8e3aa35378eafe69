#pragma once

#include "platform/reminderstore/eds/ICalComponentPtr.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvin {

// What the task database showed of the lists this store removed lately, to tell what became of a
// to-do that goes from every list as one of them goes.
//
// Another app moves a to-do by making it in its new list and then removing it from the old one.
// One it moves into a list as this store removes that list goes with the list, though nobody
// deleted it: it is kept (in the list that keeps what a removed list must not take) only on
// evidence that it stood in the removed list: the list's last read found it there while this store
// held it in another list, or the database's news of that list named it there. The evidence names
// the list this store held the to-do in then (or none): it speaks only of the to-do leaving that
// list, so that a later move or deletion of it elsewhere stands. Another app's deletion or move
// elsewhere, made at the same moment, has no such evidence and stands.
//
// The database sends its news in batches, a while after the change, and the removed list's view
// still reports for a while (kNewsWait): a to-do that leaves a list meanwhile, held in no other and
// shown by nothing yet, waits for that news, and is judged as soon as the news names it, or once
// the list's news is over. What the list showed counts as long again, for the news of the list
// the to-do left, which may come later still. The waits bound how long evidence may take to come;
// they never stand in for it.
class EdsRemovalEvidence {
public:
    using Steady = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kNewsWait {10'000};
    void setNewsWait(std::chrono::milliseconds wait) { m_newsWait = wait; }

    // One to-do a removed list showed: its UID, the list this store held it in then (empty when
    // none), and the to-do as shown.
    struct Sight {
        QString uid;
        QString heldIn;
        ICalComponentPtr todo;
    };
    // `listId` was removed at `now`. Its last read saw `seenThere` (news repeating it tells nothing
    // new: this store's own went with the list) and `movingIn`, to-dos this store held in another
    // list.
    void removed(const QString &listId, QSet<QString> seenThere, std::vector<Sight> movingIn, Steady::time_point now);
    bool isRemoved(const QString &listId) const { return m_lists.contains(listId); }
    // The database's news of a removed list: these to-dos stood there (`heldIn` says where this
    // store holds each now), or left it before it went.
    void shown(const QString &listId, std::vector<ICalComponentPtr> todos,
        const std::function<QString(const QString &)> &heldIn);
    void left(const QString &listId, const QStringList &uids);

    // What became of a to-do that left list `from` (empty: one this store held nowhere) and is held
    // in no other.
    enum class Verdict {
        // It stood in a removed list: the removal took it, nobody deleted it.
        TakenByRemoval,
        // News of a removed list may still name it.
        Waiting,
        // Deleted, or moved where this store does not follow.
        Gone,
    };
    Verdict judge(const QString &uid, const QString &from) const;
    // The to-do as the removed list showed it last; taken, so that it is kept once, or forgotten
    // once the to-do is found where it is.
    ICalComponentPtr take(const QString &uid);
    // The to-dos a removed list's news named while this store held them nowhere: made there, or
    // moved there from where this store never read them, as the list went.
    QStringList heldNowhere() const;

    // Whether the news of any removed list may still come.
    bool listening() const;
    // When a wait ends next, for the owner to end it then: its list's view is let go of, and the
    // to-dos waiting for its news are judged.
    std::optional<Steady::time_point> nextEnd() const;
    // The removed lists whose news is over at `now`; what lists showed that no longer counts is
    // forgotten.
    QStringList endListening(Steady::time_point now);
    void clear();

private:
    struct Removed {
        Steady::time_point newsUntil;
        Steady::time_point shownUntil;
        bool listening = true;
        QSet<QString> seenThere;
    };
    struct Shown {
        QString listId;
        QString heldIn;
        ICalComponentPtr todo;
    };
    std::chrono::milliseconds m_newsWait = kNewsWait;
    QHash<QString, Removed> m_lists;
    std::unordered_map<QString, Shown> m_shown;
};

} // namespace quorvin
