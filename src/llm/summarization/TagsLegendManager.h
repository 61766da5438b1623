#pragma once

#include "core/Clock.h"
#include "core/Sleeper.h"
#include "llm/summarization/TagsLegend.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace quenlith {

// Holds the tags legend in memory (the authoritative copy, main thread) and mirrors it to
// "tags-legend.json" with a write 2 s after the last change of a burst.
//
// Construction: TagsLegendManager(legendFilePath, clock, sleeper). `shared()` is the one of
// the process, on Data/tags-legend.json under the current environment's data folder, with the
// system clock and sleeper; it loads the file when first used.
class TagsLegendManager : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds saveDelay {2000};

    static TagsLegendManager& shared();
    // The default file of the current environment: <applicationSupportRoot>/Data/tags-legend.json.
    static QString defaultLegendFilePath();

    // Creates the file's folder (errors ignored) and loads the file.
    explicit TagsLegendManager(QString legendFilePath, std::shared_ptr<Clock> clock = Clock::system(),
                               std::shared_ptr<Sleeper> sleeper = Sleeper::system(), QObject* parent = nullptr);
    ~TagsLegendManager() override;

    const TagsLegend& legend() const { return m_legend; }
    QString legendFileURL() const { return m_legendFilePath; }
    bool hasPendingSave() const { return m_saveGeneration.has_value(); }

    // Records the application and the address's host as sources and counts the tags; returns the
    // tags to store on the activity: app id, host, then the new normalised tags in input order.
    QStringList recordSources(const std::optional<QString>& appName, const std::optional<QString>& url,
                              const QStringList& activityTags);
    // The most frequent activity tags, most frequent first.
    QStringList topActivityTags(qsizetype limit) const;
    // The "## Memory Tags Reference" section of the chat system prompt.
    QString memoryTagsPromptSection() const;
    // Forgets everything and deletes the file; no save is scheduled.
    void clearAll();

Q_SIGNALS:
    void legendChanged();

private:
    void recordSource(const QString& id, const QString& displayName, TagsLegend::SourceType type);
    void recordActivityTags(const QStringList& tags);
    void scheduleSave();
    void saveLegend();
    void loadLegend();

    QString m_legendFilePath;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<Sleeper> m_sleeper;
    TagsLegend m_legend;
    // The pending debounced save is the one whose generation matches; nullopt when none.
    std::optional<quint64> m_saveGeneration;
    quint64 m_nextGeneration = 0;
};

} // namespace quenlith
