#pragma once

#include "schema/tallyra_database.h"
#include "db/disk_open.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <functional>

namespace tallyra::test {

// A fresh on-disk database (full schema, seeded base categorías and subcategorías A-K).
class CatalogDb {
public:
    CatalogDb() : database(openOnDiskDatabase(home.sharedPaths())) {}
    ~CatalogDb() { database.close(); }

    TempHome home;
    TallyraDatabase database;

    db::ExecResult exec(const QString& sql, db::SqlParams params = {})
    {
        return runTask(database.execute(sql, std::move(params)));
    }

    qint64 count(const QString& sql, db::SqlParams params = {})
    {
        const db::QueryResult result = runTask(database.select(sql, std::move(params)));
        return std::get<qint64>(result.scalar());
    }

    // The database comes with six services and their eligibility; some tests start without them.
    void dropSeededServices()
    {
        exec(QStringLiteral("DELETE FROM service_category_eligibility"));
        exec(QStringLiteral("DELETE FROM services"));
    }

    qint64 categoriaId(const QString& nombre)
    {
        return count(QStringLiteral("SELECT id FROM categorias WHERE nombre = ?"), {nombre});
    }

    qint64 addClient(const QString& name, qint64 categoriaId, std::optional<qint64> subcategoriaId = std::nullopt)
    {
        db::SqlValue sub = subcategoriaId ? db::SqlValue(*subcategoriaId) : db::SqlValue();
        return exec(QStringLiteral("INSERT INTO clients (business_name, categoria_id, subcategoria_id) VALUES (?, ?, ?)"),
                    {name, categoriaId, sub})
            .lastInsertRowId;
    }
};

// Runs `fn` and gives the text form of the E it throws; fails the test when it throws
// nothing or another type.
template <typename E>
QString thrownText(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const E& error) {
        return error.toString();
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected exception: " << other.what();
        return {};
    }
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

} // namespace tallyra::test
