#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QLabel;

namespace tallyra {

enum class EmptyStateVariant { empty, filter, error };

struct EmptyStateOptions {
    QString title{};
    // Empty: no message line.
    QString message{};
    // Taken over by the placeholder; none shows no button.
    QAbstractButton* action = nullptr;
    EmptyStateVariant variant = EmptyStateVariant::empty;
    // Replaces the variant's icon.
    QIcon icon{};
};

// The centred placeholder of a list or screen that has nothing to show (empty), whose rows the
// filters hide (filter), or that failed to load (error).
// Children: "emptyStateIcon", "emptyStateTitle", "emptyStateMessage" and the action.
class EmptyState final : public QWidget {
    Q_OBJECT
public:
    explicit EmptyState(EmptyStateOptions options, QWidget* parent = nullptr);

    EmptyStateVariant variant() const { return m_variant; }
    // The colour the icon is drawn in: the error colour for the error variant, textMuted otherwise.
    QColor iconColor() const;

private:
    void refreshIcon();

    EmptyStateVariant m_variant;
    QIcon m_customIcon;
    QLabel* m_icon;
};

} // namespace tallyra
