#pragma once

#include "documents/application/documents_use_cases.h"
#include "documents/presentation/documents_screen_deps.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QWidget>

class QListView;
class QStackedWidget;
class QTabBar;

namespace tallyra {

class DocumentsList;

// Once per installation: where documents are stored now, with "Entendido".
// Children: "documentsWelcomeText", "documentsWelcomeDismiss". Hidden while the state loads,
// after a failed read and once seen.
class DocumentsWelcomeBanner final : public QWidget {
    Q_OBJECT
public:
    static inline const QString text = QStringLiteral(
        "A partir de esta versión, los documentos se guardan en Documentos/Brivant/tallyra/. Los archivos generados "
        "antes de la actualización siguen en su carpeta original - buscalos a mano una última vez.");

    DocumentsWelcomeBanner(DocumentsWelcomeBannerNotifier& notifier, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    DocumentsWelcomeBannerNotifier& m_notifier;
};

// The picker's rows; the row's client is under clientRole.
class ClientsWithDocumentsModel final : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int clientIdRole = Qt::UserRole + 1;
    static constexpr int countRole = Qt::UserRole + 2;

    using QAbstractListModel::QAbstractListModel;
    void setClients(QList<ClientWithDocuments> clients);
    const QList<ClientWithDocuments>& clients() const { return m_clients; }

    // The client's name, or "Cliente N° <id> (eliminado)" when it has none.
    static QString titleOf(const ClientWithDocuments& client);
    // "0 docs", "1 doc", "3 docs".
    static QString countText(int count);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<ClientWithDocuments> m_clients;
};

// The clients that have documents, by name; a row leads to that client's documents.
// Children: "clientPickerLoading", "clientPickerError", "clientPickerEmpty", "clientPickerView".
class ClientDocumentsPickerPage final : public QWidget {
    Q_OBJECT
public:
    static inline const QString emptyText = QStringLiteral("No hay clientes con documentos generados todavía.");

    explicit ClientDocumentsPickerPage(DocumentsScreenDeps deps, QWidget* parent = nullptr);

    void reload();
    const QList<ClientWithDocuments>& clients() const { return m_model->clients(); }
    // What a tap on the client's row does.
    void openClient(const ClientWithDocuments& client);

Q_SIGNALS:
    void loaded(bool ok);

private:
    QCoro::Task<void> load(quint64 generation);

    DocumentsScreenDeps m_deps;
    quint64 m_generation = 0;
    QStackedWidget* m_stack;
    QWidget* m_loading;
    QWidget* m_error = nullptr;
    QWidget* m_empty;
    QListView* m_view;
    ClientsWithDocumentsModel* m_model;
};

// One client's documents from every folder of that client, whatever its name is now.
class ClientDocumentsSection final : public QWidget {
    Q_OBJECT
public:
    ClientDocumentsSection(DocumentsScreenDeps deps, qint64 clientId, QWidget* parent = nullptr);

    qint64 clientId() const { return m_clientId; }
    DocumentsList* list() const { return m_list; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    qint64 m_clientId;
    DocumentsList* m_list;
    bool m_shownBefore = false;
};

// The page of "/documents/client/:clientId": a bar with the client's name (when the picker gave
// it) over the section.
class ClientDocumentsPage final : public QWidget {
    Q_OBJECT
public:
    ClientDocumentsPage(DocumentsScreenDeps deps, qint64 clientId, const QString& clientName, QWidget* parent = nullptr);

    ClientDocumentsSection* section() const { return m_section; }

private:
    ClientDocumentsSection* m_section;
};

// "/documents": the banner, then the tabs "General" (the general folder) and "Por cliente".
// Children: "documentsHomeTabs" (QTabBar), "documentsHomeBanner".
class DocumentsHomePage final : public QWidget {
    Q_OBJECT
public:
    explicit DocumentsHomePage(DocumentsScreenDeps deps, QWidget* parent = nullptr);

    QTabBar* tabs() const { return m_tabs; }
    DocumentsList* generalList() const { return m_general; }
    ClientDocumentsPickerPage* picker() const { return m_picker; }

private:
    QTabBar* m_tabs;
    QStackedWidget* m_pages;
    DocumentsList* m_general;
    ClientDocumentsPickerPage* m_picker;
};

} // namespace tallyra
