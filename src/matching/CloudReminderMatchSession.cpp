/*
 * Keeps the session's match index in step with local reminder payloads. Each payload becomes a
 * normalised record: queryRecord fills the fields the bucket keys read, and record adds the local
 * id, list id, external ids and a creation timestamp. The index stores each record beside its
 * payload. Candidate lookups build a query record, ask the index, and map the entries it returns
 * back to payloads. refreshMatchSession re-reads ids after writes and re-indexes only the payloads
 * that changed.
 */
#include "matching/CloudReminderMatchSession.h"

#include "matching/MatchText.h"
#include "matching/PayloadEquality.h"
#include "matching/ReminderLookup.h"
#include "model/DateFormatters.h"

#include <limits>

namespace quorvin {

namespace {

// The bucket keys read only these fields, so a query needs neither ids nor a timestamp.
ReminderMatchRecord queryRecord(const ReminderPayload &p)
{
    ReminderMatchRecord r;
    r.title = MatchText::normalized(p.title);
    r.notes = MatchText::normalized(p.notes);
    // Dates go through MatchText::raw rather than normalized, so they are compared as their own
    // text and are not folded like the free-text fields.
    r.dueDate = MatchText::raw(p.due_date);
    r.hasDueTime = p.has_due_time;
    r.url = MatchText::normalized(p.url);
    r.repeatType = MatchText::normalized(p.repeat_type);
    r.repeatSummary = MatchText::normalized(p.repeat_summary);
    r.priority = p.priority;
    r.isCompleted = p.is_completed;
    r.completionDate = MatchText::raw(p.completion_date);
    return r;
}

double creationSortTimestamp(const ReminderPayload &p)
{
    // Tries created_at, then updated_at, then last_modified, and the first present field that
    // parses as ISO 8601 wins. A payload with no created_at but a parsable updated_at is timed by
    // updated_at.
    for (const auto *text : {&p.created_at, &p.updated_at, &p.last_modified}) {
        if (!*text) {
            continue;
        }
        if (const auto instant = DateFormatters::parseISO8601(**text)) {
            return MatchText::referenceSeconds(*instant);
        }
    }
    // With no parsable date the payload gets the largest double, which puts it after every dated
    // payload in oldest-first order.
    return std::numeric_limits<double>::max();
}

} // namespace

ReminderMatchRecord CloudReminderMatchSession::record(const ReminderPayload &p)
{
    ReminderMatchRecord r = queryRecord(p);
    r.localID = p.local_id;
    r.listID = MatchText::raw(p.list_id);
    // Source external id comes first, then external id. Each is trimmed and blanks are skipped,
    // and equal values are kept once, so the list holds zero, one or two ids.
    for (const auto *id : {&p.source_external_id, &p.external_id}) {
        const QString trimmed = MatchText::trimmed(*id);
        if (!trimmed.isEmpty() && !r.externalIDs.contains(trimmed)) {
            r.externalIDs.append(trimmed);
        }
    }
    r.creationSortTimestamp = creationSortTimestamp(p);
    return r;
}

CloudReminderMatchSession::CloudReminderMatchSession(const QList<ReminderPayload> &items)
{
    m_index.reserve(items.size());
    for (const auto &item : items) {
        // Each value is copied into its own shared const payload, which the index entry then
        // holds.
        upsert(std::make_shared<const ReminderPayload>(item));
    }
}

CloudReminderMatchSession::CloudReminderMatchSession(const std::vector<ReminderPayloadRef> &items)
{
    m_index.reserve(qsizetype(items.size()));
    for (const auto &item : items) {
        upsert(item);
    }
}

QList<ReminderPayloadRef> CloudReminderMatchSession::payloads(const ReminderMatchIndex::Entries &entries)
{
    QList<ReminderPayloadRef> result;
    result.reserve(entries.size());
    // Entries keep the index's order, so the oldest-first order of a lookup carries over to the
    // payloads.
    for (const auto *entry : entries) {
        // The session indexes every payload together with its record; an entry indexed straight
        // into the index without one is no payload of the session's.
        if (entry->payload) {
            result.append(entry->payload);
        }
    }
    return result;
}

ReminderPayloadRef CloudReminderMatchSession::payload(const QString &localID) const
{
    const auto *entry = m_index.entry(localID);
    return entry ? entry->payload : nullptr;
}

ReminderPayloadRef CloudReminderMatchSession::exactCandidate(const QString &localID)
{
    const auto *entry = m_index.exactEntry(localID);
    return entry ? entry->payload : nullptr;
}

QList<ReminderPayloadRef> CloudReminderMatchSession::externalCandidates(const QSet<QString> &externalIDs)
{
    return payloads(m_index.externalEntries(externalIDs));
}

QList<ReminderPayloadRef> CloudReminderMatchSession::stableCandidates(const ReminderPayload &matching)
{
    return payloads(m_index.stableEntries(queryRecord(matching)));
}

QList<ReminderPayloadRef> CloudReminderMatchSession::completionAgnosticCandidates(const ReminderPayload &matching)
{
    return payloads(m_index.completionAgnosticEntries(queryRecord(matching)));
}

QList<ReminderPayloadRef> CloudReminderMatchSession::completedOccurrenceCandidates(const ReminderPayload &matching)
{
    return payloads(m_index.completedOccurrenceEntries(queryRecord(matching)));
}

void CloudReminderMatchSession::upsert(ReminderPayloadRef payload)
{
    // The record is built before the payload is moved into the index, because building it reads
    // the payload.
    auto record = CloudReminderMatchSession::record(*payload);
    m_index.upsert(std::move(record), std::move(payload));
}

void CloudReminderMatchSession::remove(const QString &localID)
{
    m_index.remove(localID);
}

void CloudReminderMatchSession::removeAll(const QString &listID)
{
    QStringList gone;
    // Ids are collected first and removed afterwards, so the index is never changed while
    // forEachEntry is walking it. An entry with no payload or no list id is never removed here.
    m_index.forEachEntry([&](const ReminderMatchIndex::Entry &entry) {
        if (entry.payload && entry.payload->list_id && *entry.payload->list_id == listID) {
            gone.append(entry.record.localID);
        }
    });
    for (const auto &id : std::as_const(gone)) {
        remove(id);
    }
}

void refreshMatchSession(
    CloudReminderMatchSession &session, const QStringList &localIDs, const ReminderLookup &reminders)
{
    QSet<QString> seen;
    for (const auto &id : localIDs) {
        // An id listed twice is re-read only once.
        if (seen.contains(id)) {
            continue;
        }
        seen.insert(id);
        // A null result, meaning the reminder is gone or maps to no payload, takes the id out of
        // the session.
        if (auto payload = reminders.mapReminder(id)) {
            // Most writes of an apply find the reminder as it was: its record in the index stands.
            if (const auto held = session.payload(id);
                held && (held == payload || PayloadEquality::same(*held, *payload))) {
                continue;
            }
            session.upsert(std::move(payload));
        } else {
            session.remove(id);
        }
    }
}

} // namespace quorvin
