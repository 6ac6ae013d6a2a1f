#pragma once

#include "flows/presentation/action_draft.h"
#include "flows/presentation/flow_screens.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;

namespace tallyra {

// One variable's source: "Variable {{n}}" and a drop-down of the ten sources; flagged, it says
// "Requerido" in the error colour. Children: "variableCombo_<n>", "variableRequired_<n>".
class VariableMappingRow final : public QWidget {
    Q_OBJECT
public:
    VariableMappingRow(int number, std::optional<VariableSource> source, bool flagged,
                       std::function<void(const VariableSource&)> onChosen, QWidget* parent = nullptr);
    QComboBox* combo() const { return m_combo; }

private:
    QComboBox* m_combo;
};

// The template's body with the preview values, on the pale green of an outgoing chat message.
QLabel* makeTemplatePreviewBubble(const MessageTemplate& messageTemplate, const QHash<int, QString>& values,
                                  QWidget* parent);

// The WhatsApp part of an action card: the approved template, the source of each of its variables
// and a preview for a client. Children: "templateCombo", "templatesSpinner", "templatesError",
// "emptyTemplates" ("createTemplateButton"), "legacyBanner" ("legacyTemplateCombo"),
// "draftError", "mappingHeading", "previewHeading", "previewClientCombo", "previewSpinner",
// "previewBubble".
class WhatsAppActionEditor final : public QWidget {
    Q_OBJECT
public:
    WhatsAppActionEditor(std::shared_ptr<ActionDraft> draft, std::function<void()> onChanged, FlowScreensDeps deps,
                         QWidget* parent = nullptr);

    const std::shared_ptr<ActionDraft>& draft() const { return m_draft; }
    // What a choice in the drop-downs does.
    void chooseTemplate(const QString& id);
    void chooseLegacyTemplate(const QString& id);
    void chooseSource(int number, const VariableSource& source);
    void choosePreviewClient(int index);
    const std::optional<QHash<int, QString>>& previewValues() const { return m_previewValues; }
    bool isResolving() const { return m_resolving; }
    // Redraws from the draft (the page's save sets its error text).
    void refresh();

Q_SIGNALS:
    void previewResolved();

private:
    void rebuild();
    void lookUpStoredTemplate(const QList<MessageTemplate>& templates);
    void buildEditor(QLayout* layout, const QList<MessageTemplate>& templates);
    void buildLegacy(QLayout* layout);
    QWidget* templateListState(QWidget* parent, const QString& errorPrefix) const;
    QComboBox* templateCombo(const QList<MessageTemplate>& templates, const QString& objectName, QWidget* parent) const;
    void changed();
    static QCoro::Task<void> loadClients(QPointer<WhatsAppActionEditor> self, FlowScreensDeps deps);
    static QCoro::Task<void> resolvePreview(QPointer<WhatsAppActionEditor> self, FlowScreensDeps deps, Client client,
                                            MessageTemplate messageTemplate, VariableMappingList mappings);

    std::shared_ptr<ActionDraft> m_draft;
    std::function<void()> m_onChanged;
    FlowScreensDeps m_deps;
    QWidget* m_content = nullptr;
    std::optional<QList<Client>> m_clients;
    std::optional<Client> m_previewClient;
    std::optional<QHash<int, QString>> m_previewValues;
    bool m_resolving = false;
    bool m_templateResolved = false;
};

} // namespace tallyra
