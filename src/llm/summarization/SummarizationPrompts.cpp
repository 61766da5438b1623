/*
 * Builds the summarizers' system prompts from text templates that are read from the bundle's
 * resources and cached by path for the whole process. Templates with placeholders go through fill,
 * which swaps a placeholder at the start of a line for a value the caller supplies. The meeting
 * prompts are returned exactly as read. knownTagsLine and
 * ScreenshotSummaryContext::appContextHints produce the values that the prompt builders put into
 * the templates.
 */
#include "llm/summarization/SummarizationPrompts.h"

#include "core/Bundle.h"
#include "core/Error.h"

#include <QFile>
#include <QHash>

#include <initializer_list>
#include <mutex>
#include <utility>

namespace quenlith {

namespace {

// Each placeholder stands alone (or at the start of) one line of its template.
const QString kKnownTags = QStringLiteral("{{knownTagsLine}}");
const QString kAppContext = QStringLiteral("{{appContextBlock}}");
const QString kDetailedPrefix = QStringLiteral("{{detailedPrefix}}");
const QString kTagHint = QStringLiteral("{{tagHintLine}}");

// One pass over the template's lines, so text put in (a window title, a tag) is never
// scanned for placeholders itself.
QString fill(const QString& tmpl, std::initializer_list<std::pair<QString, QString>> values)
{
    // Only a placeholder at the very start of a line is matched, and at most one per line because
    // of the break. The rest of that line is kept after the value. An empty value leaves the line
    // blank but still in place.
    QStringList lines = tmpl.split(u'\n');
    for (QString& line : lines) {
        for (const auto& [placeholder, value] : values) {
            if (line.startsWith(placeholder)) {
                line = value + line.mid(placeholder.size());
                break;
            }
        }
    }
    return lines.join(u'\n');
}

QString onDevicePrompt(const QString& detailedPrefix, const QString& tagHintLine)
{
    return fill(SummarizationPrompts::resource(QStringLiteral("on-device")),
                {{kDetailedPrefix, detailedPrefix}, {kTagHint, tagHintLine}});
}

} // namespace

QString SummarizationPrompts::resource(const QString& name)
{
    // The mutex guards the cache, and the file is read while the lock is held, so two first
    // requests for one prompt load it only once. Only successful reads are cached, so a missing
    // file throws again on every call.
    static std::mutex mutex;
    static QHash<QString, QString> cache;
    const QString path = Bundle::main().resourcesPath() + QStringLiteral("/prompts/summarization/") + name
                         + QStringLiteral(".txt");
    std::lock_guard lock(mutex);
    if (const auto it = cache.constFind(path); it != cache.cend()) {
        return *it;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Error(QStringLiteral("Missing summarization prompt ") + path);
    }
    const QString text = QString::fromUtf8(file.readAll());
    cache.insert(path, text);
    return text;
}

QString SummarizationPrompts::knownTagsLine(const QStringList& tags)
{
    // Example: ["coding", "email"] gives "Prefer tags from this list when applicable: coding,
    // email". The empty result leaves the template's placeholder line blank.
    if (tags.isEmpty()) {
        return {};
    }
    return QStringLiteral("Prefer tags from this list when applicable: ") + tags.join(QStringLiteral(", "));
}

QString SummarizationPrompts::activityTextPrompt(const QString& knownTagsLine)
{
    return fill(resource(QStringLiteral("activity-text")), {{kKnownTags, knownTagsLine}});
}

QString SummarizationPrompts::activityScreenshotPrompt(const std::optional<ScreenshotSummaryContext>& context,
                                                       const QString& knownTagsLine)
{
    // The placeholder's own line becomes the empty line that ends the block.
    const QString block =
        context ? QStringLiteral("App context:\n") + context->appContextHints() + u'\n' : QString();
    return fill(resource(QStringLiteral("activity-screenshot")), {{kAppContext, block}, {kKnownTags, knownTagsLine}});
}

QString SummarizationPrompts::meetingCompletedPrompt()
{
    return resource(QStringLiteral("meeting-completed"));
}

QString SummarizationPrompts::meetingSlicePrompt()
{
    return resource(QStringLiteral("meeting-slice"));
}

QString SummarizationPrompts::onDeviceTextPrompt(const QString& tagHintLine)
{
    // The text variant fills the template with the prefix "DETAILED: ". The screenshot variant
    // fills the same template with an empty prefix.
    return onDevicePrompt(QStringLiteral("DETAILED: "), tagHintLine);
}

QString SummarizationPrompts::onDeviceScreenshotPrompt(const QString& tagHintLine)
{
    return onDevicePrompt(QString(), tagHintLine);
}

} // namespace quenlith
