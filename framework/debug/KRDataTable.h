#pragma once
// KRDataTable — a table of a fixed number of columns and a growing number of rows,
// stored by column. An empty cell holds KRNull and reads back as nil.
//
// Row and column indexes outside the table are caller errors; here they read as
// nil and are ignored by the writing operations rather than touching memory.
// One thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/core/Object.h"
#include "os/core/Value.h"

class KRDataTable : public os::Object {
    OS_CLASS(KRDataTable, os::Object)
public:
    static std::shared_ptr<KRDataTable> tableWithColumnCount(std::uint64_t columnCount);
    KRDataTable() : KRDataTable(1) {}
    explicit KRDataTable(std::uint64_t columnCount) { initWithColumnCount(columnCount); }
    void initWithColumnCount(std::uint64_t columnCount);

    void reset();
    void removeAllRows() { reset(); }
    std::uint64_t columnCount() const { return columnCount_; }
    // Rows: the length of column 0.
    std::uint64_t count() const;

    // Column c gets element c, or KRNull when the array is shorter; elements past
    // the column count are ignored.
    void addRowWithArray(const os::Array& row);
    os::Value elementWithRow_column(std::uint64_t row, std::uint64_t column) const;
    // Stores the value (nil as KRNull); a row equal to the column's length appends
    // to that column alone.
    void setElementWithRow_column_value(std::uint64_t row, std::uint64_t column, const os::Value& value);
    // Element i into column i; elements past the column count are ignored.
    void setRowWithArray_row(const os::Array& row, std::uint64_t rowIndex);
    // The row's cells from column 0 up, empty cells as KRNull.
    os::Array objectsAtRow(std::uint64_t row) const;
    void removeRow(std::uint64_t row);
    void removeLastRow();

    std::string description() const override;
    // Appends each row's array text form, rows one after another, to `text`.
    std::string& descriptionWithNil(std::string& text) const;

private:
    std::uint64_t columnCount_ = 0;
    std::vector<os::Array> root_;
};
