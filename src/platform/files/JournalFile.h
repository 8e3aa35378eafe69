#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace quorvin {

// A file of lines that grows by appends, each on the disk before append() returns: a journal of
// small changes beside a larger file that is rewritten less often. A line is there whole or not
// at all. An append that fails half-way (a full disk) is cut back to where it began, and a last
// line that a power cut or a hand edit left without its line break is closed off before the next
// append, so it spoils no line written after it.
class JournalFile {
public:
    explicit JournalFile(QString path);

    const QString &path() const { return m_path; }

    // Appends `lines`, each ending in a line break, and makes them durable. Throws FileError naming
    // the file and the reason; the file then holds what it held before.
    void append(const QByteArray &lines) const;
    // Makes the file hold exactly `lines`: the old content or the new, never a mix. Empty removes
    // the file. Throws FileError.
    void replace(const QByteArray &lines) const;

    struct Content {
        // The whole lines, without their line breaks.
        QList<QByteArray> lines;
        // A last line without its line break (cut short), left out of `lines`.
        bool unfinishedLine = false;
    };
    // What the file holds; empty when there is no file. Throws FileError when it cannot be read.
    Content read() const;

private:
    QString m_path;
};

} // namespace quorvin
