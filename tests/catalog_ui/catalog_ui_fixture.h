#pragma once

#include "app/providers.h"
#include "db/sqlite/sql_value.h"
#include "categories/application/categoria_providers.h"
#include "design_system/feedback/snack_bar.h"
#include "service_catalog/application/service_catalog_service.h"
#include "support/shown_dialog.h"
#include "support/temp_home.h"
#include "support/type_into.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tallyra::test {

// The composition root over a throwaway home (its clock on 2024-06-15) and a shown window that
// hosts the screens, their dialogs and snack bars.
class CatalogUiFixture {
public:
    CatalogUiFixture();
    ~CatalogUiFixture();

    Providers& providers() { return *m_providers; }
    ServiceCatalogService& catalogue();
    CategoriaProviders& categorias();
    QWidget& window() { return m_window; }

    // Places a screen in the window, shown.
    void host(QWidget* screen);

    qint64 count(const QString& sql, db::SqlParams params = {});
    // The change events stored so far.
    qint64 events() { return count(QStringLiteral("SELECT COUNT(*) FROM change_events")); }
    qint64 categoriaId(const QString& nombre);
    // The seeded services go, for the screens that start from an empty catalogue.
    void emptyCatalogue();
    // A service through the catalogue service; `depende` says whether its price depends on the categoría.
    qint64 addService(const QString& code, const QString& name, bool depende = true);
    qint64 addPrice(qint64 serviceId, qint64 categoriaId, qint64 cents, const QString& day);

    // The message of the snack bar on screen, or "".
    QString snackBar();
    // Closes the snack bar on screen and drops those queued behind it.
    void clearSnackBars();

private:
    TempHome m_home;
    std::unique_ptr<Providers> m_providers;
    QWidget m_window;
};

// Runs the event loop, deferred deletions included, until `done` holds (false after the timeout).
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = kPatienceMs)
{
    return QTest::qWaitFor(done, timeoutMs);
}


template <typename T>
T* child(QWidget& root, const QString& name)
{
    T* found = root.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

void click(QWidget& root, const QString& buttonName);

} // namespace tallyra::test
