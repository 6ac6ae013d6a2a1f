/*
 * Translates between three sets of names: the Material icon names callers hold, the ShellIcon
 * values, and the symbol names the design system draws. shellIconNamed goes from a name to a
 * value; the two render functions go from a value to a symbol through glyphName and leave the
 * drawing to the design system.
 */
#include "app/shell/shell_icons.h"

#include "design_system/components/design_icon.h"

#include <QHash>

namespace tallyra {

namespace {

// The Material Symbol each glyph of the rail and the palette is.
QString glyphName(ShellIcon shellIcon)
{
    // A symbol's name may differ from its enumerator: business gives "domain" and assessment gives
    // "analytics". There is no default case, so a compiler that checks switches can point out a
    // new enumerator without a name.
    switch (shellIcon) {
    case ShellIcon::peopleAlt:
        return QStringLiteral("group");
    case ShellIcon::priceChange:
        return QStringLiteral("price_change");
    case ShellIcon::folder:
        return QStringLiteral("folder");
    case ShellIcon::assessment:
        return QStringLiteral("analytics");
    case ShellIcon::settings:
        return QStringLiteral("settings");
    case ShellIcon::search:
        return QStringLiteral("search");
    case ShellIcon::chevronLeft:
        return QStringLiteral("chevron_left");
    case ShellIcon::chevronRight:
        return QStringLiteral("chevron_right");
    case ShellIcon::personAddAlt:
        return QStringLiteral("person_add");
    case ShellIcon::person:
        return QStringLiteral("person");
    case ShellIcon::chat:
        return QStringLiteral("chat");
    case ShellIcon::keyboardReturn:
        return QStringLiteral("keyboard_return");
    case ShellIcon::close:
        return QStringLiteral("close");
    case ShellIcon::home:
        return QStringLiteral("home");
    case ShellIcon::errorOutline:
        return QStringLiteral("error");
    case ShellIcon::arrowBack:
        return QStringLiteral("arrow_back");
    case ShellIcon::business:
        return QStringLiteral("domain");
    case ShellIcon::tune:
        return QStringLiteral("tune");
    case ShellIcon::category:
        return QStringLiteral("category");
    case ShellIcon::history:
        return QStringLiteral("history");
    case ShellIcon::autoAwesome:
        return QStringLiteral("star_shine");
    case ShellIcon::palette:
        return QStringLiteral("palette");
    case ShellIcon::backup:
        return QStringLiteral("backup");
    case ShellIcon::lock:
        return QStringLiteral("lock");
    case ShellIcon::description:
        return QStringLiteral("description");
    case ShellIcon::accountBalance:
        return QStringLiteral("account_balance");
    case ShellIcon::supportAgent:
        return QStringLiteral("support_agent");
    }
    // Reached only by a value outside the enumeration; the name is then a null string.
    return {};
}

} // namespace

ShellIcon shellIconNamed(const QString& name)
{
    // Built on the first call and kept. It lists only some of the glyphs, and its keys are spelled
    // with underscores, unlike the enumerators.
    static const QHash<QString, ShellIcon> icons = {
        {QStringLiteral("business"), ShellIcon::business},      {QStringLiteral("tune"), ShellIcon::tune},
        {QStringLiteral("category"), ShellIcon::category},      {QStringLiteral("history"), ShellIcon::history},
        {QStringLiteral("auto_awesome"), ShellIcon::autoAwesome}, {QStringLiteral("palette"), ShellIcon::palette},
        {QStringLiteral("chat"), ShellIcon::chat},              {QStringLiteral("backup"), ShellIcon::backup},
        {QStringLiteral("lock"), ShellIcon::lock},              {QStringLiteral("description"), ShellIcon::description},
        {QStringLiteral("account_balance"), ShellIcon::accountBalance},
        {QStringLiteral("support_agent"), ShellIcon::supportAgent},
        {QStringLiteral("folder"), ShellIcon::folder},          {QStringLiteral("settings"), ShellIcon::settings},
    };
    QString base = name;
    // The outlined variant shares the plain glyph. The suffix has 9 characters, so "lock_outlined"
    // becomes "lock"; the test is case-sensitive and looks only at the end.
    if (base.endsWith(QStringLiteral("_outlined")))
        base.chop(9);
    // Names not in the table get the gear, even where a glyph exists: "home" gives settings.
    return icons.value(base, ShellIcon::settings);
}

// One pixmap at a given size. The ratio is 1.0 unless passed, so a caller painting on a scaled
// screen has to give its own.
QPixmap renderShellIcon(ShellIcon icon, int size, const QColor& color, qreal devicePixelRatio)
{
    return designPixmap(glyphName(icon), size, color, devicePixelRatio);
}

// Takes no size or ratio, unlike the pixmap above.
QIcon makeShellIcon(ShellIcon icon, const QColor& color)
{
    return designIcon(glyphName(icon), color);
}

} // namespace tallyra
