#pragma once

#include "arca/domain/arca_types.h"
#include "vault/domain/secret_text.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QFrame>
#include <QList>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tallyra {

class OpenFileInOs;
class Spinner;
template <typename T>
class PreferenceNotifier;

// What the client page's tax-agency card calls; the app wires each to the agency's services.
struct ArcaSectionDeps {
    // The client's delegation records, ordered by service.
    std::function<QCoro::Task<QList<Delegation>>(qint64 clientId)> listDelegations;
    // The client's stored debt snapshot; none when the portal was never read for the client.
    std::function<QCoro::Task<std::optional<FiscalStatus>>(qint64 clientId)> readFiscalStatus;
    // Reads the portal for the client and stores the snapshot. Gives false, reading nothing,
    // while no studio certificate is stored.
    std::function<QCoro::Task<bool>(qint64 clientId)> pullFiscalStatus;
    // Saves the delegation instructions in the client's documents folder; gives the file's path.
    std::function<QCoro::Task<QString>(qint64 clientId)> generateInstructivo;
    // Seals the client's clave fiscal in the vault.
    std::function<QCoro::Task<void>(qint64 clientId, SecretText clave)> storeClaveFiscal;
    // The agency's production switch, watched; none, loading or failed: test mode.
    PreferenceNotifier<bool>* production = nullptr;
    std::shared_ptr<OpenFileInOs> openFile;
    // Changes the app's location (the agency settings).
    std::function<void(const QString& location)> navigate;
};

// The "ARCA" card of the client's data tab: the test-mode band, the client's last debt snapshot
// with its refresh, the services not yet delegated, and the instructions and clave fiscal
// buttons. It keeps no data of its own.
// Children: "arcaTestModeBand", "arcaStatusSpinner", "arcaStatusError", "arcaStatusEmpty",
// "arcaStatusCaption", "arcaDebtCcma", "arcaDebtTributos", "arcaUpdatedAt", "arcaLastAttemptFailed",
// "arcaRefreshButton", "arcaRefreshSpinner", "arcaDelegationsSpinner", "arcaNotDelegated" chips,
// "arcaDelegationHint", "arcaAllDelegated", "arcaInstructivoButton", "arcaClaveFiscalButton".
class ArcaClientSection final : public QFrame {
    Q_OBJECT
public:
    enum class StatusState { loading, failed, none, loaded };

    ArcaClientSection(qint64 clientId, ArcaSectionDeps deps, QWidget* parent = nullptr);

    StatusState statusState() const { return m_statusState; }
    bool isLoadingDelegations() const { return m_loadingDelegations; }
    bool isPulling() const { return m_pulling; }
    bool isGenerating() const { return m_generating; }

    // The refresh button: reads the portal once at a time, then shows the new snapshot.
    QCoro::Task<void> refreshFiscalStatus();
    // The instructions button: one generation at a time, then the delegations are read again.
    QCoro::Task<void> generateInstructivo();
    // Opens the clave fiscal dialog for the client.
    void openClaveFiscalDialog();

private:
    QCoro::Task<void> loadFiscalStatus();
    QCoro::Task<void> loadDelegations();
    void rebuildStatus();
    void rebuildDelegations();
    void updateProductionBand();
    void updateInstructivoButton();
    QWidget* refreshControl(QWidget* parent);
    QWidget* debtChip(const QString& caption, Money amount, const char* name, QWidget* parent);

    qint64 m_clientId;
    ArcaSectionDeps m_deps;
    StatusState m_statusState = StatusState::loading;
    std::optional<FiscalStatus> m_status;
    quint64 m_statusRead = 0;
    std::optional<QList<Delegation>> m_delegations;
    bool m_loadingDelegations = true;
    bool m_pulling = false;
    bool m_generating = false;

    QWidget* m_band = nullptr;
    QWidget* m_statusArea = nullptr;
    QVBoxLayout* m_statusLayout = nullptr;
    QWidget* m_delegationArea = nullptr;
    QVBoxLayout* m_delegationLayout = nullptr;
    QPushButton* m_instructivo = nullptr;
    Spinner* m_instructivoSpinner = nullptr;
};

// The clave fiscal dialog: the clave twice, hidden, saved sealed in the vault. It never shows a
// stored clave, and overwrites what was typed when it goes. Children: "claveFiscalField",
// "claveFiscalConfirmField", "claveFiscalError", "claveFiscalConfirmError", "claveFiscalSaveError",
// "cancelButton", "saveButton".
class ClaveFiscalDialog final : public QDialog {
    Q_OBJECT
public:
    using Store = std::function<QCoro::Task<void>(qint64 clientId, SecretText clave)>;
    ClaveFiscalDialog(qint64 clientId, Store store, QWidget* parent = nullptr);
    ~ClaveFiscalDialog() override;

    bool isSaving() const { return m_saving; }
    QCoro::Task<void> save();

private:
    bool validate();
    void setSaving(bool saving);

    qint64 m_clientId;
    Store m_store;
    bool m_saving = false;
    QLineEdit* m_clave = nullptr;
    QLineEdit* m_confirm = nullptr;
    QToolButton* m_claveEye = nullptr;
    QToolButton* m_confirmEye = nullptr;
    QLabel* m_claveError = nullptr;
    QLabel* m_confirmError = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_saveButton = nullptr;
};

// The registry row under the new-client dialog's CUIT field: "Verificar en ARCA" while a valid
// CUIT is typed, "Consultando padrón…" while the lookup runs, then the VAT condition, a "baja"
// warning and the fiscal address of the record, or the lookup's error with "Reintentar" under it
// (the same button, relabelled). It takes no space with no valid CUIT, no record and no error.
// The dialog owns the lookup and its state.
// Children: "arcaVerifyButton", "arcaVerifyProgress", "arcaVerifyCondicion", "arcaVerifyBaja",
// "arcaVerifyDomicilio", "arcaVerifyError" (chips keep their text in "<name>Text").
class ArcaVerifyRow final : public QWidget {
    Q_OBJECT
public:
    ArcaVerifyRow(QLineEdit* cuitField, std::function<void()> verify, QWidget* parent = nullptr);

    void setLookup(bool verifying, std::optional<PadronRecord> record, std::optional<QString> error);

private:
    void rebuild();
    QPushButton* verifyButton(bool retry, bool enabled);

    QPointer<QLineEdit> m_cuitField;
    std::function<void()> m_verify;
    bool m_verifying = false;
    std::optional<PadronRecord> m_record;
    std::optional<QString> m_error;
    QVBoxLayout* m_layout = nullptr;
};

// The chip text of a VAT condition.
QString condicionIvaChipText(CondicionIva condicion);

} // namespace tallyra
