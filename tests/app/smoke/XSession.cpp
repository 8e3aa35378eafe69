/*
 * Drives an X server over an XCB connection as a person at it would, for smoke tests. It walks the
 * window tree from the root to find a viewable, managed window by its UTF-8 title, reads window
 * properties through one shared helper and grabs pixels from the root window. Input goes through
 * the XTEST extension as fake pointer and key events against the root, with keysyms turned into
 * keycodes by the key symbol table made from the same connection. Each input method ends with a
 * blocking round trip, so the server has handled the events before the caller looks at the screen
 * again.
 */
#include "XSession.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace quorvin::test {

namespace {

// The keysym held down around a shifted key in press; it goes through the same keycode lookup as
// any other key.
constexpr quint32 shiftL = 0xffe1;

// XCB replies are malloc'd blocks, so they are released with free rather than delete.
template <typename T> struct FreeDeleter {
    void operator()(T *reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// Interns with only_if_exists off, so an unknown name is created on the server rather than coming
// back as none; XCB_ATOM_NONE is returned only when the reply fails.
xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

// The key symbol table is built from this connection, so the connection is made first; both live
// until the destructor.
XSession::XSession(const QByteArray &display)
    : m_connection(xcb_connect(display.constData(), nullptr))
    , m_symbols(xcb_key_symbols_alloc(m_connection))
{
    // No screen pointer was passed to xcb_connect, so the root of the first screen in the setup is
    // used.
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
}

XSession::~XSession()
{
    // The symbol table is freed before the connection it was made from.
    xcb_key_symbols_free(m_symbols);
    xcb_disconnect(m_connection);
}

// A GetInputFocus round trip: its reply cannot arrive before the server has handled every earlier
// request on this connection, so it works as a barrier after fake input or a focus change.
void XSession::sync() const
{
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

// Reads up to longs 32-bit units from offset 0 without deleting the property. A null type asks for
// any type; a named type that differs from the stored one gives no value, so an empty array, as
// does a failed reply. The value length is in bytes, so strings and cardinals both come back as
// raw bytes.
QByteArray XSession::property(quint32 window, const char *name, const char *type, quint32 longs) const
{
    const xcb_atom_t typeAtom = type ? atom(m_connection, type) : xcb_atom_t(XCB_GET_PROPERTY_TYPE_ANY);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_connection,
        xcb_get_property(m_connection, 0, window, atom(m_connection, name), typeAtom, 0, longs), nullptr));
    if (!reply) {
        return {};
    }
    return QByteArray(
        static_cast<const char *>(xcb_get_property_value(reply.get())), xcb_get_property_value_length(reply.get()));
}

QString XSession::title(quint32 window) const
{
    return QString::fromUtf8(property(window, "_NET_WM_NAME", "UTF8_STRING", 1024));
}

QString XSession::windowClass(quint32 window) const
{
    // Two strings, each ended by a zero: the instance, then the class.
    const QList<QByteArray> parts = property(window, "WM_CLASS", "STRING", 256).split('\0');
    // For "app\0App\0" the split gives "app", "App" and an empty tail, so index 1 is the class;
    // fewer than two parts means no class.
    return parts.size() >= 2 ? QString::fromLatin1(parts[1]) : QString();
}

QImage XSession::icon(quint32 window) const
{
    // Pictures one after another: width, height, then that many ARGB pixels, 32 bits each.
    const QByteArray data = property(window, "_NET_WM_ICON", "CARDINAL", 1 << 22);
    // The bytes are read in place as 32-bit values; count drops any trailing partial value.
    const auto *values = reinterpret_cast<const quint32 *>(data.constData());
    const qsizetype count = data.size() / qsizetype(sizeof(quint32));
    QImage largest;
    // For values 16, 16 and 256 pixels, then 32, 32 and 1024 pixels, the 16 by 16 picture is taken
    // first and replaced by the 32 by 32 one; a later picture of equal width never replaces an
    // earlier one.
    for (qsizetype at = 0; at + 2 <= count;) {
        const int width = int(values[at]);
        const int height = int(values[at + 1]);
        at += 2;
        // A non-positive size or a picture running past the data ends the walk, keeping what was
        // taken so far.
        if (width <= 0 || height <= 0 || at + qsizetype(width) * height > count) {
            break;
        }
        if (width > largest.width()) {
            largest = QImage(width, height, QImage::Format_ARGB32);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    largest.setPixel(x, y, values[at + qsizetype(y) * width + x]);
                }
            }
        }
        // Skipped pictures are stepped over by their pixel count so the next header is found.
        at += qsizetype(width) * height;
    }
    return largest;
}

// Depth-first over the children in the order the server reports: a child is tested before its own
// children are searched, and an unviewable child is skipped with its whole subtree.
std::optional<quint32> XSession::findBelow(
    quint32 parent, const QString &wanted, std::optional<QSize> size, int depth) const
{
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, parent), nullptr));
    if (!tree) {
        return std::nullopt;
    }
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
            continue;
        }
        // A window the window manager does not manage (a tray icon before a panel embeds it, a
        // pop-up) may bear the same title; it is never the one a person would look at.
        if (!attributes->override_redirect && title(children[i]) == wanted
            && (!size || geometry(children[i]).size() == *size)) {
            return children[i];
        }
        // Depth counts the levels still allowed below: a call with 0 tests its children but does
        // not descend.
        if (depth > 0) {
            if (const auto found = findBelow(children[i], wanted, size, depth - 1)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

// Depth 2 from the root reaches the root's children, grandchildren and great-grandchildren.
std::optional<quint32> XSession::findWindow(const QString &wanted, std::optional<QSize> size) const
{
    // A window manager puts each window in a frame of its own, a level or two down.
    return findBelow(m_root, wanted, size, 2);
}

// The size comes from GetGeometry, without the border, and the origin from translating the
// window's (0, 0) into root coordinates, since GetGeometry's position is relative to the parent;
// either reply failing gives an empty rectangle.
QRect XSession::geometry(quint32 window) const
{
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
    Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr));
    if (!geometry || !origin) {
        return {};
    }
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

// Only depth 24 is accepted, whose Z-pixmap data is laid out at 32 bits per pixel like RGB32; any
// other depth or a failed reply gives a null image.
QImage XSession::grab(const QRect &area) const
{
    Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(area.x()), int16_t(area.y()),
            uint16_t(area.width()), uint16_t(area.height()), ~0U),
        nullptr));
    if (!image || image->depth != 24) {
        return {};
    }
    // The QImage only wraps the reply's buffer, so copy() takes the pixels before the reply is
    // freed at the end of this scope.
    return QImage(xcb_get_image_data(image.get()), area.width(), area.height(), QImage::Format_RGB32).copy();
}

void XSession::focus(quint32 window)
{
    // If the window later goes away, focus reverts to the pointer root.
    xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    sync();
}

void XSession::click(const QPoint &point)
{
    // Detail 0 on a motion event makes the coordinates absolute in the root; the button events
    // carry no position and act where the pointer now is.
    xcb_test_fake_input(
        m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, int16_t(point.x()), int16_t(point.y()), 0);
    xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, m_root, 0, 0, 0);
    xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, m_root, 0, 0, 0);
    sync();
}

void XSession::press(quint32 keysym, bool shift)
{
    // Takes the first keycode bound to the symbol, or 0 when none is; the list XCB returns is
    // malloc'd and freed here.
    const auto code = [this](quint32 symbol) {
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(m_symbols, symbol);
        const xcb_keycode_t first = codes ? codes[0] : 0;
        std::free(codes);
        return first;
    };
    // Shift goes down before the key and up after it, so the key is seen with shift held.
    if (shift) {
        xcb_test_fake_input(m_connection, XCB_KEY_PRESS, code(shiftL), XCB_CURRENT_TIME, m_root, 0, 0, 0);
    }
    xcb_test_fake_input(m_connection, XCB_KEY_PRESS, code(keysym), XCB_CURRENT_TIME, m_root, 0, 0, 0);
    xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, code(keysym), XCB_CURRENT_TIME, m_root, 0, 0, 0);
    if (shift) {
        xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, code(shiftL), XCB_CURRENT_TIME, m_root, 0, 0, 0);
    }
    sync();
}

// Each UTF-16 unit is passed as a keysym as it stands, without shift; Latin-1 keysyms share their
// character's code point.
void XSession::type(const QString &text)
{
    for (const QChar c : text) {
        press(c.unicode());
    }
}

} // namespace quorvin::test
