#pragma once

#include "categories/domain/subcategoria.h"
#include "categories/presentation/category_form_dialog.h"

#include <memory>
#include <optional>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

namespace tallyra {

class Clock;

// "Nueva subcategoría" / "Editar subcategoría" under a given categoría: builds the subcategoría
// from what was typed and answers it on "Guardar" (accepted, answer()); "Cancelar" and Escape
// answer nothing. It never saves.
// Field keys: "nombre", "descripcion", "codigoAfip", "alicuota", "tope", "orden".
class SubcategoriaEditDialog final : public CategoryFormDialog {
    Q_OBJECT
public:
    // `categoriaId` is the parent the answer belongs to; `editing` the subcategoría to edit, none
    // for a new one; `clock` gives the time the answer carries (the system's when none).
    SubcategoriaEditDialog(qint64 categoriaId, std::optional<Subcategoria> editing,
                           std::shared_ptr<const Clock> clock, QWidget* parent = nullptr);

    // The subcategoría answered by "Guardar"; none until then.
    const std::optional<Subcategoria>& answer() const { return m_answer; }

    void save() override;

private:
    bool validateForm();

    qint64 m_categoriaId;
    std::optional<Subcategoria> m_editing;
    std::optional<Subcategoria> m_answer;
    QLineEdit* m_nombre = nullptr;
    QPlainTextEdit* m_descripcion = nullptr;
    QLineEdit* m_codigoAfip = nullptr;
    QLineEdit* m_alicuota = nullptr;
    QLineEdit* m_tope = nullptr;
    QLineEdit* m_orden = nullptr;
    QCheckBox* m_activa = nullptr;
};

} // namespace tallyra
