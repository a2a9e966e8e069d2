/*
 * Opens a desktop settings program on the pane asked for. A fixed table maps pane names to
 * candidate programs and to a phrase for opening the pane by hand. open() passes the candidates
 * through the finder and then the starter, stopping at the first that starts; if none does, the
 * phrase goes to a callback, or a line to the system log when no callback is set.
 */
#include "platform/SettingsPanes.h"

#include "platform/Shared.h"
#include "platform/SystemLog.h"

#include <QHash>
#include <QProcess>
#include <QStandardPaths>

namespace lumaret {

namespace {

using Command = DesktopSettingsPanes::Command;

const QString gnome = QStringLiteral("gnome-control-center");
const QString kde = QStringLiteral("systemsettings");
const QString mixer = QStringLiteral("pavucontrol");

// The programs that can show a pane, and what to open by hand when none starts.
struct Pane {
    std::vector<Command> commands;
    QString byHand;
};

const QHash<QString, Pane>& table()
{
    static const QString sound = QStringLiteral("your desktop’s sound settings or pavucontrol");
    static const QString accounts = QStringLiteral("your desktop’s online accounts settings");
    static const QHash<QString, Pane> panes{
        {QStringLiteral("Privacy_Microphone"),
         {{{gnome, {QStringLiteral("sound")}}, {kde, {QStringLiteral("kcm_pulseaudio")}}, {mixer, {QStringLiteral("--tab=4")}}},
          sound}},
        {QStringLiteral("Privacy_AudioCapture"),
         {{{gnome, {QStringLiteral("sound")}}, {kde, {QStringLiteral("kcm_pulseaudio")}}, {mixer, {QStringLiteral("--tab=2")}}},
          sound}},
        {QStringLiteral("Privacy_Calendars"),
         {{{gnome, {QStringLiteral("online-accounts")}}, {kde, {QStringLiteral("kcm_kaccounts")}}}, accounts}},
        // Where the user adds an online account whose calendars the desktop then shares.
        {QStringLiteral("InternetAccounts"),
         {{{gnome, {QStringLiteral("online-accounts")}}, {kde, {QStringLiteral("kcm_kaccounts")}}}, accounts}},
        {QStringLiteral("Privacy_Accessibility"),
         {{{gnome, {QStringLiteral("universal-access")}}, {kde, {QStringLiteral("kcm_access")}}},
          QStringLiteral("your desktop’s accessibility settings")}},
    };
    return panes;
}

} // namespace

DesktopSettingsPanes::DesktopSettingsPanes()
    : DesktopSettingsPanes([](const QString& program) { return QStandardPaths::findExecutable(program); },
                           [](const QString& path, const QStringList& arguments) {
                               // Detached, so open() does not wait and the settings program can
                               // outlive this one; true means that it started, not that it shows
                               // the pane.
                               return QProcess::startDetached(path, arguments);
                           })
{
}

DesktopSettingsPanes::DesktopSettingsPanes(Finder finder, Starter starter)
    : finder_(std::move(finder))
    , starter_(std::move(starter))
{
}

std::vector<Command> DesktopSettingsPanes::commands(const QString& pane)
{
    // For a name not in the table, value() gives a default Pane: the list is empty, and open()
    // returns before reporting anything.
    return table().value(pane).commands;
}

QString DesktopSettingsPanes::byHand(const QString& pane)
{
    return table().value(pane).byHand;
}

void DesktopSettingsPanes::open(const QString& pane)
{
    const std::vector<Command> candidates = commands(pane);
    if (candidates.empty())
        return;
    // A program that is missing, or is found but fails to start, gives way to the next: for
    // Privacy_Microphone gnome-control-center, then systemsettings, then pavucontrol.
    for (const Command& command : candidates) {
        const QString path = finder_(command.program);
        if (!path.isEmpty() && starter_(path, command.arguments))
            return;
    }
    if (unopened)
        unopened(pane, byHand(pane));
    else
        SystemLog::shared().write(QStringLiteral("no settings program could show ") + pane);
}

SettingsPanes& SettingsPanes::shared()
{
    if (auto* p = SharedSlot<SettingsPanes>::get())
        return *p;
    // Built on first use, when the slot is empty. The slot holds a plain pointer, so an installed
    // instance must outlive its use.
    static DesktopSettingsPanes system;
    return system;
}

SettingsPanes* SettingsPanes::setShared(SettingsPanes* panes)
{
    return SharedSlot<SettingsPanes>::set(panes);
}

} // namespace lumaret
