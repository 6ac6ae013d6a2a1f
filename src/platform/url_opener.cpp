/*
 * Refuses an invalid URL before the desktop services see it; otherwise their answer is returned.
 */
#include "platform/url_opener.h"

#include <QDesktopServices>
#include <QUrl>

namespace tallyra {

bool DesktopUrlOpener::openUrl(const QUrl& url)
{
    if (!url.isValid())
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace tallyra
