#pragma once

#include "design_system/feedback/one_shot_timer.h"
#include "design_system/theme/theme.h"
#include "platform/url_opener.h"

#include <QApplication>
#include <QImage>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace tallyra::test {

// A timer the test fires by hand.
class ManualOneShotTimer final : public OneShotTimer {
public:
    void start(std::chrono::milliseconds delay, std::function<void()> onTimeout) override
    {
        m_delay = delay;
        m_onTimeout = std::move(onTimeout);
    }
    void stop() override
    {
        m_delay.reset();
        m_onTimeout = nullptr;
    }
    // Judged by the callback and not by the delay, so a timer started with an empty function
    // counts as inactive.
    bool isActive() const { return static_cast<bool>(m_onTimeout); }
    std::optional<std::chrono::milliseconds> delay() const { return m_delay; }
    void fire()
    {
        // The callback is moved out and the delay cleared before the call, so a callback that
        // starts the timer again keeps its new state. Firing an idle timer does nothing.
        auto onTimeout = std::exchange(m_onTimeout, nullptr);
        m_delay.reset();
        if (onTimeout)
            onTimeout();
    }

private:
    std::optional<std::chrono::milliseconds> m_delay;
    std::function<void()> m_onTimeout;
};

class RecordingUrlOpener final : public UrlOpener {
public:
    bool openUrl(const QUrl& url) override
    {
        // Notes the URL and reports success without opening anything.
        opened.push_back(url);
        return true;
    }
    std::vector<QUrl> opened;
};

inline void applyTheme(Brightness brightness, ThemePalette palette = ThemePalette::warm, InterfaceSize size = InterfaceSize::medium)
{
    // Needs a running QApplication, since the theme is applied to qApp.
    buildBrivantTheme(brightness, palette, size).apply(*qApp);
}

// The colour `over` shows when laid on an opaque `under`.
inline QColor composite(const QColor& over, const QColor& under)
{
    const double a = over.alphaF();
    // Adding 0.5 before the cut to int rounds to the nearest value: 200 over 100 at alpha 0.25
    // gives 125.
    const auto mix = [a](int o, int u) { return static_cast<int>(o * a + u * (1 - a) + 0.5); };
    return QColor(mix(over.red(), under.red()), mix(over.green(), under.green()), mix(over.blue(), under.blue()));
}

// Whether two opaque colours differ by at most `tolerance` in every channel.
inline bool near(const QColor& a, const QColor& b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

inline QImage grabImage(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace tallyra::test
