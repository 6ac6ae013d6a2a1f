#pragma once

#include "vault/vault_test_support.h"

#include "design_system/feedback/one_shot_timer.h"
#include "support/wait_until.h"
#include "vault/presentation/secret_clipboard.h"
#include "vault/presentation/vault_dialogs.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QWidget>

namespace tallyra::test {

namespace detail {
template <typename T>
QCoro::Task<void> keepResult(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out)
{
    out->emplace(co_await std::move(task));
}
} // namespace detail

// Starts a task that a test drives through the screen; the value shows up when it ends.
template <typename T>
std::shared_ptr<std::optional<T>> start(QCoro::Task<T> task)
{
    auto out = std::make_shared<std::optional<T>>();
    auto guard = detail::keepResult(std::move(task), out);
    // The frame frees itself when the task finishes.
    static_cast<void>(guard);
    return out;
}

// One-shot timers fired by hand (the clipboard's clearing).
class ManualOneShots {
public:
    struct Entry {
        std::chrono::milliseconds delay{0};
        std::function<void()> onTimeout;
        bool running = false;
    };

    SecretClipboard::TimerFactory factory()
    {
        return [this]() -> std::unique_ptr<OneShotTimer> {
            auto entry = std::make_shared<Entry>();
            entries.push_back(entry);
            return std::make_unique<Fake>(entry);
        };
    }
    std::vector<std::shared_ptr<Entry>> entries;

    int running() const
    {
        int count = 0;
        for (const auto& entry : entries)
            count += entry->running ? 1 : 0;
        return count;
    }
    class Fake final : public OneShotTimer {
    public:
        explicit Fake(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) {}
        void start(std::chrono::milliseconds delay, std::function<void()> onTimeout) override
        {
            m_entry->delay = delay;
            m_entry->onTimeout = std::move(onTimeout);
            m_entry->running = true;
        }
        void stop() override { m_entry->running = false; }

    private:
        std::shared_ptr<Entry> m_entry;
    };

    // Fires timer `index` (in the order made).
    void fire(std::size_t index)
    {
        auto entry = entries.at(index);
        ASSERT_TRUE(entry->running);
        entry->running = false;
        auto call = entry->onTimeout;
        call();
    }
};

// A window at studio size, shown offscreen, holding the screen under test.
class TestWindow {
public:
    TestWindow()
    {
        window.resize(1200, 800);
        window.show();
    }
    template <typename T>
    T* find(const QString& name = {}) const
    {
        return window.findChild<T*>(name);
    }
    // The shown one among the children of that type (a closed dialog lingers until deleted).
    template <typename T>
    T* visible() const
    {
        for (T* child : window.findChildren<T*>()) {
            if (child->isVisible())
                return child;
        }
        return nullptr;
    }
    QWidget window;
};

// Lets posted events (hide, show, window state) reach their receivers.
inline void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Sets a field's text as typing would (its change signals run).
inline void type(QLineEdit* field, const QString& text)
{
    ASSERT_NE(field, nullptr);
    field->setFocus();
    field->selectAll();
    field->del();
    QTest::keyClicks(field, text);
}

inline void click(QAbstractButton* button)
{
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    button->click();
}

inline QString visibleText(const QLabel* label)
{
    return label && label->isVisible() ? label->text() : QString();
}

} // namespace tallyra::test
