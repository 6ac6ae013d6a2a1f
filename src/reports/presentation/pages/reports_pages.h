#pragma once

#include "reports/presentation/report_screens_deps.h"

#include <QFrame>
#include <QWidget>

class QBoxLayout;
class QGridLayout;

namespace tallyra {

class WhatsAppTemplateGate;

// Offers the six built-in templates to the template gate once per run of the application, the
// first time the reports page is shown; a failure is logged and not retried in that run.
class BaseTemplateRegistration {
public:
    QCoro::Task<void> ensureRegistered(std::shared_ptr<WhatsAppTemplateGate> gate);
    bool attempted() const { return m_attempted; }

private:
    bool m_attempted = false;
};

// A card that acts as one button (mouse, Enter or Space).
class ReportCard final : public QFrame {
    Q_OBJECT
public:
    explicit ReportCard(QWidget* parent = nullptr);

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// "/reports": the three most used reports and the way to the catalogue. The cards stand side
// by side from 900 pixels of width, stacked below that.
// Children: "reportsTitle", "reportsSubtitle", "reportCard" ×3 (property "route"), "moreReports".
class ReportsPage final : public QWidget {
    Q_OBJECT
public:
    explicit ReportsPage(ReportScreensDeps deps, QWidget* parent = nullptr);
    bool cardsSideBySide() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrangeCards(int width);
    ReportScreensDeps m_deps;
    QBoxLayout* m_cards;
};

// "/reports/catalog": every report as a card; the group report first, only while account groups
// are switched on. Children: "catalogBack", "catalogCard" (properties "letter" and "route").
class ReportsCatalogPage final : public QWidget {
    Q_OBJECT
public:
    explicit ReportsCatalogPage(ReportScreensDeps deps, QWidget* parent = nullptr);
    QList<ReportCard*> cards() const { return m_cardWidgets; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildCards();
    void placeCards();
    ReportScreensDeps m_deps;
    QWidget* m_grid;
    QGridLayout* m_gridLayout;
    QList<ReportCard*> m_cardWidgets;
    int m_columns = 0;
};

} // namespace tallyra
