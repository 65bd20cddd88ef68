// One line of the file list without any widget library: the texts an item gives for the list columns
// of its drive, in column order, and what the platform still adds (its name for the item's file type,
// found from the name alone). Each item class fills its own row; the windows and the command line show it.
#pragma once

#include "core/startup/Format.h"

#include <array>
#include <concepts>
#include <cstdint>
#include <exception>
#include <string>

namespace recovery {

class TCustomItem;

// The list columns, in the order every file system shares; the drive titles them.
enum TListColumn : int {
    ColumnName = 0,
    ColumnSize = 1,
    ColumnModified = 2,
    ColumnNumber = 3, // first cluster, MFT entry or first sector
    ColumnCondition = 4,
    ColumnType = 5,
    ColumnAccessed = 6,
    ColumnCreated = 7,
    ColumnLocation = 8,
    ListColumnCount = 9,
};

// What the type cell shows: nothing, or the platform's type name for a file or for a folder named
// TItemRow::TypeName (the name's extension decides; the data is never looked at).
enum class TRowType : std::uint8_t { None, File, Folder };

struct TItemRow {
    std::array<std::u16string, ListColumnCount> Cells;
    TRowType Type = TRowType::None;
    std::u16string TypeName;
    // The item the row stands for.
    const TCustomItem* Item = nullptr;

    // The text of Column; "" for a column outside the list.
    const std::u16string& Cell(int Column) const;
};

// Dates and times of the list in the current language's date style (the program context's
// translation; day first without one). Date 0 gives "".
std::u16string ListDateTime(std::uint16_t Date, std::uint16_t Time);
std::u16string ListDate(std::uint16_t Date);
// A number as the list shows it: decimal, no separators.
template <std::integral TValue> std::u16string ListNumber(TValue Value) {
    return ToUtf16(std::to_string(Value));
}
// The condition word, translated.
std::u16string ListConditionText(std::uint32_t Condition);

// Writes "<Where>: EXCEPTION occured <message> at address: <p>" to the session log.
void LogRowFault(const char* Where, const char* Message);

// Runs Fill; when it throws, the fault is logged under Where and the row keeps what was filled.
template <class TFill> void FillRowGuarded(const char* Where, TFill&& Fill) {
    try {
        Fill();
    } catch (const std::exception& Error) {
        LogRowFault(Where, Error.what());
    }
}

} // namespace recovery
