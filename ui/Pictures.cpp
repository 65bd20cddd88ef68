#include "ui/Pictures.h"

#include "core/config/OEMSystem.h"
#include "core/startup/ProgramContext.h"

#include <QBitmap>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>
#include <algorithm>
#include <map>

namespace recovery::ui {

namespace {

const int Sizes[] = {16, 22, 32, 48};

// The build's drawings by name with their MD5, from resources/drawn.lst of the running program's folder.
const std::map<std::string, QByteArray>& DrawnPictures() {
    static std::map<std::string, std::map<std::string, QByteArray>> byFolder;
    static const std::map<std::string, QByteArray> none;
    const TProgramContext* program = TProgramContext::Current();
    if (program == nullptr) {
        return none;
    }
    const std::string folder = (program->ProgramDir / "resources").string();
    const auto known = byFolder.find(folder);
    if (known != byFolder.end()) {
        return known->second;
    }
    std::map<std::string, QByteArray>& drawn = byFolder[folder];
    QFile list(QString::fromStdString(folder + "/drawn.lst"));
    if (list.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : list.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() == 2) {
                drawn[fields[1].toStdString()] = fields[0];
            }
        }
    }
    return drawn;
}

QPixmap Draw(const QIcon& Base, int Wanted, TOverlay Overlay) {
    QPixmap picture = Base.pixmap(Wanted, Wanted);
    if (picture.isNull() || Overlay == TOverlay::None) {
        return picture;
    }
    // A picture smaller than asked for comes at its own size: the mark is measured on what came.
    const int Size = std::min(picture.width(), picture.height());
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal mark = Size * 0.5;
    const QRectF corner(Size - mark, Size - mark, mark, mark);
    painter.setPen(QPen(Qt::white, Size / 16.0 + 1));
    if (Overlay == TOverlay::Found) {
        painter.setBrush(QColor(30, 140, 60));
        painter.drawEllipse(corner.adjusted(1, 1, -1, -1));
        painter.setPen(QPen(Qt::white, Size / 12.0 + 1));
        painter.drawLine(QPointF(corner.center().x(), corner.top() + mark * 0.25),
                         QPointF(corner.center().x(), corner.bottom() - mark * 0.25));
        painter.drawLine(QPointF(corner.left() + mark * 0.25, corner.center().y()),
                         QPointF(corner.right() - mark * 0.25, corner.center().y()));
    } else {
        // Deleted: a red cross; a damaged (bad) device: a red disc with a bar.
        painter.setBrush(QColor(190, 30, 30));
        painter.drawEllipse(corner.adjusted(1, 1, -1, -1));
        painter.setPen(QPen(Qt::white, Size / 12.0 + 1));
        const QRectF inner = corner.adjusted(mark * 0.3, mark * 0.3, -mark * 0.3, -mark * 0.3);
        if (Overlay == TOverlay::Deleted) {
            painter.drawLine(inner.topLeft(), inner.bottomRight());
            painter.drawLine(inner.topRight(), inner.bottomLeft());
        } else {
            painter.drawLine(QPointF(inner.left(), inner.center().y()),
                             QPointF(inner.right(), inner.center().y()));
        }
    }
    return picture;
}

} // namespace

void SetUpIconTheme() {
    // The platforms without a desktop theme (offscreen, minimal) search only Qt's own resources.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString icons = data + QStringLiteral("/icons");
        if (!paths.contains(icons) && QFileInfo(icons).isDir()) {
            paths.push_back(icons);
        }
    }
    QIcon::setThemeSearchPaths(paths);
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    // Without a desktop (a bare X server, the offscreen platform) Qt names no theme: Adwaita stands in.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
}

bool IsOemPicture(const std::string& FileName) {
    const Result<std::string> bytes = LoadResourceBitmap(FileName);
    if (!bytes.Ok()) {
        return false;
    }
    const auto drawn = DrawnPictures().find(FileName);
    if (drawn == DrawnPictures().end()) {
        return true;
    }
    const QByteArray sum =
        QCryptographicHash::hash(QByteArray::fromStdString(bytes.Value()), QCryptographicHash::Md5).toHex();
    return sum != drawn->second;
}

QIcon ResourceIcon(const std::string& FileName) {
    const Result<std::string> bytes = LoadResourceBitmap(FileName);
    if (!bytes.Ok()) {
        return {};
    }
    QPixmap picture;
    picture.loadFromData(reinterpret_cast<const uchar*>(bytes.Value().data()),
                         static_cast<uint>(bytes.Value().size()));
    if (picture.isNull()) {
        return {};
    }
    picture.setMask(picture.createMaskFromColor(QColor(255, 0, 255)));
    return QIcon(picture);
}

QIcon WithOverlay(const QIcon& Base, TOverlay Overlay) {
    if (Overlay == TOverlay::None || Base.isNull()) {
        return Base;
    }
    QIcon result;
    QList<QSize> added;
    for (const int size : Sizes) {
        const QPixmap picture = Draw(Base, size, Overlay);
        if (!picture.isNull() && !added.contains(picture.size())) {
            added.push_back(picture.size());
            result.addPixmap(picture);
        }
    }
    return result;
}

QIcon WithConditionDot(const QIcon& Base, std::uint32_t Condition) {
    QColor colour;
    switch (Condition) {
    case 1:
        colour = QColor(30, 150, 60);
        break;
    case 4:
        colour = QColor(230, 170, 20);
        break;
    case 2:
        colour = QColor(200, 40, 40);
        break;
    case 8:
        colour = QColor(140, 140, 140);
        break;
    default:
        return Base;
    }
    QIcon result;
    QList<QSize> added;
    for (const int wanted : Sizes) {
        QPixmap picture = Base.pixmap(wanted, wanted);
        if (picture.isNull()) {
            return Base;
        }
        if (added.contains(picture.size())) {
            continue;
        }
        added.push_back(picture.size());
        const int size = std::min(picture.width(), picture.height());
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(colour);
        const qreal dot = size * 0.4;
        painter.drawEllipse(QRectF(size - dot, 0, dot, dot));
        painter.end();
        result.addPixmap(picture);
    }
    return result;
}

QIcon ProgramIcon(const std::string& ResourceName, const QString& ThemeName, TOverlay Overlay) {
    QIcon base;
    if (!ResourceName.empty() && IsOemPicture(ResourceName)) {
        base = ResourceIcon(ResourceName);
    }
    if (base.isNull() && !ThemeName.isEmpty()) {
        base = QIcon::fromTheme(ThemeName);
    }
    if (base.isNull() && !ResourceName.empty()) {
        base = ResourceIcon(ResourceName);
    }
    return WithOverlay(base, Overlay);
}

} // namespace recovery::ui
