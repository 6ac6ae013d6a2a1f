#pragma once

#include "client/domain/client.h"
#include "reports/domain/client_statement.h"
#include "reports/export/report_exporter.h"
#include "reports/presentation/report_screens_deps.h"
#include "shared/domain/spanish_text.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <optional>

class QDialog;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace tallyra {

class ReportExportButtons;
struct StatementBatchOutcome;

// The picker's rows: the clients that pass the search, ticked when selected.
class ClientPickerModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { clientIdRole = Qt::UserRole + 1, subtitleRole, bajaRole };
    explicit ClientPickerModel(QObject* parent = nullptr);
    void setRows(QList<Client> rows, const QList<qint64>* selection);
    void selectionChanged();
    const QList<Client>& rows() const { return m_rows; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<Client> m_rows;
    const QList<qint64>* m_selection = nullptr;
};

// A client's name and CUIT prepared once for the picker's search.
struct ClientSearchKeys {
    SearchText name;
    SearchText cuit;
};
ClientSearchKeys clientSearchKeys(const Client& client);

// Whether a client passes the picker's search the way the clients list and the palette match:
// case and accents ignored, a CUIT found with or without its dashes.
bool clientMatchesSearch(const ClientSearchKeys& keys, const SearchNeedle& needle);

// "/reports/client-statement": one client's statement as of a date, exported into the client's
// folder or sent by WhatsApp; without a client, a picker whose selection of two or more clients
// exports all their statements in one run.
// Children: "statementBack", "clientPicker", "pickerSearch", "pickerHeader", "pickerAll",
// "pickerClear", "pickerEmpty" (the line shown when no client passes the search), "asOfChip", "consolidatedSwitch", "statementBody", "batchPanel", "batchTitle",
// "batchSummary", "batchProgressText", "batchProgress", "batchCancel", "batchPdf", "batchCsv",
// "batchXlsx".
class ClientStatementPage final : public QWidget {
    Q_OBJECT
public:
    enum class LoadState { loading, data, error };

    ClientStatementPage(ReportScreensDeps deps, std::optional<qint64> clientId, QWidget* parent = nullptr);
    ~ClientStatementPage() override;

    // What the tests drive and read.
    void setSearch(const QString& text);
    void toggleClient(qint64 clientId);
    void selectAllVisible();
    void clearSelection();
    // The statement "al <day>", a calendar day of the studio.
    void setAsOfDay(const QDate& day);
    void setConsolidated(bool on);
    void exportAs(ReportFormat format);
    void batchExport(ReportFormat format);
    void cancelBatch();
    QCoro::Task<void> sendViaWhatsApp();
    const QList<qint64>& selection() const { return m_selection; }
    std::optional<qint64> previewedClientId() const { return m_previewedId; }
    LoadState clientListState() const { return m_clientsState; }
    LoadState statementState() const { return m_statementState; }
    const std::optional<ClientStatement>& statement() const { return m_statement; }
    bool isExporting() const { return m_exporting; }
    bool isBatchRunning() const { return m_batchRunning; }
    const QDate& asOfDay() const { return m_asOfDay; }
    const QList<Client>& visibleClients() const;
    QWidget* rightPanel() const { return m_right; }

Q_SIGNALS:
    // A statement load, an export or a batch ended (tests wait on them).
    void statementSettled();
    void exportFinished();
    void batchFinished();
    void batchErrorsShown(QDialog* dialog);

private:
    QCoro::Task<void> loadClientList();
    QCoro::Task<void> loadStatement(qint64 clientId);
    QCoro::Task<void> loadParentFlag(qint64 clientId);
    QCoro::Task<void> runExport(ReportFormat format);
    QCoro::Task<void> runBatch(ReportFormat format);
    // The batch's states: running with its progress, then its outcome.
    void startBatch(int total);
    void showBatchProgress(int done);
    void finishBatch();
    void showBatchOutcome(const StatementBatchOutcome& outcome, int total, ReportFormat format);
    // The failed clients' names, each with what happened ("" when nothing more is known).
    void showBatchErrorDetails(const QList<std::pair<QString, QString>>& failures);
    void previewOnlySelected();
    bool hasStatement() const;
    void refreshPicker();
    void rebuildRight();
    void rebuildSingleActions();
    QWidget* buildStatementBody(QWidget* parent);
    QWidget* buildSinglePreviewPanel(QWidget* parent);
    QWidget* buildBatchPanel(QWidget* parent);
    QWidget* buildAsOfChip(QWidget* parent);
    QWidget* buildConsolidatedToggle(QWidget* parent);
    QWidget* buildWhatsAppButton(QWidget* parent);
    ReportExportButtons* buildExportButtons(QWidget* parent);
    void showExporting();
    void pickAsOf();
    void goBack();

    ReportScreensDeps m_deps;
    std::optional<qint64> m_clientId;
    LoadState m_clientsState = LoadState::loading;
    QList<Client> m_clients;
    QList<ClientSearchKeys> m_searchKeys;
    QString m_clientsError;
    QList<qint64> m_selection;
    QString m_search;
    QList<Client> m_visible;
    std::optional<qint64> m_previewedId;
    std::optional<QString> m_previewedName;
    LoadState m_statementState = LoadState::loading;
    std::optional<ClientStatement> m_statement;
    QString m_statementError;
    quint64 m_statementLoads = 0;
    std::optional<bool> m_previewedIsParent;
    bool m_exporting = false;
    QPointer<ReportExportButtons> m_exportButtons;
    QDate m_asOfDay;
    bool m_consolidated = false;
    bool m_batchRunning = false;
    bool m_batchCancelled = false;
    int m_batchDone = 0;
    int m_batchTotal = 0;

    QStackedLayout* m_body = nullptr;
    QWidget* m_right = nullptr;
    QVBoxLayout* m_rightLayout = nullptr;
    QWidget* m_rightContent = nullptr;
    QWidget* m_singleActions = nullptr;
    QWidget* m_singleBody = nullptr;
    QLabel* m_pickerHeader = nullptr;
    QListView* m_pickerList = nullptr;
    QLabel* m_pickerEmpty = nullptr;
    ClientPickerModel* m_pickerModel = nullptr;
    QLabel* m_batchProgressText = nullptr;
    QProgressBar* m_batchProgress = nullptr;
};

} // namespace tallyra
