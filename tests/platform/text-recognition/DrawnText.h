#pragma once

// Pictures of known text, drawn with QPainter, and how many of their words came back.

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace quenlith::test {

// A plain English vocabulary; texts are built from it deterministically.
inline const QStringList& drawnVocabulary()
{
    static const QStringList words = QStringLiteral(
        "the quarterly report shows revenue growth across every region while marketing costs "
        "stayed flat and engineering shipped three major releases before the holiday freeze "
        "customers asked for better search faster exports and clearer invoices so the team "
        "planned a review of onboarding pricing support tickets and the mobile roadmap next week")
        .split(u' ');
    return words;
}

// `count` words of the vocabulary, starting at `offset`, wrapping around.
inline QStringList drawnWords(qsizetype count, qsizetype offset = 0)
{
    const QStringList& vocabulary = drawnVocabulary();
    QStringList words;
    for (qsizetype i = 0; i < count; ++i) {
        words.append(vocabulary.at((offset + i) % vocabulary.size()));
    }
    return words;
}

// Dark text on white, one line per entry, starting at `origin`, lines 1.6 pixel sizes apart.
inline QImage drawTextImage(QSize size, const QStringList& lines, int pixelSize, QPoint origin = {40, 40})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(QColor(20, 20, 20));
    const int step = pixelSize * 16 / 10;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        painter.drawText(QPoint(origin.x(), origin.y() + pixelSize + int(i) * step), lines.at(i));
    }
    painter.end();
    return image;
}

// `words` laid out `perLine` to a line.
inline QStringList linesOf(const QStringList& words, qsizetype perLine)
{
    QStringList lines;
    for (qsizetype i = 0; i < words.size(); i += perLine) {
        lines.append(words.mid(i, perLine).join(u' '));
    }
    return lines;
}

// Share of the expected words (as a multiset, case-insensitive, punctuation ignored) found in
// the recognised text.
inline double wordAccuracy(const QStringList& expected, const QString& recognized)
{
    if (expected.isEmpty()) {
        return 1.0;
    }
    static const QRegularExpression separators(QStringLiteral("[^\\w]+"));
    QHash<QString, int> found;
    for (const QString& word : recognized.toLower().split(separators, Qt::SkipEmptyParts)) {
        ++found[word];
    }
    qsizetype hits = 0;
    for (const QString& word : expected) {
        int& left = found[word.toLower()];
        if (left > 0) {
            --left;
            ++hits;
        }
    }
    return double(hits) / double(expected.size());
}

} // namespace quenlith::test
