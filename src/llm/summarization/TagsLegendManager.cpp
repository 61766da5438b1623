/*
 * Keeps the tags legend in memory for the process and records the apps, websites and activity tags
 * that summaries report. It writes the legend back to its JSON file after a quiet period. The
 * constructor prepares the owner-only data folder and loads any existing file. Every recording
 * step emits legendChanged and calls scheduleSave, whose generation counter lets only the latest
 * pending save run after saveDelay. clearAll cancels a pending save and deletes the file, and
 * memoryTagsPromptSection turns the most used sources and tags into a prompt section.
 */
#include "llm/summarization/TagsLegendManager.h"

#include "app/base/AppEnvironmentContext.h"
#include "core/DebugLog.h"
#include "llm/summarization/TextTrimming.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>

namespace quenlith {

namespace {

const QString kEmoji = QStringLiteral("🏷️");
const QString kComponent = QStringLiteral("TagsLegendManager");

void legendLog(const QString& message)
{
    debugLog(kEmoji, kComponent, message);
}

QString normalizedTag(const QString& tag)
{
    // Example: "  Deep Work\t" gives "deep_work". Only spaces and tabs are trimmed, and inner
    // spaces become underscores.
    return trimSpacesAndTabs(tag.toLower()).replace(u' ', u'_');
}

QString normalizedAppId(const QString& name)
{
    // Example: "Visual Studio.Code" gives "visual_studio_code". Applying it a second time changes
    // nothing.
    return name.toLower().replace(u' ', u'_').replace(u'.', u'_');
}

// Stable: equal counts keep the order they come in.
QList<std::pair<QString, qint64>> sortTagCountsDescending(const QMap<QString, qint64>& tags)
{
    QList<std::pair<QString, qint64>> pairs;
    pairs.reserve(tags.size());
    for (auto it = tags.cbegin(); it != tags.cend(); ++it) {
        pairs.append({it.key(), it.value()});
    }
    // QMap yields keys in order, so tags with equal counts end up alphabetical. Example: {a:2,
    // b:5, c:2} gives b, a, c.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return pairs;
}

QStringList topSourceIds(const QList<TagsLegend::SourceTag>& sources, TagsLegend::SourceType type, qsizetype limit)
{
    QList<TagsLegend::SourceTag> ofType;
    std::copy_if(sources.cbegin(), sources.cend(), std::back_inserter(ofType),
                 [type](const TagsLegend::SourceTag& source) { return source.type == type; });
    // sortSourcesByUsage: stable, so equal counts keep discovery order.
    std::stable_sort(ofType.begin(), ofType.end(),
                     [](const auto& a, const auto& b) { return a.usageCount > b.usageCount; });
    QStringList ids;
    // A zero or negative limit yields no ids.
    for (qsizetype i = 0; i < std::min(limit, ofType.size()); ++i) {
        ids.append(ofType[i].id);
    }
    return ids;
}

} // namespace

TagsLegendManager& TagsLegendManager::shared()
{
    static TagsLegendManager* const manager = new TagsLegendManager(defaultLegendFilePath());
    return *manager;
}

QString TagsLegendManager::defaultLegendFilePath()
{
    return AppEnvironmentContext::current().applicationSupportRoot + QStringLiteral("/Data/tags-legend.json");
}

TagsLegendManager::TagsLegendManager(QString legendFilePath, std::shared_ptr<Clock> clock,
                                     std::shared_ptr<Sleeper> sleeper, QObject* parent)
    : QObject(parent)
    , m_legendFilePath(std::move(legendFilePath))
    , m_clock(std::move(clock))
    , m_sleeper(std::move(sleeper))
    , m_legend(TagsLegend::empty())
{
    // Data under the environment's folder is private (0700), like the other data folders.
    const QString folder = QFileInfo(m_legendFilePath).absolutePath();
    // A failure is only logged. Construction continues, and a later save will fail and log.
    if (!QDir().mkpath(folder)) {
        legendLog(QStringLiteral("Could not create ") + folder);
    } else {
        // Only the last folder of the path gets owner-only permissions.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Loaded after the folder exists. On any load failure, m_legend stays the empty legend set
    // above.
    loadLegend();
    legendLog(QStringLiteral("Initialized with %1 sources, %2 activity tags")
                  .arg(m_legend.sources.size())
                  .arg(m_legend.activityTags.size()));
}

TagsLegendManager::~TagsLegendManager() = default;

QStringList TagsLegendManager::recordSources(const std::optional<QString>& appName, const std::optional<QString>& url,
                                             const QStringList& activityTags)
{
    QStringList result;
    // An empty app name is skipped, the same as a missing one.
    if (appName && !appName->isEmpty()) {
        const QString appId = normalizedAppId(*appName);
        result.append(appId);
        recordSource(appId, *appName, TagsLegend::SourceType::app);
    }
    if (url) {
        // StrictMode makes a malformed URL invalid, so it contributes no host. A valid URL with an
        // empty host adds nothing either.
        const QUrl parsed(*url, QUrl::StrictMode);
        QString host = parsed.isValid() ? parsed.host(QUrl::FullyDecoded) : QString();
        if (!host.isEmpty()) {
            // "www." goes before lower-casing, exactly as written.
            host = host.remove(QStringLiteral("www.")).toLower();
            result.append(host);
            recordSource(host, host, TagsLegend::SourceType::website);
        }
    }
    for (const QString& tag : activityTags) {
        const QString normalized = normalizedTag(tag);
        // A normalised tag that is already in the result is listed once, including a tag equal to
        // the app id or host.
        if (!normalized.isEmpty() && !result.contains(normalized)) {
            result.append(normalized);
        }
    }
    // Counts the raw tags, so each duplicate in the input adds one, even though the result lists
    // it once.
    recordActivityTags(activityTags);
    return result;
}

void TagsLegendManager::recordSource(const QString& id, const QString& displayName, TagsLegend::SourceType type)
{
    // Ids are normalised again here, so callers can pass raw names. For apps this repeats
    // normalizedAppId, which changes nothing the second time.
    const QString normalizedId = type == TagsLegend::SourceType::app ? normalizedAppId(id) : id.toLower();
    const QDateTime now = m_clock->now();
    // A source matches on normalised id and type, so an app and a website may share an id.
    auto existing = std::find_if(m_legend.sources.begin(), m_legend.sources.end(), [&](const TagsLegend::SourceTag& s) {
        return s.id == normalizedId && s.type == type;
    });
    if (existing != m_legend.sources.end()) {
        existing->lastSeen = now;
        existing->usageCount += 1;
    } else {
        // New sources go to the end, which keeps discovery order. Usage starts at 1, and both
        // dates are now.
        m_legend.sources.append({normalizedId, displayName, type, now, now, 1});
        legendLog(QStringLiteral("Discovered new ") + TagsLegend::toRaw(type) + QStringLiteral(": ") + normalizedId);
    }
    // Each recorded source schedules a save, so one recordSources call may schedule several. Only
    // the last of them runs.
    Q_EMIT legendChanged();
    scheduleSave();
}

void TagsLegendManager::recordActivityTags(const QStringList& tags)
{
    bool counted = false;
    for (const QString& tag : tags) {
        const QString normalized = normalizedTag(tag);
        if (normalized.isEmpty()) {
            continue;
        }
        // operator[] starts a new tag at 0, so its first use gives 1.
        m_legend.activityTags[normalized] += 1;
        counted = true;
    }
    if (counted) {
        Q_EMIT legendChanged();
    }
    scheduleSave();
}

QStringList TagsLegendManager::topActivityTags(qsizetype limit) const
{
    const auto pairs = sortTagCountsDescending(m_legend.activityTags);
    QStringList names;
    // A negative limit is clamped to 0.
    for (qsizetype i = 0; i < std::min(std::max<qsizetype>(limit, 0), pairs.size()); ++i) {
        names.append(pairs[i].first);
    }
    return names;
}

QString TagsLegendManager::memoryTagsPromptSection() const
{
    QString section = QStringLiteral("\n## Memory Tags Reference\n");
    const QStringList apps = topSourceIds(m_legend.sources, TagsLegend::SourceType::app, 15);
    const QStringList websites = topSourceIds(m_legend.sources, TagsLegend::SourceType::website, 15);
    if (!apps.isEmpty() || !websites.isEmpty()) {
        // Apps come first, then websites, up to 15 of each.
        section += QStringLiteral("\n### Known Sources (Apps & Websites)\n") + (apps + websites).join(QStringLiteral(", "))
                   + u'\n';
    }
    const QStringList tags = topActivityTags(20);
    if (!tags.isEmpty()) {
        section += QStringLiteral("\n### Common Activity Tags (by frequency)\n") + tags.join(QStringLiteral(", ")) + u'\n';
    }
    // These closing lines are added even when the legend is empty.
    section += QStringLiteral("\nWhen using recall() to search memories, you can filter by these tags.\n")
               + QStringLiteral("New activity tags emerge organically based on actual user behavior.\n");
    return section;
}

void TagsLegendManager::clearAll()
{
    // Clearing the generation makes any sleeping save find no match and skip, so the deleted file
    // is not written back.
    m_saveGeneration.reset();
    m_legend = TagsLegend::empty();
    Q_EMIT legendChanged();
    // A failed removal is ignored.
    QFile::remove(m_legendFilePath);
    legendLog(QStringLiteral("Cleared all tags data"));
}

void TagsLegendManager::scheduleSave()
{
    // A newer generation supersedes (cancels) the pending one.
    const quint64 generation = ++m_nextGeneration;
    m_saveGeneration = generation;
    QPointer<TagsLegendManager> self(this);
    auto sleeper = m_sleeper;
    // The lambda captures nothing and takes its state as parameters, because the coroutine frame
    // keeps copies of parameters, while captures would die with the temporary lambda. The QPointer
    // shows whether the manager was destroyed during the wait, and the shared sleeper stays alive
    // for it.
    [](QPointer<TagsLegendManager> self, std::shared_ptr<Sleeper> sleeper, quint64 generation) -> QCoro::Task<> {
        auto wait = sleeper->sleep(saveDelay);
        co_await wait;
        if (!self || self->m_saveGeneration != generation) {
            co_return;
        }
        // Cleared before saving, so the save no longer counts as pending.
        self->m_saveGeneration.reset();
        self->saveLegend();
    }(self, sleeper, generation);
}

void TagsLegendManager::saveLegend()
{
    // lastUpdated is the time of the save, not of the last record.
    m_legend.lastUpdated = m_clock->now();
    Q_EMIT legendChanged();
    const QByteArray bytes = QByteArray::fromStdString(m_legend.toJson().dump(2)) + '\n';
    QSaveFile file(m_legendFilePath);
    // A short write counts as a failure. Permissions are set only after a full write.
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    if (written) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // On failure nothing is committed and the previous file stays. The changes live only in memory
    // until the next scheduled save.
    if (!written || !file.commit()) {
        debugLog(QStringLiteral("⚠️ TagsLegendManager: Failed to save legend: ") + file.errorString());
        return;
    }
    legendLog(QStringLiteral("Saved legend to disk"));
}

void TagsLegendManager::loadLegend()
{
    QFile file(m_legendFilePath);
    // A missing file is normal and leaves the empty legend.
    if (!file.exists()) {
        legendLog(QStringLiteral("No existing legend file, starting fresh"));
        return;
    }
    try {
        if (!file.open(QIODevice::ReadOnly)) {
            throw Error(file.errorString());
        }
        m_legend = TagsLegend::fromJson(json::parse(file.readAll()));
        legendLog(QStringLiteral("Loaded legend from disk"));
    } catch (...) {
        debugLog(QStringLiteral("⚠️ TagsLegendManager: Failed to load legend: ") + describeError(std::current_exception()));
    }
}

} // namespace quenlith
