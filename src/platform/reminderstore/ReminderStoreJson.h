#pragma once

#include "platform/reminderstore/ReminderStoreState.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <unordered_map>
#include <vector>

namespace quorvin {

// The file form of the reminders database: one JSON object holding every field of every item.
// Reading is strict: a missing required key, a value of the wrong type or an item that refers
// to nothing fails the whole file with a ReminderStoreError (Unreadable) that names the key.
//
// The encoder keeps the text of every reminder it wrote with the record it wrote it from, so
// rewriting a large database after a few changes encodes only the changed reminders again.
class ReminderStoreJson {
public:
    ReminderStoreJson() = default;
    // The order points into the table: a copy would point into the original's.
    ReminderStoreJson(const ReminderStoreJson &) = delete;
    ReminderStoreJson &operator=(const ReminderStoreJson &) = delete;
    ReminderStoreJson(ReminderStoreJson &&) = default;
    ReminderStoreJson &operator=(ReminderStoreJson &&) = default;

    // One encode in three steps, so that the long one can run away from the store's thread:
    // draft() takes the kept text of every reminder that is still the one it was encoded from,
    // assemble() encodes the others and builds the file from a draft alone, on any thread, and
    // adopt() keeps the new texts for the next draft. The draft owns what it holds.
    struct Draft {
        // The file up to its reminders.
        QByteArray head;
        std::vector<ReminderRecord> reminders;
        // Null where the reminder is yet to be encoded.
        std::vector<QByteArray> texts;
    };
    // `generation` goes into the file when it is not 0: see decode().
    Draft draft(const ReminderStoreState &state, quint64 generation = 0) const;
    static QByteArray assemble(Draft &draft);
    void adopt(const Draft &draft);
    // All three in place.
    QByteArray encode(const ReminderStoreState &state, quint64 generation = 0);
    // Room for the texts of `count` more reminders.
    void reserve(std::size_t count) { m_encoded.reserve(m_encoded.size() + count); }
    // `fileName`, when given, is named in the error beside the key. `generation`, when given,
    // receives the number the writer of the file gave it (0 when it gave none): the app numbers
    // each file it writes, and another program that edits the file keeps the number, as it keeps
    // every key it does not know, so the number tells an older copy of the file put back.
    static ReminderStoreState decode(
        const QByteArray &bytes, const QString &fileName = {}, quint64 *generation = nullptr);

private:
    static ReminderStoreState decodeState(const QByteArray &bytes, quint64 *generation);
    static QByteArray head(const ReminderStoreState &state, quint64 generation);

    struct Encoded {
        ReminderRecord reminder;
        QByteArray text;
        // The adoption that last kept it.
        quint64 generation = 0;
    };
    struct IdHash {
        size_t operator()(const QString &id) const noexcept { return qHash(id); }
    };
    // A table whose entries stay where they are while it grows, so that the last encode's order
    // can point at them.
    using Table = std::unordered_map<QString, Encoded, IdHash>;
    using Entry = Table::value_type;

    Table m_encoded;
    // The entries in the order the last encode wrote them: a rewrite finds most reminders where
    // they were, without a look-up in the table, which for a large database was most of its time.
    std::vector<Entry *> m_order;
    quint64 m_generation = 0;
};

} // namespace quorvin
