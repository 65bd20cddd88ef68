// A found file's data as a read-only, random-access QIODevice, so Qt's picture readers and the hex view
// read it in place: every read goes to the file system's stream at the device's position.
#pragma once

#include <QIODevice>

namespace recovery {
class TFileStream;
}

namespace recovery::ui {

class TFileStreamDevice : public QIODevice {
    Q_OBJECT

public:
    // Stream is not owned and must outlive the device; the device is opened read-only at once.
    explicit TFileStreamDevice(TFileStream& Stream, QObject* Parent = nullptr);
    ~TFileStreamDevice() override;

    bool isSequential() const override { return false; }
    qint64 size() const override;

protected:
    qint64 readData(char* Data, qint64 MaxSize) override;
    qint64 writeData(const char* Data, qint64 MaxSize) override;

private:
    TFileStream& Stream;
};

} // namespace recovery::ui
