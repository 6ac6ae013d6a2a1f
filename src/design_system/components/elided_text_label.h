#pragma once

#include <QLabel>

namespace tallyra {

// One line of text that never widens its parent: cut with an ellipsis to the width it gets,
// with the whole text in its tooltip while cut.
class ElidedTextLabel final : public QLabel {
    Q_OBJECT
public:
    explicit ElidedTextLabel(const QString& text, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return m_fullText; }
    bool isElided() const { return text() != m_fullText; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateShownText();

    QString m_fullText;
    // What is measured and shown: the text, cut when it is longer than any line can show.
    QString m_measured;
};

} // namespace tallyra
