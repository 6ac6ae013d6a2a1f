#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>

class QTimer;

namespace tallyra {
class CachedFutureBase;
}

namespace tallyra::db {

class DatabaseConnection;

// Calls `onChange` after committed writes touch one of the watched tables. Commits that come in a
// burst (an import, a monthly run, a loop of single writes) are told once: the first one opens a
// short window and `onChange` runs when it closes, however many commits arrived meanwhile.
// The one header of db/ a screen may include: it reloads from the database's change notices
// without being able to run a statement.
class TableWatch : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDefaultWindow{50};

    TableWatch(DatabaseConnection& database, QSet<QString> tables, std::function<void()> onChange,
               QObject* parent = nullptr, std::chrono::milliseconds window = kDefaultWindow);

private:
    QSet<QString> m_tables;
    std::function<void()> m_onChange;
    QTimer* m_window;
};

// Drops `kept` as a commit that touches one of `tables` is announced, before the writer goes on:
// at once rather than after TableWatch's window, so that no read after that commit is served what
// was made before it. Lasts as long as `kept`.
void dropOnChange(DatabaseConnection& database, QSet<QString> tables, CachedFutureBase& kept);

} // namespace tallyra::db
