#include "platform/reminderstore/eds/EdsRemovalEvidence.h"

#include <algorithm>

namespace quorvin {

namespace {
QString uidOf(icalcomponent *todo)
{
    return QString::fromUtf8(icalcomponent_get_uid(todo));
}
} // namespace

void EdsRemovalEvidence::removed(const QString &listId, QSet<QString> heldThere,
    std::vector<std::pair<QString, ICalComponentPtr>> movingIn, Steady::time_point now)
{
    m_lists.insert(listId, Removed {now + m_newsWait, now + 2 * m_newsWait, true, std::move(heldThere)});
    for (auto &[uid, todo] : movingIn) {
        m_shown[uid] = Shown {listId, std::move(todo)};
    }
}

void EdsRemovalEvidence::shown(const QString &listId, std::vector<ICalComponentPtr> todos)
{
    const auto list = m_lists.constFind(listId);
    if (list == m_lists.cend() || !list->listening) {
        return;
    }
    for (auto &todo : todos) {
        // Its own went with it; only news of them (the echo of an earlier write) names them now.
        if (const auto uid = uidOf(todo.get()); !list->heldThere.contains(uid)) {
            m_shown[uid] = Shown {listId, std::move(todo)};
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

EdsRemovalEvidence::Verdict EdsRemovalEvidence::judge(const QString &uid) const
{
    if (m_shown.count(uid) != 0) {
        return Verdict::TakenByRemoval;
    }
    return listening() ? Verdict::Waiting : Verdict::Gone;
}

ICalComponentPtr EdsRemovalEvidence::take(const QString &uid)
{
    const auto shown = m_shown.find(uid);
    if (shown == m_shown.end()) {
        return nullptr;
    }
    auto todo = std::move(shown->second.todo);
    m_shown.erase(shown);
    return todo;
}

std::vector<std::pair<QString, ICalComponentPtr>> EdsRemovalEvidence::takeUnheld(
    const std::function<bool(const QString &)> &held)
{
    std::vector<std::pair<QString, ICalComponentPtr>> unheld;
    for (auto it = m_shown.begin(); it != m_shown.end();) {
        if (held(it->first)) {
            ++it;
            continue;
        }
        unheld.emplace_back(it->first, std::move(it->second.todo));
        it = m_shown.erase(it);
    }
    return unheld;
}

bool EdsRemovalEvidence::listening() const
{
    return std::any_of(m_lists.cbegin(), m_lists.cend(), [](const Removed &list) { return list.listening; });
}

std::optional<EdsRemovalEvidence::Steady::time_point> EdsRemovalEvidence::nextEnd() const
{
    std::optional<Steady::time_point> first;
    for (const auto &list : m_lists) {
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
