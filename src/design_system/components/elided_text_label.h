#pragma once

#include <QLabel>

namespace tallyra {

// No line on a screen shows more characters than this.
constexpr qsizetype kLongestShownText = 1000;

// The text one line can show: itself, or its first kLongestShownText characters and "…". Eliding,
// measuring or laying out a longer one (old or imported data) only costs time on the window's
// thread, at every paint.
QString shownLineText(const QString& text);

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
