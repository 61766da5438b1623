#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace quenlith {

// One recalled memory as the feed keeps it.
struct RecalledMemorySummary {
    static constexpr qsizetype previewLength = 100;

    QString id;
    // The first 100 characters of the memory's content.
    QString contentPreview;
    QStringList tags;
    double importance = 0;
    QDateTime createdAt;

    // The summary of one memory; the preview never cuts a character in half.
    static RecalledMemorySummary fromMemory(const QString& id, const QString& content, const QStringList& tags,
                                            double importance, const QDateTime& createdAt);

    bool operator==(const RecalledMemorySummary&) const = default;
};

} // namespace quenlith
