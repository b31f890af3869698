import QtQml

// The list helpers that the root and its overlays share: rows of a list model (or of a plain
// array), wrapped indices and the activation keys. Each overlay holds one; they keep no state.
QtObject {
    // A number computed in floating point, stored as a 32-bit integer: clamped, NaN gives 0.
    function to_int(value: real): int {
        if (isNaN(value))
            return 0
        return Math.max(-2147483648, Math.min(2147483647, Math.trunc(value)))
    }

    // (value mod count) made non-negative; NaN (an empty list) gives 0.
    function wrap(value: real, count: real): int {
        let r = value % count
        if (r < 0)
            r += Math.abs(count)
        return to_int(r)
    }

    // Rows of a list model (or of a plain array, as the empty caption list is).
    function row_count(model): int {
        if (!model)
            return 0
        return model.count !== undefined ? model.count : (model.length || 0)
    }

    // Row `index` of a list model, or undefined when the list or the row is missing.
    function row_at(model, index: int) {
        if (index < 0 || index >= row_count(model))
            return undefined
        return model.get ? model.get(index) : model[index]
    }

    function text_at(model, index: int): string {
        const row = row_at(model, index)
        return row === undefined || row === null ? "" : String(row)
    }

    // The texts of the first `count` rows of a list model (fewer when it is shorter).
    function first_rows(model, count: int): var {
        const rows = []
        for (let i = 0; i < Math.min(count, row_count(model)); ++i)
            rows.push(text_at(model, i))
        return rows
    }

    // Return, Enter and Space choose the highlighted row of a popup list.
    function is_activation(key: int): bool {
        return key === Qt.Key_Return || key === Qt.Key_Enter || key === Qt.Key_Space
    }
}
