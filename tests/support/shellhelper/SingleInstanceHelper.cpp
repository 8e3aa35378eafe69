// single_instance_helper guard <runtime-dir> [<data-dir>]: takes the single-instance guard and
//   reports on standard output "primary" (then "activated" for each later launch that asks) or
//   "duplicate" followed by "activated-running-copy" or "no-running-copy", exiting with 3. With a
//   data directory it decides as the application does: by the lock on that directory's lock file,
//   taken first and held open while it runs; without one, by the runtime directory's lock, ending
//   the other copies of this program.
// single_instance_helper idle [<file>]: runs without the guard, as a copy that never got the lock,
//   holding <file> open when one is given.
#include "platform/files/DataDirectoryLock.h"
#include "platform/shell/SingleInstanceGuard.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

using namespace quorvin;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.value(1) == QStringLiteral("idle")) {
        QFile held(arguments.value(2));
        if (arguments.size() > 2 && !held.open(QIODevice::ReadWrite)) {
            return 2;
        }
        out << "idle" << Qt::endl;
        return QCoreApplication::exec();
    }
    if (arguments.value(1) != QStringLiteral("guard") || arguments.size() < 3) {
        return 2;
    }
    SingleInstanceGuard guard(QStringLiteral("com.velmarc.quorvin.single-instance"), arguments.value(2));
    std::optional<DataDirectoryLock> lock;
    bool primary = false;
    if (const QString data = arguments.value(3); !data.isEmpty()) {
        lock.emplace(data);
        guard.setScopeFile(data + u'/' + DataDirectoryLock::fileName());
        if (lock->state() == DataDirectoryLock::State::Held) {
            guard.becomeTheOneCopy();
            primary = true;
        }
    } else {
        primary = guard.becomePrimaryInstance();
    }
    if (!primary) {
        out << "duplicate" << Qt::endl;
        out << (guard.activateRunningCopy(std::chrono::seconds(3)) ? "activated-running-copy" : "no-running-copy")
            << Qt::endl;
        return 3;
    }
    QObject::connect(&guard, &SingleInstanceGuard::activationRequested, [&out] { out << "activated" << Qt::endl; });
    out << "primary" << Qt::endl;
    return QCoreApplication::exec();
}
