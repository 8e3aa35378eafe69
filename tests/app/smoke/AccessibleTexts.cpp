/*
 * Reads accessible objects over AT-SPI. The constructor opens a uniquely named connection to the
 * given session bus, asks org.a11y.Bus there for the accessibility bus address, and opens a second
 * named connection to that. Each query walks the tree breadth-first from the registry root with
 * blocking calls, visiting at most 5000 objects. Any constructor failure leaves the accessibility
 * name empty, so the queries return empty results. The destructor closes whichever connections
 * were opened.
 */
#include "AccessibleTexts.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QUuid>

#include <algorithm>
#include <utility>

namespace quorvin::test {

namespace {

// This interface serves GetChildren and GetState, and the Properties lookup in name() reads it.
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");

struct ObjectRef {
    QString service;
    QDBusObjectPath path;
};

// Returns an empty list when the call fails, times out after 5 seconds or carries no arguments.
QList<ObjectRef> children(const QDBusConnection &bus, const ObjectRef &object)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        object.service, object.path.path(), accessibleInterface, QStringLiteral("GetChildren"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    QList<ObjectRef> found;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return found;
    }
    // a(so): the bus name and object path of each child.
    const auto argument = reply.arguments().constFirst().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        ObjectRef child;
        argument.beginStructure();
        argument >> child.service >> child.path;
        argument.endStructure();
        found.append(child);
    }
    argument.endArray();
    return found;
}

// Properties.Get wraps the value in a variant. A failed call gives an empty string, which names()
// skips.
QString name(const QDBusConnection &bus, const ObjectRef &object)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        object.service, object.path.path(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << accessibleInterface << QStringLiteral("Name");
    const QDBusReply<QDBusVariant> reply = bus.call(call, QDBus::Block, 5000);
    return reply.isValid() ? reply.value().variant().toString() : QString();
}

// Whether the object has the keyboard focus: its state set, two 32-bit words, holds "focused".
bool isFocused(const QDBusConnection &bus, const ObjectRef &object)
{
    // Only the first 32-bit word is tested, so this bit index must fall within it.
    constexpr int focusedState = 12;
    QDBusMessage call = QDBusMessage::createMethodCall(
        object.service, object.path.path(), accessibleInterface, QStringLiteral("GetState"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return false;
    }
    QList<quint32> words;
    reply.arguments().constFirst().value<QDBusArgument>() >> words;
    return !words.isEmpty() && (words.first() & (1U << focusedState)) != 0;
}

// The object's box in screen coordinates.
QRect screenExtents(const QDBusConnection &bus, const ObjectRef &object)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        object.service, object.path.path(), QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"));
    // The argument selects the coordinate frame; 0 asks for screen coordinates.
    call << quint32(0);
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    // (iiii): x, y, width, height.
    const auto argument = reply.arguments().constFirst().value<QDBusArgument>();
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    argument.beginStructure();
    argument >> x >> y >> width >> height;
    argument.endStructure();
    return QRect(x, y, width, height);
}

} // namespace

AccessibleTexts::AccessibleTexts(const QString &sessionBusAddress)
{
    // An empty address cannot be connected, so the object stays unavailable with a reason.
    if (sessionBusAddress.isEmpty()) {
        m_reason = QStringLiteral("no session bus");
        return;
    }
    // A fresh UUID per instance keeps two instances from sharing, or closing, one named
    // connection.
    m_sessionConnection = QStringLiteral("smoke-session-") + QUuid::createUuid().toString(QUuid::Id128);
    const QDBusConnection session = QDBusConnection::connectToBus(sessionBusAddress, m_sessionConnection);
    // The name is already stored, so the destructor still removes this failed connection.
    if (!session.isConnected()) {
        m_reason = QStringLiteral("the session bus did not answer");
        return;
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"),
        QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusReply<QString> address = session.call(call, QDBus::Block, 10000);
    if (!address.isValid() || address.value().isEmpty()) {
        m_reason = QStringLiteral("no accessibility bus: ") + address.error().message();
        return;
    }
    const QString a11yName = QStringLiteral("smoke-a11y-") + QUuid::createUuid().toString(QUuid::Id128);
    // connectToBus registers the name even when the connection fails, so it is removed here before
    // returning.
    if (!QDBusConnection::connectToBus(address.value(), a11yName).isConnected()) {
        m_reason = QStringLiteral("the accessibility bus did not answer");
        QDBusConnection::disconnectFromBus(a11yName);
        return;
    }
    // Set only after both connections succeed, so isAvailable() means the accessibility bus
    // answered.
    m_a11yConnection = a11yName;
}

AccessibleTexts::~AccessibleTexts()
{
    if (!m_a11yConnection.isEmpty()) {
        QDBusConnection::disconnectFromBus(m_a11yConnection);
    }
    if (!m_sessionConnection.isEmpty()) {
        QDBusConnection::disconnectFromBus(m_sessionConnection);
    }
}

QStringList AccessibleTexts::names() const
{
    QStringList found;
    if (!isAvailable()) {
        return found;
    }
    // Looks up the connection opened in the constructor by its name.
    const QDBusConnection bus(m_a11yConnection);
    QList<ObjectRef> pending = children(bus,
        {QStringLiteral("org.a11y.atspi.Registry"),
            QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))});
    // A bound against a tree that points back at itself.
    for (int visited = 0; !pending.isEmpty() && visited < 5000; ++visited) {
        // Taking from the front and appending children gives breadth-first order. The counter caps
        // objects visited, not names found.
        const ObjectRef object = pending.takeFirst();
        const QString text = name(bus, object);
        if (!text.isEmpty()) {
            found.append(text);
        }
        pending.append(children(bus, object));
    }
    return found;
}

QList<QRect> AccessibleTexts::extents(const QString &wanted) const
{
    QList<QRect> found;
    if (!isAvailable()) {
        return found;
    }
    const QDBusConnection bus(m_a11yConnection);
    QList<ObjectRef> pending = children(bus,
        {QStringLiteral("org.a11y.atspi.Registry"),
            QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))});
    for (int visited = 0; !pending.isEmpty() && visited < 5000; ++visited) {
        const ObjectRef object = pending.takeFirst();
        if (name(bus, object) == wanted) {
            // Invalid boxes and boxes starting at a negative x or y are dropped. A box at (-1, 10)
            // is left out, one at (0, 0) kept.
            if (const QRect box = screenExtents(bus, object); box.isValid() && box.x() >= 0 && box.y() >= 0) {
                found.append(box);
            }
        }
        pending.append(children(bus, object));
    }
    // std::sort is not stable, so boxes with the same top edge come back in no set order.
    std::sort(found.begin(), found.end(), [](const QRect &a, const QRect &b) { return a.y() < b.y(); });
    return found;
}

QString AccessibleTexts::focusedName() const
{
    if (!isAvailable()) {
        return {};
    }
    const QDBusConnection bus(m_a11yConnection);
    QList<ObjectRef> pending = children(bus,
        {QStringLiteral("org.a11y.atspi.Registry"),
            QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))});
    for (int visited = 0; !pending.isEmpty() && visited < 5000; ++visited) {
        const ObjectRef object = pending.takeFirst();
        // Returns the first focused object in breadth-first order, even when its name is empty.
        if (isFocused(bus, object)) {
            return name(bus, object);
        }
        pending.append(children(bus, object));
    }
    return {};
}

} // namespace quorvin::test
