// The baseline of the start-up benchmark: a bare Qt Widgets program, written apart from the
// application, that opens the same file through the SQLite C API, reads the first 100 clients in
// Spanish order (its own collation over QCollator: es_AR, case and accents ignored, digits as
// numbers) and shows them in a QTableView. Once the table's rows have been painted it prints
// "bare: first rows painted" on standard output.
//   build/bench/bare_clients_table <file>

#include <QApplication>
#include <QCollator>
#include <QEvent>
#include <QHeaderView>
#include <QLocale>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>

#include <sqlite3.h>

#include <cstdio>

namespace {

int collate(void* collator, int leftLength, const void* left, int rightLength, const void* right)
{
    const QString a = QString::fromUtf8(static_cast<const char*>(left), leftLength);
    const QString b = QString::fromUtf8(static_cast<const char*>(right), rightLength);
    const int order = static_cast<QCollator*>(collator)->compare(a, b);
    if (order != 0)
        return order < 0 ? -1 : 1;
    const int exact = QString::compare(a, b, Qt::CaseSensitive);
    return exact < 0 ? -1 : (exact > 0 ? 1 : 0);
}

class FirstPaint final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_noted) {
            m_noted = true;
            QTimer::singleShot(0, [] {
                std::fputs("bare: first rows painted\n", stdout);
                std::fflush(stdout);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_noted = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bare_clients_table <file>\n");
        return 2;
    }
    QCollator collator{QLocale(QLocale::Spanish, QLocale::Argentina)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);

    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    sqlite3_create_collation_v2(db, "ES", SQLITE_UTF8, &collator, &collate, nullptr);

    auto* model = new QStandardItemModel(0, 3, &application);
    model->setHorizontalHeaderLabels({QStringLiteral("Razón social"), QStringLiteral("CUIT"), QStringLiteral("Teléfono")});
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT business_name, cuit, phone FROM clients ORDER BY business_name COLLATE ES LIMIT 100",
                       -1, &statement, nullptr);
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        QList<QStandardItem*> row;
        for (int column = 0; column < 3; ++column) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            row << new QStandardItem(QString::fromUtf8(text ? text : ""));
        }
        model->appendRow(row);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    if (model->rowCount() == 0) {
        std::fprintf(stderr, "no clients read\n");
        return 1;
    }

    QMainWindow window;
    auto* table = new QTableView(&window);
    table->setModel(model);
    table->horizontalHeader()->setStretchLastSection(true);
    FirstPaint probe;
    table->viewport()->installEventFilter(&probe);
    window.setCentralWidget(table);
    window.resize(1280, 800);
    window.show();
    return application.exec();
}
