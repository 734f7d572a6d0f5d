#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QSystemTrayIcon;
class QWidget;
class RunResults;

// The program's icon in the desktop's system tray, and its notifications. The icon stands there
// while the program starts minimised or checks automatically, when the window is likely out of
// sight; a click on it shows the window. A check nobody watched tells there what it stored. A
// desktop without a tray gets neither, and the window behaves as it does without them.
class TrayPresence : public QObject
{
    Q_OBJECT

public:
    // Whether the desktop has a tray; empty: ask the desktop.
    using Availability = std::function<bool()>;

    explicit TrayPresence(QWidget &window, Availability available = {}, QObject *parent = nullptr);
    ~TrayPresence() override;

    // Shows the icon when the settings want it and the desktop has a tray, else removes it.
    void update(bool startMinimised, bool autoCheck);
    bool iconShown() const;
    // The icon while there is one.
    QSystemTrayIcon *icon() const { return m_icon; }

    // A check has ended: an automatic one that stored addresses is told in a notification.
    // Returns the notification's text, or an empty text when there was none.
    QString checkEnded(const RunResults &results);
    // The sentence telling what a check stored; empty when it stored nothing.
    static QString notificationText(const RunResults &results);

signals:
    // A notification was shown.
    void notified(const QString &title, const QString &text);

private:
    bool trayAvailable() const;
    void showWindow();

    QWidget &m_window;
    Availability m_available;
    QSystemTrayIcon *m_icon = nullptr;
};
