#include "setup/StickFigureRenderer.h"

#include <QImage>
#include <QString>

namespace kxo {

std::unique_ptr<QImage> loadStickmanAtlas(const std::filesystem::path& directory)
{
    auto image = std::make_unique<QImage>();
    const std::filesystem::path file = directory / kStickmanAtlasFile;
    if (!image->load(QString::fromStdString(file.string())) || image->isNull()) {
        return nullptr;
    }
    return image;
}

void drawStickman(const FigureContext&) {}
void drawBossStickman(const FigureContext&) {}
void drawCorpseMarkers(const FigureContext&) {}
bool drawStickmanAtlasFrame(Canvas&, const QImage*, int, int, double, double, int, IntPoint, double) { return false; }
void drawHeadphones(Canvas&, IntPoint, int, Colour, int) {}
void drawSmoothHeadphones(Canvas&, PointF, double, Colour, double) {}
void drawAngryEyes(Canvas&, IntPoint, int) {}
void drawSmoothAngryEyes(Canvas&, PointF, double, int) {}

} // namespace kxo
