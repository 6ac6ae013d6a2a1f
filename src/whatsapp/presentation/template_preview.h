#pragma once

#include "whatsapp/domain/template_variable_text.h"

#include <QScrollArea>
#include <QStringList>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace tallyra {

// What the preview draws: the texts as typed and the labels of the inserted variables.
struct TemplatePreviewContent {
    std::optional<QString> header{};
    QString body{};
    std::optional<QString> footer{};
    QStringList buttonTexts{};
    VariableLabels labels{};
};

// A template as the recipient's phone shows the sent message: one chat bubble (header, body,
// footer, time mark) with the buttons under it, sample values in place of the variables. Always
// in the light look of a chat, whatever the application's theme.
// Children: "previewBubble", "previewHeader", "previewBody", "previewFooter", "previewTime",
// "previewButton" (one per button, each with "previewButtonText").
class TemplatePreview final : public QScrollArea {
    Q_OBJECT
public:
    static inline constexpr int maxBubbleWidth = 320;

    explicit TemplatePreview(QWidget* parent = nullptr);

    void setContent(const TemplatePreviewContent& content);

private:
    QWidget* m_column;
    QVBoxLayout* m_buttons;
    QLabel* m_header;
    QLabel* m_body;
    QLabel* m_footer;
};

} // namespace tallyra
