#include "db/migration/schema_migrator.h"

#include "db/schema/all_tables.h"
#include "support/schema/account_tables.h"
#include "db/table/table.h"
#include "shared/domain/error.h"

#include <QDateTime>

namespace tallyra {

namespace {
TALLYRA_DECLARE_ERROR(UnsupportedSchemaVersionException, Error)

struct BaseCategoria {
    const char* nombre;
    const char* legacyCode; // nullptr for "No aplica"
};

const BaseCategoria kBaseCategorias[] = {
    {"Monotributista", "monotributista"},
    {"Responsable Inscripto", "responsable_inscripto"},
    {"Persona física", "persona_fisica"},
    {"PyME / Sociedad", "pyme_sociedad"},
    {"Exento / Consumidor Final", "exento_cf"},
    {"No aplica", nullptr},
};

struct SeedService {
    const char* code;
    const char* name;
    const char* periodicity;
};

const SeedService kSeedServices[] = {
    {"monotributo", "Liquidación Monotributo", "monthly"},
    {"balance", "Balance Anual", "annual"},
    {"sueldos", "Liquidación de Sueldos", "monthly"},
    {"asesoramiento", "Asesoramiento", "monthly"},
    {"ganancias", "Liquidación Ganancias", "monthly"},
    {"iibb", "Ingresos Brutos", "monthly"},
};
} // namespace

SchemaMigrator::SchemaMigrator(db::SqliteConnection& connection) : m_connection(connection) {}

void SchemaMigrator::exec(const QString& sql)
{
    m_connection.execute(sql);
}

void SchemaMigrator::run()
{
    const int from = m_connection.userVersion();
    if (from == 0) {
        create();
        return;
    }
    if (from == kSchemaVersion)
        return;
    if (from < kSchemaVersion)
        runStepsFrom(from);
    // A file of a later version runs no step and is marked as the current one.
    m_connection.setUserVersion(kSchemaVersion);
}

void SchemaMigrator::runStepsFrom(int from)
{
    if (from < 41) {
        throw UnsupportedSchemaVersionException(
            QStringLiteral("La base de datos tiene la versión de esquema %1, que esta versión de Tallyra todavía no "
                           "sabe actualizar.")
                .arg(from));
    }
    using Step = void (SchemaMigrator::*)();
    static const Step steps[] = {
        &SchemaMigrator::upgradeFromV41ToV42, &SchemaMigrator::upgradeFromV42ToV43,
        &SchemaMigrator::upgradeFromV43ToV44, &SchemaMigrator::upgradeFromV44ToV45,
        &SchemaMigrator::upgradeFromV45ToV46, &SchemaMigrator::upgradeFromV46ToV47,
        &SchemaMigrator::upgradeFromV47ToV48, &SchemaMigrator::upgradeFromV48ToV49,
        &SchemaMigrator::upgradeFromV49ToV50, &SchemaMigrator::upgradeFromV50ToV51,
        &SchemaMigrator::upgradeFromV51ToV52, &SchemaMigrator::upgradeFromV52ToV53,
    };
    for (int target = 42; target <= kSchemaVersion; ++target) {
        if (from >= target)
            continue;
        // Each step is atomic and the stored version moves with it, so a failed upgrade
        // stops at a consistent version and a retry continues from there.
        exec(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            (this->*steps[target - 42])();
            m_connection.setUserVersion(target);
            exec(QStringLiteral("COMMIT"));
        } catch (...) {
            if (m_connection.inTransaction())
                exec(QStringLiteral("ROLLBACK"));
            throw;
        }
    }
}

void SchemaMigrator::create()
{
    exec(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        for (const db::TableInfo* table : allTablesInCreationOrder())
            createTable(*table);

        for (const SeedService& service : kSeedServices) {
            db::SqlParams params{QString::fromUtf8(service.code), QString::fromUtf8(service.name),
                                 QString::fromUtf8(service.periodicity)};
            m_connection.execute(QStringLiteral("INSERT INTO \"services\" (\"code\", \"name\", \"periodicity\") VALUES (?, ?, ?)"),
                                 params);
        }
        exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_change_events_entity ON change_events(entity_type, entity_id, timestamp DESC)"));
        exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_change_events_timestamp ON change_events(timestamp DESC)"));
        seedBaseCategorias();
        seedMonotributoSubcategorias();
        seedDefaultEligibility();
        exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_master_fee_categoria ON master_fee(service_id, categoria_id, effective_from) WHERE categoria_id IS NOT NULL"));
        exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_master_fee_subcategoria ON master_fee(service_id, subcategoria_id, effective_from) WHERE subcategoria_id IS NOT NULL"));
        exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_fee_accrual_unique ON ledger_entry (client_id, service_id, period) WHERE entry_type = 'fee_accrual' AND reverts_entry_id IS NULL"));
        exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_client_credentials_client ON client_credentials(client_id)"));
        exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_client_credentials_system ON client_credentials(system)"));
        exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_whatsapp_templates_name_language ON whatsapp_templates(name, language)"));
        exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_whatsapp_sent_messages_wamid ON whatsapp_sent_messages(wamid)"));
        exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_whatsapp_sent_messages_run_id ON whatsapp_sent_messages(run_id)"));
        exec(QStringLiteral("INSERT INTO \"app_preferences\" (\"id\") VALUES (1)"));

        upgradeFromV41ToV42();
        upgradeFromV42ToV43();
        upgradeFromV43ToV44();
        upgradeFromV44ToV45();
        upgradeFromV45ToV46();
        upgradeFromV46ToV47();
        upgradeFromV47ToV48();
        upgradeFromV48ToV49();
        upgradeFromV49ToV50();
        upgradeFromV50ToV51();
        upgradeFromV51ToV52();
        upgradeFromV52ToV53();

        m_connection.setUserVersion(kSchemaVersion);
        exec(QStringLiteral("COMMIT"));
    } catch (...) {
        if (m_connection.inTransaction())
            exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

void SchemaMigrator::createTable(const db::TableInfo& table)
{
    exec(table.createSql());
}

bool SchemaMigrator::hasColumn(const QString& table, const QString& column)
{
    // PRAGMA takes no parameters; table names here are our own constants.
    const db::QueryResult info = m_connection.query(QStringLiteral("PRAGMA table_info('%1')").arg(table));
    const int nameIndex = info.indexOf(QStringLiteral("name"));
    for (const auto& row : info.rows) {
        if (std::get<QString>(row[std::size_t(nameIndex)]) == column)
            return true;
    }
    return false;
}

bool SchemaMigrator::hasTable(const QString& table)
{
    db::SqlParams params{table};
    return !m_connection.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name=?"), params)
                .isEmpty();
}

void SchemaMigrator::safeAddColumnRaw(const QString& table, const QString& column, const QString& declaration)
{
    if (!hasColumn(table, column))
        exec(QStringLiteral("ALTER TABLE \"%1\" ADD COLUMN \"%2\" %3").arg(table, column, declaration));
}

void SchemaMigrator::safeAddColumnTyped(const db::TableInfo& table, const QString& column)
{
    const int index = table.columnIndex(column);
    if (index < 0)
        throw StateError(QStringLiteral("%1 has no column %2").arg(table.sqlName, column));
    if (!hasColumn(table.sqlName, column))
        exec(QStringLiteral("ALTER TABLE \"%1\" ADD COLUMN %2").arg(table.sqlName, table.columns[std::size_t(index)].definitionSql()));
}

void SchemaMigrator::seedBaseCategorias()
{
    for (int i = 0; i < int(std::size(kBaseCategorias)); ++i) {
        const QString nombre = QString::fromUtf8(kBaseCategorias[i].nombre);
        db::SqlParams lookup{nombre};
        if (!m_connection.query(QStringLiteral("SELECT id FROM categorias WHERE nombre = ?"), lookup).isEmpty())
            continue;
        db::SqlParams insert{nombre, qint64(i)};
        m_connection.execute(QStringLiteral("INSERT INTO \"categorias\" (\"nombre\", \"orden\", \"es_base\") VALUES (?, ?, 1)"), insert);
    }
}

void SchemaMigrator::seedMonotributoSubcategorias()
{
    db::SqlParams lookup{QStringLiteral("Monotributista")};
    const db::QueryResult found = m_connection.query(QStringLiteral("SELECT id FROM categorias WHERE nombre = ?"), lookup);
    if (found.isEmpty())
        return;
    const qint64 categoriaId = std::get<qint64>(found.scalar());
    for (int i = 0; i <= 10; ++i) {
        const QString letter(QChar(char16_t(65 + i)));
        db::SqlParams exists{categoriaId, letter};
        if (!m_connection.query(QStringLiteral("SELECT id FROM subcategorias WHERE categoria_id = ? AND nombre = ?"), exists)
                 .isEmpty())
            continue;
        db::SqlParams insert{categoriaId, letter, qint64(i)};
        m_connection.execute(
            QStringLiteral("INSERT INTO \"subcategorias\" (\"categoria_id\", \"nombre\", \"orden\") VALUES (?, ?, ?)"), insert);
    }
}

void SchemaMigrator::seedDefaultEligibility()
{
    exec(QStringLiteral("INSERT OR IGNORE INTO service_category_eligibility (service_id, categoria_id) "
                        "SELECT s.id, c.id FROM services s CROSS JOIN categorias c WHERE c.es_base = 1"));
}

void SchemaMigrator::upgradeFromV41ToV42()
{
    for (const char* column : {"show_reverted_deleted_cta_cte", "show_reverted_deleted_devengamientos",
                               "show_reverted_deleted_pagos"})
        safeAddColumnRaw(QStringLiteral("app_preferences"), QString::fromLatin1(column),
                         QStringLiteral("INTEGER NOT NULL DEFAULT 0"));
    exec(QStringLiteral("UPDATE app_preferences SET "
                        "  show_reverted_deleted_cta_cte = show_reverted_deleted, "
                        "  show_reverted_deleted_devengamientos = show_reverted_deleted, "
                        "  show_reverted_deleted_pagos = show_reverted_deleted"));
    // Imputations of entries that a live reversal reverts are no longer valid.
    const QString revertedLive = QStringLiteral(
        "SELECT e.id FROM ledger_entry e WHERE e.deleted_at IS NULL AND EXISTS ("
        "SELECT 1 FROM ledger_entry r WHERE r.entry_type = 'reversal' AND r.deleted_at IS NULL "
        "AND r.reverts_entry_id = e.id)");
    exec(QStringLiteral("DELETE FROM payment_application WHERE payment_entry_id IN (%1)").arg(revertedLive));
    exec(QStringLiteral("DELETE FROM payment_application WHERE fee_entry_id IN (%1)").arg(revertedLive));
}

void SchemaMigrator::upgradeFromV42ToV43()
{
    safeAddColumnRaw(QStringLiteral("master_key_meta"), QStringLiteral("owner_user_id"), QStringLiteral("TEXT"));
    safeAddColumnRaw(QStringLiteral("client_credentials"), QStringLiteral("owner_user_id"), QStringLiteral("TEXT"));
}

void SchemaMigrator::upgradeFromV43ToV44()
{
    if (!hasTable(QStringLiteral("support_tickets_cache")))
        createTable(supportTicketsCacheTable());
}

void SchemaMigrator::upgradeFromV44ToV45()
{
    safeAddColumnRaw(QStringLiteral("master_key_meta"), QStringLiteral("encoding_version"),
                     QStringLiteral("INTEGER NOT NULL DEFAULT 1"));
}

void SchemaMigrator::upgradeFromV45ToV46()
{
    exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS arca_credentials (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "cert_fingerprint TEXT NOT NULL UNIQUE, cuit TEXT NOT NULL, valid_until TEXT NOT NULL, "
        "cert_file_path TEXT NOT NULL, key_passphrase_vault_id INTEGER, last_wsaa_login_at TEXT, "
        "status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active','expired','revoked')), owner_user_id TEXT)"));
    exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS wsaa_tokens (id INTEGER PRIMARY KEY AUTOINCREMENT, service_id TEXT NOT NULL, "
        "cuit_representada TEXT NOT NULL, token_nonce BLOB NOT NULL, token_ct BLOB NOT NULL, sign_nonce BLOB NOT NULL, "
        "sign_ct BLOB NOT NULL, expires_at TEXT NOT NULL, environment TEXT NOT NULL CHECK (environment IN ('homo','prod')), "
        "owner_user_id TEXT)"));
    exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_wsaa_tokens_service_cuit_env ON wsaa_tokens(service_id, cuit_representada, environment)"));
    exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS client_arca_delegation (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "client_id INTEGER NOT NULL, service TEXT NOT NULL, detected_at TEXT, last_verified_at TEXT, "
        "status TEXT NOT NULL DEFAULT 'unknown' CHECK (status IN ('delegated','not_delegated','unknown')), owner_user_id TEXT)"));
    exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_client_arca_delegation_client_service ON client_arca_delegation(client_id, service)"));
    exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS client_fiscal_status (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "client_id INTEGER NOT NULL REFERENCES clients(id) ON DELETE CASCADE, ccma_debt_cents INTEGER, "
        "tributos_debt_cents INTEGER, fetched_at TEXT NOT NULL, scrape_ok INTEGER NOT NULL CHECK (scrape_ok IN (0,1)), "
        "environment TEXT NOT NULL, owner_user_id TEXT)"));
    exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_client_fiscal_status_client_id ON client_fiscal_status(client_id)"));
    safeAddColumnRaw(QStringLiteral("app_preferences"), QStringLiteral("enable_arca_production"),
                     QStringLiteral("INTEGER NOT NULL DEFAULT 0"));
}

void SchemaMigrator::upgradeFromV46ToV47()
{
    upgradeFromV45ToV46();
    safeAddColumnRaw(QStringLiteral("arca_credentials"), QStringLiteral("key_vault_id"), QStringLiteral("INTEGER"));
}

void SchemaMigrator::upgradeFromV47ToV48()
{
    exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS arca_csr_request (id INTEGER PRIMARY KEY AUTOINCREMENT, cuit TEXT NOT NULL, "
        "organization_name TEXT NOT NULL, common_name TEXT NOT NULL, "
        "environment TEXT NOT NULL CHECK (environment IN ('homo','prod')), pending_key_vault_id INTEGER NOT NULL, "
        "created_at TEXT NOT NULL, owner_user_id TEXT)"));
}

void SchemaMigrator::upgradeFromV48ToV49() {}

void SchemaMigrator::upgradeFromV49ToV50()
{
    safeAddColumnRaw(QStringLiteral("app_preferences"), QStringLiteral("nav_sidebar_collapsed"),
                     QStringLiteral("INTEGER NOT NULL DEFAULT 0"));
}

void SchemaMigrator::upgradeFromV50ToV51()
{
    const QString clients = QStringLiteral("clients");
    safeAddColumnRaw(clients, QStringLiteral("whatsapp_consent_state"),
                     QStringLiteral("TEXT NOT NULL DEFAULT 'not_asked' CHECK (whatsapp_consent_state IN ('not_asked','opted_in','revoked'))"));
    safeAddColumnRaw(clients, QStringLiteral("whatsapp_consent_date"), QStringLiteral("DATETIME"));
    safeAddColumnRaw(clients, QStringLiteral("whatsapp_consent_method"),
                     QStringLiteral("TEXT CHECK (whatsapp_consent_method IS NULL OR whatsapp_consent_method IN ('manual','first_message_reply','reset'))"));
    safeAddColumnRaw(clients, QStringLiteral("owner_user_id"), QStringLiteral("TEXT"));
}

void SchemaMigrator::upgradeFromV51ToV52()
{
    exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS whatsapp_chat_messages (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
        "wamid TEXT NOT NULL, client_id INTEGER REFERENCES clients(id) ON DELETE CASCADE, "
        "direction TEXT NOT NULL CHECK (direction IN ('inbound','outbound')), "
        "type TEXT NOT NULL CHECK (type IN ('text','button','stop','unsupported')), body TEXT, button_payload TEXT, "
        "message_timestamp INTEGER NOT NULL, delivery_status TEXT, owner_user_id TEXT, "
        "created_at INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)))"));
    exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_whatsapp_chat_messages_wamid ON whatsapp_chat_messages(wamid)"));
    exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_whatsapp_chat_messages_client ON whatsapp_chat_messages(client_id, message_timestamp ASC)"));
    exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_whatsapp_chat_messages_orphan ON whatsapp_chat_messages(client_id) WHERE client_id IS NULL"));
    safeAddColumnRaw(QStringLiteral("whatsapp_settings"), QStringLiteral("last_inbound_cursor"), QStringLiteral("TEXT"));
}

void SchemaMigrator::upgradeFromV52ToV53()
{
    exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS bank_statements (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "source TEXT NOT NULL CHECK (source IN ('csv_xls','mercado_pago')), bank_profile TEXT, bank_account_id TEXT, "
        "client_id INTEGER NOT NULL REFERENCES clients(id), original_filename TEXT, content_hash TEXT NOT NULL UNIQUE, "
        "imported_at TEXT NOT NULL, imported_by_user_id TEXT, period_from TEXT NOT NULL, period_to TEXT NOT NULL, "
        "total_lines INTEGER NOT NULL, total_amount_cents INTEGER NOT NULL, currency_code TEXT NOT NULL DEFAULT 'ARS', "
        "owner_user_id TEXT)"));
    exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS bank_statement_lines (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "statement_id INTEGER NOT NULL REFERENCES bank_statements(id), occurred_at TEXT NOT NULL, "
        "amount_cents INTEGER NOT NULL, description TEXT NOT NULL, reference TEXT, counterparty TEXT, external_id TEXT, "
        "match_status TEXT NOT NULL DEFAULT 'unmatched' CHECK (match_status IN ('unmatched','partial','full','manual','non_operational')), "
        "non_operational_category TEXT CHECK (non_operational_category IS NULL OR non_operational_category IN ('tax','interest','fee','internal_transfer','other')), "
        "resolution_notes TEXT, owner_user_id TEXT)"));
    exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS reconciliation_matches (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "bank_statement_line_id INTEGER NOT NULL REFERENCES bank_statement_lines(id), ledger_entry_id INTEGER NOT NULL, "
        "matched_amount_cents INTEGER NOT NULL, "
        "match_confidence TEXT NOT NULL DEFAULT 'exact' CHECK (match_confidence IN ('exact','partial','manual')), "
        "matched_by TEXT NOT NULL DEFAULT 'auto' CHECK (matched_by IN ('auto','manual')), matched_at TEXT NOT NULL, "
        "matched_by_user_id TEXT, notes TEXT)"));
    exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_ledger_entry_client_occurred ON ledger_entry(client_id, occurred_at)"));
    exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_ledger_entry_client_amount ON ledger_entry(client_id, amount_cents)"));
    exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_bank_statement_lines_unmatched ON bank_statement_lines(statement_id, match_status)"));
}

} // namespace tallyra
