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

const QHash<QString, std::vector<Command>>& table()
{
    static const QHash<QString, std::vector<Command>> commands{
        {QStringLiteral("Privacy_Microphone"),
         {{gnome, {QStringLiteral("sound")}}, {kde, {QStringLiteral("kcm_pulseaudio")}}, {mixer, {QStringLiteral("--tab=4")}}}},
        {QStringLiteral("Privacy_AudioCapture"),
         {{gnome, {QStringLiteral("sound")}}, {kde, {QStringLiteral("kcm_pulseaudio")}}, {mixer, {QStringLiteral("--tab=2")}}}},
        {QStringLiteral("Privacy_Calendars"),
         {{gnome, {QStringLiteral("online-accounts")}}, {kde, {QStringLiteral("kcm_kaccounts")}}}},
        // Where the user adds an online account whose calendars the desktop then shares.
        {QStringLiteral("InternetAccounts"),
         {{gnome, {QStringLiteral("online-accounts")}}, {kde, {QStringLiteral("kcm_kaccounts")}}}},
        {QStringLiteral("Privacy_Accessibility"),
         {{gnome, {QStringLiteral("universal-access")}}, {kde, {QStringLiteral("kcm_access")}}}},
    };
    return commands;
}

} // namespace

DesktopSettingsPanes::DesktopSettingsPanes()
    : DesktopSettingsPanes([](const QString& program) { return QStandardPaths::findExecutable(program); },
                           [](const QString& path, const QStringList& arguments) {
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
    return table().value(pane);
}

void DesktopSettingsPanes::open(const QString& pane)
{
    const std::vector<Command> candidates = commands(pane);
    if (candidates.empty())
        return;
    for (const Command& command : candidates) {
        const QString path = finder_(command.program);
        if (!path.isEmpty() && starter_(path, command.arguments))
            return;
    }
    SystemLog::shared().write(QStringLiteral("no settings program could show ") + pane);
}

SettingsPanes& SettingsPanes::shared()
{
    if (auto* p = SharedSlot<SettingsPanes>::get())
        return *p;
    static DesktopSettingsPanes system;
    return system;
}

SettingsPanes* SettingsPanes::setShared(SettingsPanes* panes)
{
    return SharedSlot<SettingsPanes>::set(panes);
}

} // namespace lumaret
