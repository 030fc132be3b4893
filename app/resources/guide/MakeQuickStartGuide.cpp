// Builds the quick start guide at build time: the chosen pages of the help book one after
// another, each on a new page, as one PDF. Usage: MakeQuickStartGuide out.pdf book.css page.html...

#include <QFile>
#include <QGuiApplication>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextDocument>

#include <cstdio>

namespace
{
QString ReadText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The contents of a page's body; the book's pages are our own, each with one body.
QString Body(const QString& page)
{
    static const QRegularExpression body(QStringLiteral("<body[^>]*>(.*)</body>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = body.match(page);
    return match.hasMatch() ? match.captured(1) : QString();
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf(stderr, "usage: %s out.pdf book.css page.html...\n", argv[0]);
        return 2;
    }
    // Made without a display, wherever the build runs.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QString html = QStringLiteral("<h1>Vistrel Quick Start Guide</h1><p>The first steps with the viewer: its "
                                  "windows, opening images, the study database and the mouse tools. The "
                                  "whole help book is in the Help menu.</p>");
    for (int i = 3; i < argc; ++i)
    {
        const QString body = Body(ReadText(QString::fromLocal8Bit(argv[i])));
        if (body.isEmpty())
        {
            std::fprintf(stderr, "%s: no page body\n", argv[i]);
            return 1;
        }
        html += QStringLiteral("<div style=\"page-break-before: always\">") + body + QStringLiteral("</div>");
    }
    QTextDocument document;
    document.setDefaultStyleSheet(ReadText(QString::fromLocal8Bit(argv[2])));
    document.setHtml(html);
    QPdfWriter writer(QString::fromLocal8Bit(argv[1]));
    writer.setTitle(QStringLiteral("Vistrel Quick Start Guide"));
    writer.setCreator(QStringLiteral("Vistrel"));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(300);
    document.print(&writer);
    return QFile(QString::fromLocal8Bit(argv[1])).size() > 0 ? 0 : 1;
}
