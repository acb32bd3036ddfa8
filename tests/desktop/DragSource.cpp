// A drag source as a file manager is one: a window titled "drag source" that, once pressed,
// drags the files named on its command line, offering to copy, move or link them and proposing
// a move, and prints what the drop target chose ("copy", "move", "link" or "ignore").
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class DragSource final : public QWidget {
public:
    explicit DragSource(QList<QUrl> files)
        : m_files(std::move(files)) {
        setWindowTitle(QStringLiteral("drag source"));
        resize(160, 120);
    }

protected:
    void mousePressEvent(QMouseEvent*) override {
        auto* drag = new QDrag(this);
        auto* files = new QMimeData;
        files->setUrls(m_files);
        drag->setMimeData(files);
        const Qt::DropAction chosen =
            drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
        const char* word = chosen == Qt::CopyAction   ? "copy"
                           : chosen == Qt::MoveAction ? "move"
                           : chosen == Qt::LinkAction ? "link"
                                                      : "ignore";
        std::printf("%s\n", word);
        std::fflush(stdout);
        QApplication::quit();
    }

private:
    QList<QUrl> m_files;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QList<QUrl> files;
    for (int i = 1; i < argc; ++i)
        files << QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i]));
    DragSource source(files);
    source.show();
    return QApplication::exec();
}
