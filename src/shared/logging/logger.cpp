#include "shared/logging/logger.h"

#include "shared/logging/console.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace tallyra {

namespace detail {
struct LoggerNode {
    QString name;
    std::shared_ptr<const LoggerNode> parent; // null for the root
};
} // namespace detail

namespace {

struct Registry {
    std::mutex nodesMutex;
    std::map<QString, std::shared_ptr<const detail::LoggerNode>> nodes;
    std::shared_ptr<const detail::LoggerNode> root =
        std::make_shared<const detail::LoggerNode>(detail::LoggerNode{QString(), nullptr});
    std::atomic<int> rootLevel{static_cast<int>(LogLevel::info)};

    // Held while records are delivered, so the lines of one record are never interleaved with
    // another's (Qt messages may come from any thread). Recursive: a listener may log.
    std::recursive_mutex deliveryMutex;
    std::vector<std::pair<Logger::ListenerId, Logger::Listener>> listeners;
    Logger::ListenerId nextListenerId = 1;
};

Registry& registry()
{
    // Never destroyed: records may still be logged while the process tears down.
    static Registry* instance = new Registry();
    return *instance;
}

std::shared_ptr<const detail::LoggerNode> nodeFor(Registry& reg, const QString& name)
{
    if (name.isEmpty())
        return reg.root;
    if (auto it = reg.nodes.find(name); it != reg.nodes.end())
        return it->second;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    auto parent = nodeFor(reg, dot < 0 ? QString() : name.left(dot));
    auto node = std::make_shared<const detail::LoggerNode>(detail::LoggerNode{name, std::move(parent)});
    reg.nodes.emplace(name, node);
    return node;
}

} // namespace

Logger Logger::get(const QString& name)
{
    Registry& reg = registry();
    std::lock_guard lock(reg.nodesMutex);
    return Logger(nodeFor(reg, name));
}

Logger Logger::root()
{
    return Logger(registry().root);
}

const QString& Logger::name() const
{
    return m_node->name;
}

bool Logger::isRoot() const
{
    return !m_node->parent;
}

Logger Logger::parent() const
{
    return m_node->parent ? Logger(m_node->parent) : *this;
}

LogLevel Logger::rootLevel()
{
    return static_cast<LogLevel>(registry().rootLevel.load());
}

void Logger::setRootLevel(LogLevel level)
{
    registry().rootLevel.store(static_cast<int>(level));
}

bool Logger::isLoggable(LogLevel level) const
{
    return static_cast<int>(level) >= registry().rootLevel.load();
}

Logger::ListenerId Logger::addRootListener(Listener listener)
{
    Registry& reg = registry();
    std::lock_guard lock(reg.deliveryMutex);
    const ListenerId id = reg.nextListenerId++;
    reg.listeners.emplace_back(id, std::move(listener));
    return id;
}

void Logger::removeRootListener(ListenerId id)
{
    Registry& reg = registry();
    std::lock_guard lock(reg.deliveryMutex);
    std::erase_if(reg.listeners, [id](const auto& entry) { return entry.first == id; });
}

void Logger::log(LogLevel level, const QString& message, std::exception_ptr error, const QString& stackTrace) const
{
    if (!isLoggable(level))
        return;
    LogRecord record;
    record.level = level;
    record.message = message;
    record.loggerName = m_node->name;
    record.time = QDateTime::currentDateTime();
    record.error = std::move(error);
    record.stackTrace = stackTrace;

    Registry& reg = registry();
    std::lock_guard lock(reg.deliveryMutex);
    // A copy, so a listener may add or remove listeners while being called.
    const auto listeners = reg.listeners;
    for (const auto& entry : listeners) {
        try {
            entry.second(record);
        } catch (...) {
            // A listener's failure must never reach the code that logged, and logging it here
            // would call the same listener again: the standard error stream gets it.
            printToStandardError(QStringLiteral("[Logger] a log listener failed on a record of \"")
                                 + record.loggerName + QStringLiteral("\""));
        }
    }
}

} // namespace tallyra
