#pragma once

#include "shared/logging/log_record.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace tallyra {

namespace detail {
struct LoggerNode;
}

// A named logger. Names are dotted paths ("tallyra.settings.backup_service"); the parent of a
// logger is the name up to its last dot, the root's name is empty. Only the root has a level
// (INFO unless changed) and only the root has listeners: every record that passes the level
// reaches them synchronously, in the logging call.
class Logger {
public:
    using Listener = std::function<void(const LogRecord&)>;
    using ListenerId = int;

    // The logger of that name; the same name always gives the same logger.
    static Logger get(const QString& name);
    static Logger root();

    const QString& name() const;
    bool isRoot() const;
    // The root's parent is the root itself.
    Logger parent() const;

    static LogLevel rootLevel();
    static void setRootLevel(LogLevel level);
    bool isLoggable(LogLevel level) const;

    // Listeners of the root's records. Anything a listener throws is swallowed.
    static ListenerId addRootListener(Listener listener);
    static void removeRootListener(ListenerId id);

    void log(LogLevel level, const QString& message, std::exception_ptr error = nullptr,
             const QString& stackTrace = {}) const;

    void finest(const QString& message, std::exception_ptr error = nullptr, const QString& stackTrace = {}) const
    {
        log(LogLevel::finest, message, std::move(error), stackTrace);
    }
    void finer(const QString& message, std::exception_ptr error = nullptr, const QString& stackTrace = {}) const
    {
        log(LogLevel::finer, message, std::move(error), stackTrace);
    }
    void fine(const QString& message, std::exception_ptr error = nullptr, const QString& stackTrace = {}) const
    {
        log(LogLevel::fine, message, std::move(error), stackTrace);
    }
    void config(const QString& message, std::exception_ptr error = nullptr, const QString& stackTrace = {}) const
    {
        log(LogLevel::config, message, std::move(error), stackTrace);
    }
    void info(const QString& message, std::exception_ptr error = nullptr, const QString& stackTrace = {}) const
    {
        log(LogLevel::info, message, std::move(error), stackTrace);
    }
    void warning(const QString& message, std::exception_ptr error = nullptr, const QString& stackTrace = {}) const
    {
        log(LogLevel::warning, message, std::move(error), stackTrace);
    }
    void severe(const QString& message, std::exception_ptr error = nullptr, const QString& stackTrace = {}) const
    {
        log(LogLevel::severe, message, std::move(error), stackTrace);
    }
    void shout(const QString& message, std::exception_ptr error = nullptr, const QString& stackTrace = {}) const
    {
        log(LogLevel::shout, message, std::move(error), stackTrace);
    }

private:
    explicit Logger(std::shared_ptr<const detail::LoggerNode> node) : m_node(std::move(node)) {}

    std::shared_ptr<const detail::LoggerNode> m_node;
};

} // namespace tallyra
