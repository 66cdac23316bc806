/*
 * Keeps one array per column, so a cell is root_[column][row] and a row is just the cells at the
 * same index across the columns. Empty cells are stored as KRNull to hold their place and become
 * nil again when read singly. Columns may differ in length, because a single cell can be appended
 * to one of them, so methods check each column's own size.
 */
#include "framework/debug/KRDataTable.h"

#include "framework/categories/KRArray.h"

OS_REGISTER(KRDataTable) {}

std::shared_ptr<KRDataTable> KRDataTable::tableWithColumnCount(std::uint64_t columnCount) {
    return std::make_shared<KRDataTable>(columnCount);
}

void KRDataTable::initWithColumnCount(std::uint64_t columnCount) {
    columnCount_ = columnCount;
    reset();
}

void KRDataTable::reset() {
    root_.clear();
    for (std::uint64_t c = 0; c < columnCount_; ++c) {
        os::Array column;
        column.items().reserve(8);
        root_.push_back(column);
    }
}

std::uint64_t KRDataTable::count() const { return root_.empty() ? 0 : root_[0].size(); }

void KRDataTable::addRowWithArray(const os::Array& row) {
    for (std::uint64_t c = 0; c < columnCount_; ++c) {
        os::Value v = c < row.size() ? row[c] : os::Value::krNull();
        // Every column grows by exactly one cell: with three columns, the row ["a"] stores "a",
        // KRNull, KRNull.
        root_[c].push_back(v.isNil() ? os::Value::krNull() : v);
    }
}

os::Value KRDataTable::elementWithRow_column(std::uint64_t row, std::uint64_t column) const {
    if (column >= columnCount_ || row >= root_[column].size()) return {};
    const os::Value& v = root_[column][row];
    return v.isKRNull() ? os::Value() : v;
}

void KRDataTable::setElementWithRow_column_value(std::uint64_t row, std::uint64_t column, const os::Value& value) {
    if (column >= columnCount_) return;
    os::Array& col = root_[column];
    os::Value v = value.isNil() ? os::Value::krNull() : value;
    // In a column of 2 cells, rows 0 and 1 overwrite, row 2 appends and row 3 is dropped, so a
    // column never gets a gap.
    if (row < col.size()) col.set(row, v);
    else if (row == col.size()) col.push_back(v);
}

void KRDataTable::setRowWithArray_row(const os::Array& row, std::uint64_t rowIndex) {
    for (std::uint64_t i = 0; i < row.size() && i < columnCount_; ++i) setElementWithRow_column_value(rowIndex, i, row[i]);
}

os::Array KRDataTable::objectsAtRow(std::uint64_t row) const {
    os::Array out;
    out.items().reserve(8);
    for (std::uint64_t c = 0; c < columnCount_; ++c)
        out.push_back(row < root_[c].size() ? root_[c][row] : os::Value::krNull());
    return out;
}

void KRDataTable::removeRow(std::uint64_t row) {
    // Columns too short to have this row are left as they are.
    for (auto& col : root_)
        if (row < col.size()) col.removeAt(row);
}

void KRDataTable::removeLastRow() {
    for (auto& col : root_)
        if (!col.empty()) col.removeAt(col.size() - 1);
}

std::string KRDataTable::description() const {
    std::string text;
    text.reserve(1024);
    return descriptionWithNil(text);
}

std::string& KRDataTable::descriptionWithNil(std::string& text) const {
    for (std::uint64_t r = 0; r < count(); ++r) text += KRArray::description(objectsAtRow(r));
    return text;
}
