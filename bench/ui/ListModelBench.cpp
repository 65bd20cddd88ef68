// The file list with one million rows: how long the list model takes to take them, the view to show
// them, the condition filter to run over them, and the view to scroll through them page by page and
// to the end. Figures are printed, never asserted. Runs on the offscreen platform unless told otherwise.
#include "core/diskio/Device.h"
#include "core/fat/FATFile.h"
#include "core/fat/FATdrive.h"
#include "core/startup/ProgramContext.h"
#include "ui/models/ItemListModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace recovery;

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication application(argc, argv);
    TProgramContext program;
    const std::size_t count =
        argc > 1 ? static_cast<std::size_t>(std::strtoull(argv[1], nullptr, 10)) : 1000000;

    std::vector<std::unique_ptr<TFATFile>> files;
    files.reserve(count);
    std::vector<TCustomItem*> rows;
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto file = std::make_unique<TFATFile>();
        const std::string number = std::to_string(i);
        file->Name = u"FILE" + std::u16string(number.begin(), number.end()) + u".DAT";
        file->Size = static_cast<std::int64_t>(i * 37 % 100000);
        file->Condition = i % 3 == 0 ? ConditionGood : ConditionPoor;
        file->FirstCluster = static_cast<std::uint32_t>(i + 2);
        rows.push_back(file.get());
        files.push_back(std::move(file));
    }
    const TFATdrive drive;

    ui::TItemListModel model;
    model.SetColumns(drive.SetupColumns());
    QTreeView view;
    view.setUniformRowHeights(true);
    view.setRootIsDecorated(false);
    view.resize(1000, 700);
    view.setModel(&model);

    QElapsedTimer timer;
    timer.start();
    model.SetItems(rows);
    const qint64 fill = timer.restart();
    view.show();
    QApplication::processEvents();
    const qint64 show = timer.restart();
    model.SetConditionMask(ConditionGood);
    QApplication::processEvents();
    const qint64 filter = timer.restart();
    model.SetConditionMask(15);
    QApplication::processEvents();
    timer.restart();
    QScrollBar* bar = view.verticalScrollBar();
    int pages = 0;
    for (int step = 0; step < 200; ++step, ++pages) {
        bar->setValue(bar->value() + bar->pageStep());
        view.viewport()->repaint();
    }
    const qint64 scroll = timer.restart();
    bar->setValue(bar->maximum());
    view.viewport()->repaint();
    const qint64 end = timer.restart();

    std::printf("list model, %zu rows\n", count);
    std::printf("  fill the model:            %6lld ms\n", static_cast<long long>(fill));
    std::printf("  show the view:             %6lld ms\n", static_cast<long long>(show));
    std::printf("  condition filter (1 in 3): %6lld ms (%d rows shown)\n", static_cast<long long>(filter),
                static_cast<int>((count + 2) / 3));
    std::printf("  scroll %d pages:          %6lld ms (%.2f ms a page)\n", pages,
                static_cast<long long>(scroll), pages > 0 ? static_cast<double>(scroll) / pages : 0.0);
    std::printf("  jump to the last row:      %6lld ms\n", static_cast<long long>(end));
    return 0;
}
