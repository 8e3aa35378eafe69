/*
 * Keeps, for each lately removed list, its deadlines and the UIDs its last read saw, and, per
 * to-do UID, one latest sighting of it in a removed list. removed() opens a list and its first
 * sightings; shown() and left() add or drop sightings from the database's news; judge() and take()
 * read and consume them. endListening(), run at the times nextEnd() gives, first ends a list's
 * news and later forgets it with its sightings.
 */
#include "platform/reminderstore/eds/EdsRemovalEvidence.h"

#include <algorithm>

namespace quorvin {

namespace {
QString uidOf(icalcomponent *todo)
{
    return QString::fromUtf8(icalcomponent_get_uid(todo));
}
} // namespace

void EdsRemovalEvidence::removed(
    const QString &listId, QSet<QString> seenThere, std::vector<Sight> movingIn, Steady::time_point now)
{
    // News is heard for one wait, sightings count for two: with the 10 s default, a list removed
    // at t=0 listens until t=10 and keeps sightings until t=20. A later sighting of a UID replaces
    // the earlier one.
    m_lists.insert(listId, Removed {now + m_newsWait, now + 2 * m_newsWait, true, std::move(seenThere)});
    for (auto &sight : movingIn) {
        m_shown[sight.uid] = Shown {listId, sight.heldIn, std::move(sight.todo)};
    }
}

void EdsRemovalEvidence::shown(
    const QString &listId, std::vector<ICalComponentPtr> todos, const std::function<QString(const QString &)> &heldIn)
{
    const auto list = m_lists.constFind(listId);
    // News of a list not removed, or whose news is over, is ignored.
    if (list == m_lists.cend() || !list->listening) {
        return;
    }
    for (auto &todo : todos) {
        // What the last read saw is known; news of it is older (the echo of an earlier write).
        if (const auto uid = uidOf(todo.get()); !list->seenThere.contains(uid)) {
            m_shown[uid] = Shown {listId, heldIn(uid), std::move(todo)};
        }
    }
}

void EdsRemovalEvidence::left(const QString &listId, const QStringList &uids)
{
    for (const auto &uid : uids) {
        // Gone from there before the list went: the removal did not take it.
        if (const auto shown = m_shown.find(uid); shown != m_shown.end() && shown->second.listId == listId) {
            m_shown.erase(shown);
        }
    }
}

EdsRemovalEvidence::Verdict EdsRemovalEvidence::judge(const QString &uid, const QString &from) const
{
    // A sighting counts only against the list this store held the to-do in then.
    if (const auto shown = m_shown.find(uid); shown != m_shown.end() && shown->second.heldIn == from) {
        return Verdict::TakenByRemoval;
    }
    // Without a sighting, any list still listening keeps the to-do Waiting.
    return listening() ? Verdict::Waiting : Verdict::Gone;
}

ICalComponentPtr EdsRemovalEvidence::take(const QString &uid)
{
    const auto shown = m_shown.find(uid);
    if (shown == m_shown.end()) {
        // No sighting kept: nothing to take.
        return nullptr;
    }
    auto todo = std::move(shown->second.todo);
    m_shown.erase(shown);
    return todo;
}

QStringList EdsRemovalEvidence::heldNowhere() const
{
    QStringList uids;
    for (const auto &[uid, shown] : m_shown) {
        if (shown.heldIn.isEmpty()) {
            uids << uid;
        }
    }
    return uids;
}

bool EdsRemovalEvidence::listening() const
{
    return std::any_of(m_lists.cbegin(), m_lists.cend(), [](const Removed &list) { return list.listening; });
}

std::optional<EdsRemovalEvidence::Steady::time_point> EdsRemovalEvidence::nextEnd() const
{
    std::optional<Steady::time_point> first;
    for (const auto &list : m_lists) {
        // A listening list next ends its news; one that no longer listens next forgets its
        // sightings.
        const auto end = list.listening ? list.newsUntil : list.shownUntil;
        if (!first || end < *first) {
            first = end;
        }
    }
    return first;
}

QStringList EdsRemovalEvidence::endListening(Steady::time_point now)
{
    QStringList ended;
    for (auto it = m_lists.begin(); it != m_lists.end();) {
        if (it->listening && it->newsUntil <= now) {
            it->listening = false;
            ended << it.key();
        }
        // A list whose news just ended stays while its sightings still count.
        if (it->shownUntil > now) {
            ++it;
            continue;
        }
        std::erase_if(m_shown, [&](const auto &shown) { return shown.second.listId == it.key(); });
        it = m_lists.erase(it);
    }
    return ended;
}

void EdsRemovalEvidence::clear()
{
    m_lists.clear();
    m_shown.clear();
}

} // namespace quorvin
