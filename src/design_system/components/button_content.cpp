#include "design_system/components/button_content.h"

#include <QEvent>
#include <QLayout>
#include <QPushButton>

namespace tallyra {

namespace {

// The style sheet sets the button's minimum height again every time it polishes the button: when
// the button moves under its parent, when the theme or the interface size changes. Each of those
// ends in a style change or a layout request on the button, after which the content's height is
// set back.
class ContentFit final : public QObject {
public:
    explicit ContentFit(QPushButton* button)
        : QObject(button)
        , m_button(button)
    {
        setObjectName(QStringLiteral("tallyraContentFit"));
        button->installEventFilter(this);
    }

    void fit()
    {
        if (QLayout* layout = m_button->layout())
            m_button->setMinimumHeight(layout->totalMinimumSize().height());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_button && (event->type() == QEvent::StyleChange || event->type() == QEvent::LayoutRequest))
            fit();
        return false;
    }

private:
    QPushButton* m_button;
};

} // namespace

void fitButtonToContent(QPushButton* button)
{
    QLayout* layout = button->layout();
    if (!layout)
        return;
    // The texts take their style sheet fonts now, so the layout measures the real lines.
    button->ensurePolished();
    for (QWidget* child : button->findChildren<QWidget*>())
        child->ensurePolished();
    layout->invalidate();
    auto* fit = static_cast<ContentFit*>(
        button->findChild<QObject*>(QStringLiteral("tallyraContentFit"), Qt::FindDirectChildrenOnly));
    if (!fit)
        fit = new ContentFit(button);
    fit->fit();
}

} // namespace tallyra
