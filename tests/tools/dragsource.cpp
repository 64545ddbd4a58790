// SPDX-License-Identifier: GPL-3.0-or-later
// dragsource: the start of a drag, as a file manager makes one, for the real-display tests.
//   dragsource FILE... [--text TEXT]
//       shows a window titled "dragsource"; a press of the mouse button in it drags the files
//       (as a text/uri-list, copy or move offered, move preferred as a file manager's is) and
//       TEXT as plain text. Prints the action the drop took ("copy", "move", "link" or
//       "ignore") once the button is let go.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class Source : public QWidget {
public:
    QList<QUrl> urls;
    QString text;

protected:
    void mousePressEvent(QMouseEvent *) override
    {
        auto *drag = new QDrag(this);
        auto *mime = new QMimeData;
        if (!urls.isEmpty())
            mime->setUrls(urls);
        if (!text.isEmpty())
            mime->setText(text);
        drag->setMimeData(mime);
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
        const char *name = action == Qt::CopyAction   ? "copy"
                           : action == Qt::MoveAction ? "move"
                           : action == Qt::LinkAction ? "link"
                                                      : "ignore";
        std::printf("%s\n", name);
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Source source;
    const QStringList arguments = app.arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--text") && i + 1 < arguments.size())
            source.text = arguments[++i];
        else
            source.urls << QUrl::fromLocalFile(arguments[i]);
    }
    source.setWindowTitle(QStringLiteral("dragsource"));
    source.resize(200, 100);
    source.show();
    return app.exec();
}
