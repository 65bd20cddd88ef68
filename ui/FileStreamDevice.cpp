#include "ui/FileStreamDevice.h"

#include "core/model/FileStream.h"

#include <span>

namespace recovery::ui {

TFileStreamDevice::TFileStreamDevice(TFileStream& Stream, QObject* Parent)
    : QIODevice(Parent), Stream(Stream) {
    open(QIODevice::ReadOnly);
}

TFileStreamDevice::~TFileStreamDevice() {
    close();
}

qint64 TFileStreamDevice::size() const {
    return Stream.Size();
}

qint64 TFileStreamDevice::readData(char* Data, qint64 MaxSize) {
    if (MaxSize <= 0 || pos() >= Stream.Size()) {
        return 0;
    }
    const std::size_t got = Stream.ReadAt(
        pos(), std::span(reinterpret_cast<std::uint8_t*>(Data), static_cast<std::size_t>(MaxSize)));
    // A read that delivers nothing before the end is a failure, not the end of the data.
    if (got == 0) {
        return -1;
    }
    return static_cast<qint64>(got);
}

qint64 TFileStreamDevice::writeData(const char*, qint64) {
    return -1;
}

} // namespace recovery::ui
