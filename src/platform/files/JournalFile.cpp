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

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

// A new file's name is durable only once its directory is.
void syncDirectoryOf(const QString &path)
{
    const Descriptor directory(
        ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.fd >= 0) {
        ::fsync(directory.fd);
    }
}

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
    const bool existed = ::access(native.constData(), F_OK) == 0;
    const Descriptor file(::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (file.fd < 0) {
        throw FileError(m_path, errno, u"open"_s);
    }
    struct stat status { };
    if (::fstat(file.fd, &status) != 0) {
        throw FileError(m_path, errno, u"read"_s);
    }
    const off_t start = status.st_size;
    // Written at the end this descriptor found, which nobody else moves: the journal has one writer.
    QByteArray bytes;
    if (start > 0) {
        char last = '\n';
        if (::pread(file.fd, &last, 1, start - 1) == 1 && last != '\n') {
            bytes += '\n';
        }
    }
    bytes += lines;
    if (::lseek(file.fd, start, SEEK_SET) < 0) {
        throw FileError(m_path, errno, u"write"_s);
    }
    if (!writeAll(file.fd, bytes.constData(), size_t(bytes.size())) || ::fdatasync(file.fd) != 0) {
        const int error = errno;
        // Whatever part made it stays out: the next reader sees the lines it saw before.
        [[maybe_unused]] const int cut = ::ftruncate(file.fd, start);
        throw FileError(m_path, error, u"write"_s);
    }
    if (!existed) {
        syncDirectoryOf(m_path);
    }
}

void JournalFile::replace(const QByteArray &lines) const
{
    if (lines.isEmpty()) {
        if (::unlink(QFile::encodeName(m_path).constData()) != 0 && errno != ENOENT) {
            throw FileError(m_path, errno, u"remove"_s);
        }
        syncDirectoryOf(m_path);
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
    for (qsizetype end = bytes.indexOf('\n'); end >= 0; start = end + 1, end = bytes.indexOf('\n', start)) {
        content.lines.append(bytes.mid(start, end - start));
    }
    content.unfinishedLine = start < bytes.size();
    return content;
}

} // namespace quorvin
