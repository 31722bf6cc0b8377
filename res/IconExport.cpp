// Build helper: writes one of the program's icon images (XPM) as a PNG for
// the desktop's icon theme. Usage: dvkova_icon_export <in.xpm> <out.png>

#include <QImage>

#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <in.xpm> <out.png>\n", argc > 0 ? argv[0] : "icon_export");
        return 2;
    }
    const QImage image(QString::fromLocal8Bit(argv[1]));
    if (image.isNull()) {
        std::fprintf(stderr, "%s: cannot read the image\n", argv[1]);
        return 1;
    }
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "%s: cannot write the image\n", argv[2]);
        return 1;
    }
    return 0;
}
