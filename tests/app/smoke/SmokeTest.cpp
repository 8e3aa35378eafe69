#include "AccessibleTexts.h"
#include "XSession.h"
#include "shell/TestServers.h"
#include "support/cloudserver/CloudServer.h"
#include "support/cloudserver/LoopbackCloudServer.h"
#include "support/cloudserver/Phone.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>
#include <sys/stat.h>

using namespace quorvin::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Sanitizer builds start slowly.
constexpr qint64 patienceMs = 60000;

// Polls `done` (letting the test's own events run) until it holds or the patience runs out.
bool eventually(const std::function<bool()> &done, qint64 limitMs = patienceMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > limitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

// Enough colours to be a drawn window rather than an empty or single-coloured one.
int colourCount(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            colours.insert(image.pixel(x, y));
        }
    }
    return int(colours.size());
}

void save(const QImage &image, const QString &name)
{
    image.save(QStringLiteral(QUORVIN_SCREENSHOT_DIR) + u'/' + name);
}

// A home folder of the app's own for one run: settings, data, caches and a private runtime folder.
struct AppHome {
    QTemporaryDir dir;

    AppHome()
    {
        EXPECT_TRUE(QDir().mkpath(dir.filePath(u"config/Quorvin"_s)));
        EXPECT_TRUE(QDir().mkpath(dir.filePath(u"run"_s)));
        ::chmod(QFile::encodeName(dir.filePath(u"run"_s)).constData(), 0700);
    }
    QString settingsPath() const { return dir.filePath(u"config/Quorvin/settings.json"_s); }
    void writeSettings(const QByteArray &json) const
    {
        QFile settings(settingsPath());
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(json);
    }
    QJsonObject settings() const
    {
        QFile settings(settingsPath());
        return settings.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(settings.readAll()).object()
                                                  : QJsonObject();
    }
    // The app on X display `display`, on the session bus at `bus` (none when empty).
    QProcessEnvironment environment(const QByteArray &display, const QString &bus) const
    {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_s, dir.path());
        environment.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"config"_s));
        environment.insert(u"XDG_DATA_HOME"_s, dir.filePath(u"data"_s));
        environment.insert(u"XDG_CACHE_HOME"_s, dir.filePath(u"cache"_s));
        environment.insert(u"XDG_RUNTIME_DIR"_s, dir.filePath(u"run"_s));
        environment.insert(u"DISPLAY"_s, QString::fromLatin1(display));
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.remove(u"WAYLAND_DISPLAY"_s);
        environment.remove(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s);
        if (bus.isEmpty()) {
            environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
        } else {
            environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus);
        }
        return environment;
    }
};

// The desktop's settings portal, reduced to the colour scheme: 1 is dark, 2 light.
class FakeSettingsPortal final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint colorScheme = 1;
    int reads = 0;

    void change(uint scheme)
    {
        colorScheme = scheme;
        Q_EMIT SettingChanged(u"org.freedesktop.appearance"_s, u"color-scheme"_s, QDBusVariant(scheme));
    }

public Q_SLOTS:
    QDBusVariant Read(const QString &nameSpace, const QString &key)
    {
        ++reads;
        if (nameSpace == u"org.freedesktop.appearance"_s && key == u"color-scheme"_s) {
            return QDBusVariant(QVariant::fromValue(QDBusVariant(colorScheme)));
        }
        return QDBusVariant(QString());
    }

Q_SIGNALS:
    void SettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);
};

// A panel's status-notifier watcher with its host, as a panel that starts late brings it.
class FakeStatusNotifierWatcher final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    QStringList registered;

    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return registered; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service) { registered.append(service); }
    void RegisterStatusNotifierHost(const QString &) { }

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierItemUnregistered(const QString &service);
    void StatusNotifierHostRegistered();
};

} // namespace

TEST(QuorvinSmoke, SignsInWithAnSmsCodeThroughTheLoginCardAndShowsTheSyncedDashboard)
{
    XvfbServer xvfb("1280x800x24");
    if (xvfb.display().isEmpty()) {
        GTEST_SKIP() << qPrintable(xvfb.reason());
    }
    SessionBus bus;

    CloudServer server;
    const QString userId = server.createUser(u"+8613812345678"_s);
    // What the account's phone holds already; the dashboard counts it once it has synced.
    Phone phone(server, userId);
    const QString list = phone.createList(u"手机"_s);
    for (int index = 1; index <= 7; ++index) {
        phone.createReminder({.title = u"提醒 %1"_s.arg(index), .listId = list});
    }
    server.setFixedSmsCode(u"+8613812345678"_s, u"123456"_s);
    LoopbackCloudServer loopback(server);
    ASSERT_TRUE(loopback.start());

    // A home of its own, signed out, pointed at the test service.
    AppHome home;
    home.writeSettings(
        R"({"Quorvin.CloudBaseURL": ")" + loopback.baseUrl().toUtf8() + R"(", "Quorvin.ReminderStore": "json"})");
    QProcess app;
    auto environment = home.environment(xvfb.display(), bus.address());
    // The window's texts are read the way a screen reader reads them.
    environment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
    app.setProcessEnvironment(environment);
    app.start(QStringLiteral(QUORVIN_APP_BINARY), {});
    ASSERT_TRUE(app.waitForStarted(patienceMs));
    const auto said = [&app] {
        return QString::fromLocal8Bit(app.readAllStandardOutput() + app.readAllStandardError()).toStdString();
    };

    XSession x(xvfb.display());
    std::optional<quint32> card;
    ASSERT_TRUE(eventually([&] { return (card = x.findWindow(u"登录 Quorvin"_s)).has_value(); })) << said();
    EXPECT_EQ(x.geometry(*card).size(), QSize(640, 360));
    QImage login;
    EXPECT_TRUE(eventually([&] {
        login = x.grab(x.geometry(*card));
        return colourCount(login) > 16;
    })) << "the login card stays empty";
    save(login, u"smoke-login.png"_s);

    // The phone field has the focus. Password form first: over the password field to the mode
    // switch, into the code form; over the (not yet usable) code request to the consent box; back
    // to the code request, which is usable now.
    x.focus(*card);
    x.type(u"13812345678"_s);
    x.press(XSession::tab);
    x.press(XSession::tab);
    x.press(XSession::space);
    x.press(XSession::tab);
    x.press(XSession::tab);
    x.press(XSession::space);
    x.press(XSession::tab, true);
    x.press(XSession::tab, true);
    x.press(XSession::space);
    ASSERT_TRUE(eventually([&] { return !server.journalFor(u"/auth/phone/code/request"_s).isEmpty(); })) << said();

    // The development code fills the code field; Return signs in (pressed again while the answer
    // with the code is still on its way).
    ASSERT_TRUE(eventually([&] {
        x.press(XSession::returnKey);
        return eventually([&] { return !server.journalFor(u"/auth/phone/code/verify"_s).isEmpty(); }, 500);
    })) << said();

    std::optional<quint32> frame;
    ASSERT_TRUE(eventually([&] { return (frame = x.findWindow(u"Quorvin"_s)).has_value(); })) << said();
    ASSERT_TRUE(eventually([&] { return x.geometry(*frame).size() == QSize(880, 670); })) << said();
    EXPECT_FALSE(x.findWindow(u"登录 Quorvin"_s));
    // Signed in, the app syncs.
    ASSERT_TRUE(eventually([&] { return !server.journalFor(u"/sync"_s).isEmpty(); })) << said();
    QImage signedIn;
    EXPECT_TRUE(eventually([&] {
        signedIn = x.grab(x.geometry(*frame));
        return colourCount(signedIn) > 16;
    })) << "the signed-in window stays empty";
    save(signedIn, u"smoke-signed-in.png"_s);

    // The dashboard shows what the sync brought.
    AccessibleTexts texts(bus.address());
    ASSERT_TRUE(texts.isAvailable()) << qPrintable(texts.reason());
    QStringList shown;
    EXPECT_TRUE(eventually([&] {
        shown = texts.names();
        return shown.contains(u"7 条"_s);
    })) << qPrintable(shown.join(u" | "_s));
    EXPECT_TRUE(shown.contains(u"同步中心"_s)) << qPrintable(shown.join(u" | "_s));
    save(x.grab(x.geometry(*frame)), u"smoke-dashboard.png"_s);

    app.terminate();
    ASSERT_TRUE(app.waitForFinished(patienceMs));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << said();
}

TEST(QuorvinSmoke, FollowsTheDesktopsColourSchemeAndShowsItsIconInATrayThatComesLater)
{
    XvfbServer xvfb("1280x800x24");
    if (xvfb.display().isEmpty()) {
        GTEST_SKIP() << qPrintable(xvfb.reason());
    }
    SessionBus bus;
    if (bus.address().isEmpty()) {
        GTEST_SKIP() << qPrintable(bus.reason());
    }
    // A dark desktop. The app's first use of the bus is its subscription to the portal.
    auto desktop = QDBusConnection::connectToBus(bus.address(), u"desktop"_s);
    FakeSettingsPortal portal;
    ASSERT_TRUE(desktop.registerObject(u"/org/freedesktop/portal/desktop"_s, &portal,
        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    ASSERT_TRUE(desktop.registerService(u"org.freedesktop.portal.Desktop"_s));

    AppHome home;
    home.writeSettings(R"({"Quorvin.ReminderStore": "json"})");
    QProcess app;
    app.setProcessEnvironment(home.environment(xvfb.display(), bus.address()));
    app.start(QStringLiteral(QUORVIN_APP_BINARY), {});
    ASSERT_TRUE(app.waitForStarted(patienceMs));
    QString output;
    const auto said = [&app, &output] {
        output += QString::fromLocal8Bit(app.readAllStandardOutput() + app.readAllStandardError());
        return output.toStdString();
    };

    XSession x(xvfb.display());
    std::optional<quint32> card;
    ASSERT_TRUE(eventually([&] { return (card = x.findWindow(u"登录 Quorvin"_s)).has_value(); })) << said();
    // Inside the card's rounded corner, where nothing but the card is drawn.
    const auto cardColour = [&] {
        const QRect frame = x.geometry(*card);
        return x.grab(QRect(frame.topLeft() + QPoint(30, 330), QSize(1, 1))).pixelColor(0, 0).name();
    };
    EXPECT_TRUE(eventually([&] { return cardColour() == u"#1a1e24"_s; })) << cardColour().toStdString();
    ASSERT_GE(portal.reads, 1);
    save(x.grab(x.geometry(*card)), u"smoke-login-dark.png"_s);
    // Reading the desktop's scheme at launch is no change: nothing counted, nothing written.
    EXPECT_FALSE(home.settings().contains(u"quorvinSystemAppearanceRevision"_s));

    // The user turns the desktop light: the card follows within a second.
    QElapsedTimer sinceChange;
    sinceChange.start();
    portal.change(2);
    ASSERT_TRUE(eventually([&] { return cardColour() == u"#ffffff"_s; }, 5000)) << said();
    EXPECT_LT(sinceChange.elapsed(), 1000);
    EXPECT_TRUE(eventually([&] { return home.settings().value(u"quorvinSystemAppearanceRevision"_s).toInt() == 1; }));
    said();
    EXPECT_FALSE(output.contains(u"could not subscribe"_s)) << "the subscription should hold at once";

    // No tray when the app started; a panel comes later and the app's icon goes into it.
    FakeStatusNotifierWatcher watcher;
    ASSERT_TRUE(desktop.registerObject(u"/StatusNotifierWatcher"_s, &watcher,
        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals | QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(desktop.registerService(u"org.kde.StatusNotifierWatcher"_s));
    EXPECT_TRUE(eventually([&] { return !watcher.registered.isEmpty(); }, 10000)) << said();

    app.terminate();
    ASSERT_TRUE(app.waitForFinished(patienceMs));
    EXPECT_EQ(app.exitCode(), 0) << said();
    QDBusConnection::disconnectFromBus(u"desktop"_s);
}

// A program of the desktop (a window manager, a panel) on the test's display, ended with the test;
// not started where it is not installed.
class DesktopProgram {
public:
    DesktopProgram(const QString &program, const QStringList &arguments, const QByteArray &display)
    {
        const QString path = QStandardPaths::findExecutable(program);
        if (path.isEmpty()) {
            return;
        }
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DISPLAY"_s, QString::fromLatin1(display));
        environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
        m_process.setProcessEnvironment(environment);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(path, arguments);
        m_running = m_process.waitForStarted(patienceMs);
    }
    ~DesktopProgram()
    {
        if (m_running) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }
    DesktopProgram(const DesktopProgram &) = delete;
    DesktopProgram &operator=(const DesktopProgram &) = delete;
    bool running() const { return m_running; }

private:
    QProcess m_process;
    bool m_running = false;
};

// A dark panel along the bottom of the screen, 30 pixels high, with a tray.
QString darkPanelConfig(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(u"tint2rc"_s);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("rounded = 0\nborder_width = 0\nbackground_color = #202020 100\nborder_color = #202020 100\n"
                   "panel_items = S\npanel_size = 100% 30\npanel_margin = 0 0\npanel_padding = 4 0 4\n"
                   "panel_background_id = 1\npanel_position = bottom center horizontal\npanel_layer = top\n"
                   "strut_policy = follow_size\nsystray_padding = 0 3 4\nsystray_background_id = 0\n"
                   "systray_icon_size = 24\nsystray_monitor = 1\n");
    }
    return path;
}

// The centre of the first thing on screen called `name` (topmost when there are several).
std::optional<QPoint> centreOf(const AccessibleTexts &texts, const QString &name)
{
    const QList<QRect> boxes = texts.extents(name);
    return boxes.isEmpty() ? std::nullopt : std::optional<QPoint>(boxes.first().center());
}

// Pixels in `image` a two-tone tray icon paints: a saturated blue.
int bluePixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            count += pixel.blue() > pixel.red() + 80 && pixel.blue() > 150 ? 1 : 0;
        }
    }
    return count;
}

TEST(QuorvinSmoke, OnASmallScreenTheWindowFitsAndNoKeyInTheAccountSheetSignsOut)
{
    XvfbServer xvfb("800x600x24");
    if (xvfb.display().isEmpty()) {
        GTEST_SKIP() << qPrintable(xvfb.reason());
    }
    SessionBus bus;
    if (bus.address().isEmpty()) {
        GTEST_SKIP() << qPrintable(bus.reason());
    }
    // A dark desktop with a window manager and a dark panel that holds a tray, where installed.
    auto desktop = QDBusConnection::connectToBus(bus.address(), u"small-desktop"_s);
    FakeSettingsPortal portal;
    ASSERT_TRUE(desktop.registerObject(u"/org/freedesktop/portal/desktop"_s, &portal,
        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    ASSERT_TRUE(desktop.registerService(u"org.freedesktop.portal.Desktop"_s));
    QTemporaryDir desktopFiles;
    const DesktopProgram windowManager(u"openbox"_s, {}, xvfb.display());
    const DesktopProgram panel(u"tint2"_s, {u"-c"_s, darkPanelConfig(desktopFiles)}, xvfb.display());
    if (!windowManager.running() || !panel.running()) {
        std::printf("openbox or tint2 is missing: the window is seen without a frame or a tray\n");
    }
    XSession x(xvfb.display());
    // The panel is up before the app starts, as on a desktop.
    if (panel.running()) {
        ASSERT_TRUE(eventually([&] { return x.findWindow(u"tint2"_s).has_value(); }, 10000));
    }

    // Signed in already, with the launch-at-login question answered.
    CloudServer server;
    const QString userId = server.createUser(u"+8613812345678"_s, std::nullopt, u"小林"_s);
    const QString token = server.createSession(userId, u"mqv"_s, u"mqv_smoke"_s);
    LoopbackCloudServer loopback(server);
    ASSERT_TRUE(loopback.start());
    AppHome home;
    home.writeSettings(R"({"Quorvin.CloudBaseURL": ")" + loopback.baseUrl().toUtf8()
        + R"(", "Quorvin.ReminderStore": "json", "Quorvin.LaunchAtLoginPromptHandled.v1": true, )"
        + R"("Quorvin.CloudAuthToken": ")" + token.toUtf8() + R"("})");
    QProcess app;
    auto environment = home.environment(xvfb.display(), bus.address());
    environment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
    // As on the GNOME desktop, where Return presses the button that has the focus.
    environment.insert(u"XDG_CURRENT_DESKTOP"_s, u"GNOME"_s);
    app.setProcessEnvironment(environment);
    app.start(QStringLiteral(QUORVIN_APP_BINARY), {});
    ASSERT_TRUE(app.waitForStarted(patienceMs));
    QString output;
    const auto said = [&app, &output] {
        output += QString::fromLocal8Bit(app.readAllStandardOutput() + app.readAllStandardError());
        return output.toStdString();
    };
    const auto signedOut = [&] { return !server.journalFor(u"/auth/logout"_s).isEmpty(); };

    // The window takes the screen above the panel, its toolbar whole; it knows its launcher and
    // shows its icon without being installed.
    std::optional<quint32> window;
    ASSERT_TRUE(eventually([&] { return (window = x.findWindow(u"Quorvin"_s)).has_value(); })) << said();
    ASSERT_TRUE(eventually([&] { return !server.journalFor(u"/sync"_s).isEmpty(); })) << said();
    AccessibleTexts texts(bus.address());
    ASSERT_TRUE(texts.isAvailable()) << qPrintable(texts.reason());
    std::optional<QPoint> accountButton;
    ASSERT_TRUE(eventually([&] { return (accountButton = centreOf(texts, u"小林"_s)).has_value(); })) << said();
    const QRect screen(0, 0, 800, panel.running() ? 570 : 600);
    EXPECT_TRUE(eventually([&] { return screen.contains(x.geometry(*window)); }, 10000))
        << "the window reaches off the screen: " << qPrintable(QString::number(x.geometry(*window).bottom()));
    EXPECT_TRUE(screen.contains(*accountButton));
    QFile entry(QStringLiteral(QUORVIN_SOURCE_DIR "/data/com.velmarc.Quorvin.desktop.in"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().contains("\nStartupWMClass=" + x.windowClass(*window).toUtf8() + '\n'))
        << x.windowClass(*window).toStdString();
    EXPECT_GT(bluePixels(x.icon(*window)), 100) << "the window has the application's icon";
    save(x.grab(QRect(0, 0, 800, 600)), u"smoke-800x600.png"_s);
    if (panel.running()) {
        // The tray icon stands out on the dark panel.
        QImage tray;
        EXPECT_TRUE(eventually(
            [&] {
                tray = x.grab(QRect(0, 570, 800, 30));
                return bluePixels(tray) > 50;
            },
            10000))
            << "no icon to be seen in the tray";
        save(tray, u"smoke-tray-dark.png"_s);
    }

    // The account sheet opens on its close button: Return there closes it, and signs nobody out.
    x.click(*accountButton);
    const auto sheetShown = [&] { return centreOf(texts, u"关闭账号页"_s).has_value(); };
    ASSERT_TRUE(eventually(sheetShown)) << said();
    const auto focusedOn = [&](const QString &name) { return eventually([&] { return texts.focusedName() == name; }); };
    ASSERT_TRUE(focusedOn(u"关闭账号页"_s)) << qPrintable(texts.focusedName());
    save(x.grab(QRect(0, 0, 800, 600)), u"smoke-account-sheet.png"_s);
    x.press(XSession::returnKey);
    ASSERT_TRUE(eventually([&] { return !centreOf(texts, u"退出"_s).has_value(); }, 5000)) << said();
    EXPECT_FALSE(signedOut());

    // By keys alone: the pencil, a new name, the checkmark, then Return where the focus fell.
    x.click(*accountButton);
    ASSERT_TRUE(focusedOn(u"关闭账号页"_s)) << qPrintable(texts.focusedName());
    x.press(XSession::tab);
    x.press(XSession::tab);
    ASSERT_TRUE(focusedOn(u"编辑昵称"_s)) << qPrintable(texts.focusedName());
    x.press(XSession::space);
    ASSERT_TRUE(eventually([&] { return centreOf(texts, u"保存昵称"_s).has_value(); })) << said();
    x.type(u"lin"_s);
    x.press(XSession::tab);
    ASSERT_TRUE(focusedOn(u"保存昵称"_s)) << qPrintable(texts.focusedName());
    x.press(XSession::space);
    ASSERT_TRUE(eventually([&] { return server.user(userId)->nickname.endsWith(u"lin"_s); }))
        << said() << server.user(userId)->nickname.toStdString();
    x.press(XSession::returnKey);
    QThread::msleep(500);
    EXPECT_FALSE(eventually(signedOut, 1500)) << "a Return after saving the name signed out";

    // Esc in an editor is its 取消: the editor goes, the sheet stays, and so does the session. (The
    // Return above may have closed the sheet, from its close button.)
    if (!sheetShown()) {
        x.click(*accountButton);
        ASSERT_TRUE(eventually(sheetShown)) << said();
    }
    const auto editorShown = [&] { return centreOf(texts, u"修改手机号"_s).has_value(); };
    std::optional<QPoint> phoneEdit;
    ASSERT_TRUE(eventually([&] { return (phoneEdit = centreOf(texts, u"编辑"_s)).has_value(); })) << said();
    x.click(*phoneEdit);
    ASSERT_TRUE(eventually(editorShown)) << said();
    x.press(XSession::escape);
    EXPECT_TRUE(eventually([&] { return !editorShown(); }, 5000)) << "Esc left the editor open";
    EXPECT_TRUE(centreOf(texts, u"退出"_s).has_value()) << "Esc in the editor closed the sheet too";
    EXPECT_FALSE(signedOut());
    EXPECT_TRUE(home.settings().contains(u"Quorvin.CloudAuthToken"_s));

    app.terminate();
    ASSERT_TRUE(app.waitForFinished(patienceMs));
    EXPECT_EQ(app.exitCode(), 0) << said();
    QDBusConnection::disconnectFromBus(u"small-desktop"_s);
}

#include "SmokeTest.moc"
