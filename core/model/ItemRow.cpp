#include "core/model/ItemRow.h"

#include "core/config/Translation.h"
#include "core/model/CustomItem.h"
#include "core/model/DosTime.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"

namespace recovery {

namespace {

const TTranslation* CurrentTranslation() {
    const TProgramContext* context = TProgramContext::Current();
    return context != nullptr ? context->Translation.get() : nullptr;
}

} // namespace

const std::u16string& TItemRow::Cell(int Column) const {
    static const std::u16string empty;
    return Column >= 0 && Column < ListColumnCount ? Cells[static_cast<std::size_t>(Column)] : empty;
}

std::u16string ListDateTime(std::uint16_t Date, std::uint16_t Time) {
    const TTranslation* translation = CurrentTranslation();
    return translation != nullptr ? translation->FormatDosDateTime(Time, Date)
                                  : FormatDosDateTime(Date, Time);
}

std::u16string ListDate(std::uint16_t Date) {
    const TTranslation* translation = CurrentTranslation();
    return translation != nullptr ? translation->FormatDosDate(Date) : FormatDosDate(Date);
}

std::u16string ListConditionText(std::uint32_t Condition) {
    return TranslateText(ConditionWord(Condition));
}

void LogRowFault(const char* Where, const char* Message) {
    // C++ gives no code address for an exception: the field shows a null pointer.
    LogMsg(Format("%s: EXCEPTION occured %s at address: %p", {Where, Message, nullptr}));
}

} // namespace recovery
