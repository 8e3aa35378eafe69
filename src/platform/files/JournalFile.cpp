/*
 * Implements a journal of lines with durable appends and whole-file replacement. append opens or
 * creates the file with mode 0600 and reads its size. It adds a line break when the last byte
 * lacks one, writes through writeFully and fdatasync, and cuts the file back to its old size on
 * failure. replace removes the file or hands the bytes to AtomicFileWriter. read reads the whole
 * file and splits it on line breaks. Descriptor closes each opened descriptor on every way out,
 * throws included.
 */
#include "platform/files/JournalFile.h"

#include "platform/files/AtomicFileWriter.h"
#include "platform/files/FileError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace quorvin {

namespace {

// Closes the descriptor on every way out.
struct Descriptor {
    int fd;
    explicit Descriptor(int value)
        : fd(value)
    {
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

} // namespace

JournalFile::JournalFile(QString path)
    : m_path(std::move(path))
{
}

void JournalFile::append(const QByteArray &lines) const
{
    if (lines.isEmpty()) {
        return;
    }
    const QByteArray native = QFile::encodeName(m_path);
    // Checked before the open creates the file, so only an append that made the file syncs its
    // directory at the end.
    const bool existed = ::access(native.constData(), F_OK) == 0;
    const Descriptor file(::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (file.fd < 0) {
        throw FileError(m_path, errno, u"open"_s);
    }
    struct stat status { };
    if (::fstat(file.fd, &status) != 0) {
        throw FileError(m_path, errno, u"read"_s);
    }
    // The size before this append: where writing begins and where a failure cuts back to.
    const off_t start = status.st_size;
    // Written at the end this descriptor found, which nobody else moves: the journal has one writer.
    QByteArray bytes;
    if (start > 0) {
        char last = '\n';
        // If pread fails, `last` stays '\n' and no break is added. For "a\nb" (size 3) byte 2 is
        // 'b', so "\n" goes first and "b" becomes a whole line.
        if (::pread(file.fd, &last, 1, start - 1) == 1 && last != '\n') {
            bytes += '\n';
        }
    }
    bytes += lines;
    // Needed because open without O_APPEND leaves the offset at 0.
    if (::lseek(file.fd, start, SEEK_SET) < 0) {
        throw FileError(m_path, errno, u"write"_s);
    }
    int error = writeFully(file.fd, bytes.constData(), size_t(bytes.size()), ::write);
    if (error == 0 && ::fdatasync(file.fd) != 0) {
        error = errno;
    }
    if (error != 0) {
        // Whatever part made it stays out: the next reader sees the lines it saw before.
        [[maybe_unused]] const int cut = ::ftruncate(file.fd, start);
        throw FileError(m_path, error, u"write"_s);
    }
    if (!existed) {
        syncDirectory(QFileInfo(m_path).absolutePath());
    }
}

void JournalFile::replace(const QByteArray &lines) const
{
    if (lines.isEmpty()) {
        if (::unlink(QFile::encodeName(m_path).constData()) != 0 && errno != ENOENT) {
            throw FileError(m_path, errno, u"remove"_s);
        }
        syncDirectory(QFileInfo(m_path).absolutePath());
        return;
    }
    AtomicFileWriter().write(m_path, lines, 0600);
}

JournalFile::Content JournalFile::read() const
{
    Content content;
    const Descriptor file(::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) {
        if (errno == ENOENT) {
            return content;
        }
        throw FileError(m_path, errno, u"read"_s);
    }
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw FileError(m_path, errno, u"read"_s);
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, got);
    }
    qsizetype start = 0;
    // "a\nb" gives lines ["a"] and start 2 < 3, so unfinishedLine is true; "a\n" gives ["a"] and
    // start 2 == size, so it is false.
    for (qsizetype end = bytes.indexOf('\n'); end >= 0; start = end + 1, end = bytes.indexOf('\n', start)) {
        content.lines.append(bytes.mid(start, end - start));
    }
    content.unfinishedLine = start < bytes.size();
    return content;
}

} // namespace quorvin
