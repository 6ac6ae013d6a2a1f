#pragma once

#include "documents/domain/document_types.h"
#include "documents/presentation/documents_screen_deps.h"
#include "design_system/feedback/modal_overlay.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QMetaType>
#include <QWidget>

#include <optional>

class QComboBox;
class QListView;
class QStackedWidget;

Q_DECLARE_METATYPE(tallyra::DocumentFile)

namespace tallyra {

// "dd/MM/yyyy".
QString formatDocumentDate(const QDateTime& date);
// One decimal with a point: "0.5 KB" below 1048576 bytes, "1.0 MB" from there.
QString formatDocumentSize(qint64 bytes);

// The shown documents, one row each; the row's DocumentFile is under documentRole.
class DocumentsListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int documentRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;
    void setDocuments(QList<DocumentFile> documents);
    const QList<DocumentFile>& documents() const { return m_documents; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<DocumentFile> m_documents;
};

// The actions on one document, over the bottom of the window: "Abrir", "Ver" (PDF only),
// "Abrir ubicación", "Eliminar". Children: "documentActionsTitle", "documentActionOpen",
// "documentActionPreview", "documentActionReveal", "documentActionDelete".
class DocumentActionsSheet final : public ModalOverlay {
    Q_OBJECT
public:
    enum class Action { open, preview, reveal, moveToTrash };

    DocumentActionsSheet(const DocumentFile& document, QWidget* context);

Q_SIGNALS:
    // The sheet has closed itself first; for moveToTrash the user has confirmed.
    void chosen(tallyra::DocumentActionsSheet::Action action);

private:
    QCoro::Task<void> confirmMove();
};

// Asks "¿Mover a la papelera?" over `context`; true only for "Mover".
QCoro::Task<bool> showDeleteConfirmation(QWidget* context);

// The documents of one scope, newest first, with a year and a type filter; a row opens its
// actions. Loads when built and again after any document is moved to the trash.
// Children: "documentsListLoading", "documentsListError", "documentsFilterBar",
// "documentsYearFilter", "documentsKindFilter", "documentsListView", "documentsEmptyState".
class DocumentsList final : public QWidget {
    Q_OBJECT
public:
    static inline const QString emptyText = QStringLiteral("No hay documentos generados todavía.");

    DocumentsList(DocumentsScreenDeps deps, DocumentScope scope, QWidget* parent = nullptr);
    ~DocumentsList() override;

    void reload();
    bool isLoading() const;
    const QList<DocumentFile>& documents() const { return m_documents; }
    QList<DocumentFile> shownDocuments() const { return m_model->documents(); }
    // Newest first.
    const QList<int>& years() const { return m_years; }
    // Without unknown, by label.
    const QList<DocumentKind>& kinds() const { return m_kinds; }
    void selectYear(std::optional<int> year);
    void selectKind(std::optional<DocumentKind> kind);
    // The sheet of a document, as a tap on its row opens it.
    DocumentActionsSheet* openActions(const DocumentFile& document);

Q_SIGNALS:
    // A load ended (successfully or not).
    void loaded(bool ok);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> load(quint64 generation);
    void showDocuments();
    void rebuildFilters();
    void applyFilters();
    void runAction(DocumentActionsSheet::Action action, const DocumentFile& document);
    QCoro::Task<void> openDocument(DocumentFile document);
    QCoro::Task<void> revealDocument(DocumentFile document);
    QCoro::Task<void> moveToTrash(DocumentFile document);

    DocumentsScreenDeps m_deps;
    DocumentScope m_scope;
    quint64 m_generation = 0;
    QList<DocumentFile> m_documents;
    QList<int> m_years;
    QList<DocumentKind> m_kinds;
    std::optional<int> m_year;
    std::optional<DocumentKind> m_kind;
    QStackedWidget* m_stack;
    QWidget* m_loading;
    QWidget* m_error = nullptr;
    QWidget* m_data;
    QWidget* m_filterBar;
    QComboBox* m_yearFilter;
    QComboBox* m_kindFilter;
    QStackedWidget* m_body;
    QListView* m_view;
    DocumentsListModel* m_model;
    QWidget* m_empty;
};

} // namespace tallyra
