/*
 * Turns a name or a raw role value into the initials, colour and title that QML draws, going
 * through personRole() and the functions that take the enum.
 */
#include "mainwindow/PeopleRoles.h"

#include "indicator/Palette.h"
#include "session/IndicatorModel.h"

namespace lumaret {

QColor tint(PersonRole role)
{
    switch (role) {
    case PersonRole::customer: return Palette::teal();
    case PersonRole::prospect: return Palette::sky();
    case PersonRole::coworker: return QColor(201, 205, 212);
    case PersonRole::other: return Palette::steel();
    }
    // Reached only by a value outside the enumerators above, such as one cast from a number.
    return Palette::steel();
}

QString PeopleRoles::initials(const QString& name)
{
    return IndicatorModel::initials(name, QStringLiteral("?"));
}

QColor PeopleRoles::tintOf(const QString& raw)
{
    return tint(personRole(raw).value_or(PersonRole::other));
}

QString PeopleRoles::titleOf(const QString& raw)
{
    return title(personRole(raw).value_or(PersonRole::other));
}

QStringList PeopleRoles::all()
{
    QStringList raws;
    // Written out by hand, so a new role appears only once added here.
    for (PersonRole role : {PersonRole::customer, PersonRole::prospect, PersonRole::coworker, PersonRole::other})
        raws << rawValue(role);
    return raws;
}

} // namespace lumaret
