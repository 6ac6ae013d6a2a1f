#pragma once

class QUrl;

namespace tallyra {

// Hands a URL to the operating system's default handler (browser, messaging app).
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // True when the system accepted the URL; callers may ignore the answer.
    virtual bool openUrl(const QUrl& url) = 0;
};

// The real adapter: the URL is passed as data to the desktop services, never spliced into a command.
class DesktopUrlOpener final : public UrlOpener {
public:
    bool openUrl(const QUrl& url) override;
};

} // namespace tallyra
