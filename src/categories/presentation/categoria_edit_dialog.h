#pragma once

#include "categories/domain/categoria.h"
#include "categories/presentation/category_form_dialog.h"

#include <memory>
#include <optional>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

namespace tallyra {

class Clock;

// "Nueva categoría" / "Editar categoría": builds a categoría from what was typed and answers it
// on "Guardar" (accepted, answer()); "Cancelar" and Escape answer nothing. It never saves.
// Field keys: "nombre", "descripcion", "codigoAfip", "alicuota", "orden" (see CategoryFormDialog).
class CategoriaEditDialog final : public CategoryFormDialog {
    Q_OBJECT
public:
    // `editing` is the categoría to edit, none for a new one; `clock` gives the time the answer
    // carries (the system's when none).
    CategoriaEditDialog(std::optional<Categoria> editing, std::shared_ptr<const Clock> clock,
                        QWidget* parent = nullptr);

    // The categoría answered by "Guardar"; none until then.
    const std::optional<Categoria>& answer() const { return m_answer; }

    void save() override;

private:
    bool validateForm();

    std::optional<Categoria> m_editing;
    std::optional<Categoria> m_answer;
    QLineEdit* m_nombre = nullptr;
    QPlainTextEdit* m_descripcion = nullptr;
    QLineEdit* m_codigoAfip = nullptr;
    QLineEdit* m_alicuota = nullptr;
    QLineEdit* m_orden = nullptr;
    QCheckBox* m_activa = nullptr;
};

} // namespace tallyra
