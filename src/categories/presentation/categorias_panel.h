#pragma once

#include "categories/domain/categoria.h"
#include "categories/domain/subcategoria.h"
#include "design_system/feedback/confirm_dialog.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QStackedWidget;
class QVBoxLayout;

namespace tallyra {

class CategoriaProviders;
class Clock;

// The "Categorías" section of the settings: every categoría on the left, the selected one with
// its subcategorías on the right. Creates and edits through the categoría and subcategoría
// dialogs, asks before deleting, writes only through the categoría service (so through the audit
// trail), and after each change drops the shared lists so every screen reads them afresh.
// Children: "newCategoriaButton", "categoriasLoading", "categoriasError", "categoriasList",
// "categoriaItem_<id>", "emptyDetail", "categoriaDetail", "detailName", "editCategoriaButton",
// "deleteCategoriaButton", "detailDescripcion", "detailFacts", "subcategoriasSection",
// "addSubcategoriaButton", "subcategoriasLoading", "subcategoriasError", "noSubcategorias",
// "subcategoriaItem_<id>", "editSubcategoria_<id>", "deleteSubcategoria_<id>".
class CategoriasPanel final : public QWidget {
    Q_OBJECT
public:
    // `categorias` (not owned) outlives the panel; `clock` stamps the dialogs' answers.
    CategoriasPanel(CategoriaProviders* categorias, std::shared_ptr<const Clock> clock, QWidget* parent = nullptr);
    ~CategoriasPanel() override;

    const std::optional<Categoria>& selected() const { return m_selected; }
    void select(const Categoria& categoria);

    // What the buttons run.
    QCoro::Task<void> showCategoriaDialog(std::optional<Categoria> editing);
    QCoro::Task<void> deleteCategoria(Categoria categoria);
    QCoro::Task<void> showSubcategoriaDialog(std::optional<Subcategoria> editing);
    QCoro::Task<void> deleteSubcategoria(Subcategoria subcategoria);

protected:
    // A click on a line of the list selects its categoría.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchLists();
    void refreshList();
    void refreshDetail();
    QWidget* buildList(const QList<Categoria>& categorias);
    QWidget* buildDetail(const Categoria& categoria);
    QWidget* buildSubcategorias(const Categoria& categoria, QWidget* parent);
    QWidget* buildSubcategoriaLine(const Subcategoria& subcategoria, QWidget* parent);
    void refresh();
    void showSnack(const QString& message, bool error = false);
    // True when the write succeeded and the panel still lives; a failure is logged and told.
    QCoro::Task<bool> runWrite(QCoro::Task<void> write, QString context);
    // Asks `question`, then runs the removal: true when it was confirmed and succeeded.
    QCoro::Task<bool> deleteAfterQuestion(Confirmation question, std::function<QCoro::Task<void>()> removal,
                                          QString context);

    CategoriaProviders* m_categorias;
    std::shared_ptr<const Clock> m_clock;
    std::optional<Categoria> m_selected;
    qint64 m_watchedSubcategorias = 0;

    QStackedWidget* m_body = nullptr;
    QWidget* m_bodyView = nullptr;
    QVBoxLayout* m_listHolder = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_detailHolder = nullptr;
    QWidget* m_detail = nullptr;
};

} // namespace tallyra
