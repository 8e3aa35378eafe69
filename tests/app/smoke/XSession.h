#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

struct xcb_connection_t;
struct _XCBKeySymbols;

namespace quorvin::test {

// Another client of an X server, as a person at it: it finds windows by title, types through the
// XTEST extension and takes screenshots.
class XSession {
public:
    explicit XSession(const QByteArray &display);
    ~XSession();
    XSession(const XSession &) = delete;
    XSession &operator=(const XSession &) = delete;

    // The first mapped window titled `title` that a window manager would manage: a top-level
    // one, or one a window manager's frame holds. With `size`, only one of that size.
    std::optional<quint32> findWindow(const QString &title, std::optional<QSize> size = std::nullopt) const;
    QString title(quint32 window) const;
    // The class a window names itself by (the second part of WM_CLASS), which docks match with
    // a desktop entry's StartupWMClass.
    QString windowClass(quint32 window) const;
    // The largest picture a window gives as its icon (_NET_WM_ICON); null when it gives none.
    QImage icon(quint32 window) const;
    // In root coordinates.
    QRect geometry(quint32 window) const;
    // What the screen shows in `area`.
    QImage grab(const QRect &area) const;

    void focus(quint32 window);
    // Moves the pointer to `point` (in root coordinates) and clicks the first button there.
    void click(const QPoint &point);
    // Presses and lets go each key symbol in turn; with `shift` held throughout.
    void press(quint32 keysym, bool shift = false);
    void type(const QString &text);

    static constexpr quint32 tab = 0xff09;
    static constexpr quint32 space = 0x20;
    static constexpr quint32 returnKey = 0xff0d;
    static constexpr quint32 escape = 0xff1b;

private:
    void sync() const;
    std::optional<quint32> findBelow(quint32 parent, const QString &title, std::optional<QSize> size, int depth) const;
    QByteArray property(quint32 window, const char *name, const char *type, quint32 longs) const;

    xcb_connection_t *m_connection;
    _XCBKeySymbols *m_symbols;
    quint32 m_root = 0;
};

} // namespace quorvin::test
