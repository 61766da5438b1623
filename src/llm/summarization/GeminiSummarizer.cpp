/*
 * Turns page text and screenshots into timeline summaries with a cloud model. Each summarize
 * method builds a system prompt from topActivityTags(15) of the tag legend and packs the content
 * into a single user turn; screenshots are sent as base64 JPEG, encoded on a pool thread. It then
 * calls generateWithFallback, which tries a configured fallback model once when the primary
 * reports a missing model. The reply is parsed for a DETAILED line and for tagged blocks (title,
 * activity tags, integration references, privacy categories) that fill a SummaryResult. Clients
 * come from the factory on every call, so only model names are kept between calls.
 */
#include "llm/summarization/GeminiSummarizer.h"

#include "app/base/ConfigStore.h"
#include "core/Characters.h"
#include "core/DebugLog.h"
#include "core/Error.h"
#include "llm/GeminiClient.h"
#include "llm/GeminiError.h"
#include "llm/summarization/GeminiSummarizerError.h"
#include "llm/summarization/SummarizationPrompts.h"
#include "llm/summarization/SummaryText.h"
#include "llm/summarization/TagsLegendManager.h"
#include "llm/summarization/TextTrimming.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

namespace quenlith {

namespace {

const QString kEmoji = QStringLiteral("📝");
const QString kComponent = QStringLiteral("GeminiSummarizer");

void summarizerLog(const QString& message)
{
    debugLog(kEmoji, kComponent, message);
}

// Any OCR line containing this marker opens a redacted block in redactAutoReplyContent.
const QString kAutoReplyMarker = QStringLiteral("[Auto-reply via Quenlith]");

// Case-insensitive, with the dot matching newlines so a tag block may span lines, and
// Unicode-aware classes; the tag patterns below use a lazy single group between opening and
// closing tags.
QRegularExpression tagPattern(const QString& pattern)
{
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption
                                           | QRegularExpression::DotMatchesEverythingOption
                                           | QRegularExpression::UseUnicodePropertiesOption);
}

// Group 1 of the first match, or nothing.
std::optional<QString> firstGroup(const QRegularExpression& pattern, const QString& reply)
{
    const QRegularExpressionMatch match = pattern.match(reply);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1);
}

// Only the first 50 characters of the detailed text reach the log, always followed by an ellipsis.
void logSummary(const SummaryResult& result)
{
    summarizerLog(QStringLiteral("   Detailed: ") + Characters::prefix(result.detailed, 50) + QStringLiteral("..."));
    summarizerLog(QStringLiteral("   Short: ") + result.shortSummary);
    summarizerLog(QStringLiteral("   Tags: ") + result.activityTags.join(QStringLiteral(", ")));
}

// Besides the ASCII line breaks, three further Unicode code points count as line ends;
// cleanTimelineTitle cuts the title at the first of any of them.
bool isNewline(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) || c == QChar(0x2028)
           || c == QChar(0x2029);
}

} // namespace

// The lambda captures config by reference, so the ConfigStore must outlive every summarizer that
// uses this factory. Each call builds a fresh client for the given model name.
GeminiSummarizer::ClientFactory GeminiSummarizer::defaultClientFactory(ConfigStore& config)
{
    return [&config](const QString& model) -> std::shared_ptr<SummarizationLLMClient> {
        return GeminiClient::fromConfiguration(config, model);
    };
}

// The four model names are copied from the configuration once, at construction; later
// configuration changes do not reach this instance.
GeminiSummarizer::GeminiSummarizer(ConfigStore& config, TagsLegendManager& tagsLegend)
    : GeminiSummarizer(defaultClientFactory(config), config.webSummarizationModel(), config.screenshotSummarizationModel(),
                       config.webSummarizationFallbackModel(), config.screenshotSummarizationFallbackModel(), tagsLegend)
{
}

GeminiSummarizer::GeminiSummarizer(ClientFactory clientFactory, QString webModel, QString screenshotModel,
                                   QString webFallbackModel, QString screenshotFallbackModel,
                                   TagsLegendManager& tagsLegend, std::shared_ptr<Clock> clock)
    : m_clientFactory(std::move(clientFactory))
    , m_webModel(std::move(webModel))
    , m_screenshotModel(std::move(screenshotModel))
    , m_webFallbackModel(std::move(webFallbackModel))
    , m_screenshotFallbackModel(std::move(screenshotFallbackModel))
    , m_tagsLegend(tagsLegend)
    , m_clock(std::move(clock))
{
    summarizerLog(QStringLiteral("Initialized (web=") + m_webModel + QStringLiteral(", screenshot=") + m_screenshotModel
                  + u')');
}

// A one-element contents array: a single user turn whose only part is the prompt text.
Json GeminiSummarizer::textContents(const QString& prompt)
{
    return Json::array({Json {{"role", "user"}, {"parts", Json::array({Json {{"text", prompt.toStdString()}}})}}});
}

// The text part comes first, then the image as inline_data with the JPEG MIME type; jpegBase64
// must already be base64 text, not raw JPEG bytes.
Json GeminiSummarizer::screenshotContents(const QString& text, const QByteArray& jpegBase64)
{
    Json image {{"mime_type", "image/jpeg"}, {"data", jpegBase64.toStdString()}};
    return Json::array({Json {{"role", "user"},
                              {"parts", Json::array({Json {{"text", text.toStdString()}},
                                                     Json {{"inline_data", std::move(image)}}})}}});
}

QCoro::Task<QByteArray> GeminiSummarizer::encodeJpeg(QImage image)
{
    // Encoding a full-size capture takes long enough to stall the interface: a pool thread does it.
    QFuture<QByteArray> future = QtConcurrent::run([image = std::move(image)]() -> QByteArray {
        if (image.isNull()) {
            return {};
        }
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "JPEG", 80)) {
            return {};
        }
        return jpeg;
    });
    QByteArray jpeg = co_await future;
    // A null image and a failed buffer open or save both come back as an empty array. Empty bytes
    // are therefore the only failure signal, and they become imageConversionFailed here.
    if (jpeg.isEmpty()) {
        throw GeminiSummarizerError::imageConversionFailed();
    }
    co_return jpeg;
}

QCoro::Task<SummaryResult> GeminiSummarizer::summarizeText(QString text, QString context)
{
    // The tag list is queried on every call, so tags added to the legend since the last summary
    // show up in the next prompt.
    const QString instruction =
        SummarizationPrompts::activityTextPrompt(SummarizationPrompts::knownTagsLine(m_tagsLegend.topActivityTags(15)));
    // The same layout as the on-device runtime's text message: context, a blank line, a label,
    // then at most the first 2000 characters of the page.
    const QString prompt = context + QStringLiteral("\n\nPage content:\n") + Characters::prefix(text, 2000);
    summarizerLog(QStringLiteral("Summarizing text content (%1 chars)").arg(Characters::count(text)));
    // Temperature 0 on both attempts; the label only appears in log lines.
    auto task = generateWithFallback(QStringLiteral("web"), m_webModel, m_webFallbackModel, instruction,
                                     textContents(prompt), 0.0);
    const QString reply = co_await std::move(task);
    SummaryResult result = parseSummaryResponse(reply);
    summarizerLog(QStringLiteral("Summary generated"));
    logSummary(result);
    co_return result;
}

QCoro::Task<SummaryResult> GeminiSummarizer::summarizeScreenshot(QImage image, std::optional<QString> ocrText,
                                                                 std::optional<ScreenshotSummaryContext> context)
{
    const QString instruction = SummarizationPrompts::activityScreenshotPrompt(
        context, SummarizationPrompts::knownTagsLine(m_tagsLegend.topActivityTags(15)));
    // The size is read before the image is moved into the encoder, because the moved-from image
    // cannot be relied on afterwards.
    const QSize size = image.size();
    auto encoding = encodeJpeg(std::move(image));
    const QByteArray jpeg = co_await std::move(encoding);
    const QByteArray base64 = jpeg.toBase64();
    summarizerLog(QStringLiteral("Summarizing screenshot (multimodal)"));
    summarizerLog(QStringLiteral("   Image size: %1x%2").arg(size.width()).arg(size.height()));
    summarizerLog(QStringLiteral("   Base64 length: %1 chars").arg(base64.size()));
    if (ocrText) {
        summarizerLog(QStringLiteral("   OCR text: %1 chars").arg(Characters::count(*ocrText)));
    }
    QString textPart = QStringLiteral("[Image shows user activity - label it]");
    // OCR text is quoted only after redaction and only if something remains, at most 500
    // characters; otherwise the text part is the bare image label.
    if (const auto redacted = redactAutoReplyContent(ocrText); redacted && !redacted->isEmpty()) {
        textPart += QStringLiteral("\n\nVisible text: ") + Characters::prefix(*redacted, 500);
    }
    auto task = generateWithFallback(QStringLiteral("screenshot"), m_screenshotModel, m_screenshotFallbackModel,
                                     instruction, screenshotContents(textPart, base64), 0.0);
    const QString reply = co_await std::move(task);
    SummaryResult result = parseSummaryResponse(reply);
    summarizerLog(QStringLiteral("Screenshot summary generated"));
    logSummary(result);
    co_return result;
}

QCoro::Task<QString> GeminiSummarizer::generateWithFallback(QString label, QString primaryModel, QString fallbackModel,
                                                            QString systemInstruction, Json contents, double temperature)
{
    const std::shared_ptr<SummarizationLLMClient> primary = m_clientFactory(primaryModel);
    summarizerLog(QStringLiteral("Using ") + label + QStringLiteral(" primary model: ") + primary->model());
    // The primary's exception is stored rather than handled inside the catch block, because C++
    // forbids co_await in a handler; the fallback attempt therefore runs after the try/catch.
    std::exception_ptr primaryError;
    try {
        auto task = primary->generate(systemInstruction, contents, temperature);
        co_return co_await std::move(task);
    } catch (...) {
        primaryError = std::current_exception();
    }
    // Only a missing-model error moves on to the fallback, and never when both names are equal,
    // since that would repeat the same request. A network failure or a 500, for example, is
    // rethrown unchanged.
    if (!shouldTryFallbackModel(primaryError) || fallbackModel == primaryModel) {
        std::rethrow_exception(primaryError);
    }
    debugLog(QStringLiteral("⚠️ GeminiSummarizer: ") + label + QStringLiteral(" model fallback ") + primaryModel
             + QStringLiteral(" -> ") + fallbackModel + QStringLiteral(" due to: ") + describeError(primaryError));
    const std::shared_ptr<SummarizationLLMClient> fallback = m_clientFactory(fallbackModel);
    std::exception_ptr fallbackError;
    try {
        auto task = fallback->generate(systemInstruction, contents, temperature);
        QString reply = co_await std::move(task);
        debugLog(QStringLiteral("✅ GeminiSummarizer: ") + label + QStringLiteral(" fallback model succeeded: ")
                 + fallbackModel);
        co_return reply;
    } catch (...) {
        fallbackError = std::current_exception();
    }
    // When the fallback fails too, its error is the one rethrown, so the caller sees only the
    // second failure; the primary's appears only in the earlier log line.
    debugLog(QStringLiteral("❌ GeminiSummarizer: ") + label + QStringLiteral(" fallback model failed: ") + fallbackModel
             + QStringLiteral(" | ") + describeError(fallbackError));
    std::rethrow_exception(fallbackError);
}

// Decides by rethrowing and catching the stored error. Only a GeminiError of kind apiError
// qualifies. Any 404 does; a 400 does only when its lowercased message contains one of the listed
// phrases. For example, a 400 "Model foo does not exist" qualifies, while a 400 "invalid
// argument", a 500 or any non-Gemini exception does not.
bool GeminiSummarizer::shouldTryFallbackModel(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const GeminiError& geminiError) {
        if (geminiError.kind() != GeminiError::Kind::apiError) {
            return false;
        }
        if (geminiError.code() == 404) {
            return true;
        }
        if (geminiError.code() != 400) {
            return false;
        }
        const QString message = geminiError.message().toLower();
        static const QStringList missingModel {QStringLiteral("not found"), QStringLiteral("unknown model"),
                                               QStringLiteral("unsupported model"), QStringLiteral("model not found"),
                                               QStringLiteral("does not exist")};
        for (const QString& phrase : missingModel) {
            if (message.contains(phrase)) {
                return true;
            }
        }
        return false;
    } catch (...) {
        return false;
    }
}

// Works line by line. A line containing the marker is replaced by a notice and opens a block. The
// following non-blank lines are dropped unless they contain "replied" or "said"; a blank line or
// such a line is kept and closes the block. E.g. marker line, "Sure, on it", "", "they said ok"
// becomes notice, "", "they said ok". Text without the marker is returned unchanged.
std::optional<QString> GeminiSummarizer::redactAutoReplyContent(const std::optional<QString>& text)
{
    // Empty input returns no value rather than an empty string, so the caller treats it like
    // absent OCR text.
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    if (!text->contains(kAutoReplyMarker)) {
        return text;
    }
    QStringList kept;
    bool insideAutoReply = false;
    for (const QString& line : text->split(u'\n')) {
        if (line.contains(kAutoReplyMarker)) {
            kept.append(QStringLiteral("[Quenlith auto-reply content redacted]"));
            insideAutoReply = true;
        } else if (insideAutoReply && !trimSpacesAndTabs(line).isEmpty() && !line.contains(QStringLiteral("replied"))
                   && !line.contains(QStringLiteral("said"))) {
            continue;
        } else {
            kept.append(line);
            insideAutoReply = false;
        }
    }
    return kept.join(u'\n');
}

// Both the title and the detailed text have fallbacks. A timeline-title block, even one that is
// empty after trimming, wins over the first sentence of the detailed text. The detailed text comes
// from a DETAILED line if there is one, else from the reply stripped of tag blocks.
SummaryResult GeminiSummarizer::parseSummaryResponse(const QString& reply)
{
    static const QRegularExpression titlePattern = tagPattern(QStringLiteral("<timeline-title>\\s*(.*?)\\s*</timeline-title>"));
    SummaryResult result;
    std::optional<QString> detailed;
    for (const QString& line : reply.split(u'\n')) {
        const QString trimmed = trimSpacesAndTabs(line);
        // A case-insensitive prefix check on the trimmed line; mid(9) skips exactly the nine
        // characters of the label. Only the rest of that one line is kept, e.g. "detailed:
        // Reading docs" gives "Reading docs". Later lines are ignored.
        if (trimmed.toUpper().startsWith(QStringLiteral("DETAILED:"))) {
            detailed = trimSpacesAndTabs(QStringView(trimmed).mid(9));
            break;
        }
    }
    std::optional<QString> rawTitle;
    if (const auto title = firstGroup(titlePattern, reply)) {
        rawTitle = title->trimmed();
    }
    result.activityTags = parseActivityTags(reply);
    result.integrationReferences = parseIntegrationReferences(reply);
    result.privacyCategories = parsePrivacyCategories(reply);
    // Without a DETAILED line, every think and tag block is cut out of the reply. If nothing is
    // left, the trimmed reply itself is used, so a reply made only of tags still yields non-empty
    // text.
    if (!detailed) {
        static const QList<QRegularExpression> tagBlocks = [] {
            QList<QRegularExpression> patterns;
            for (const char* pattern : {"<think>[\\s\\S]*?</think>", "<timeline-title>[\\s\\S]*?</timeline-title>",
                                        "<activity-tags>[\\s\\S]*?</activity-tags>",
                                        "<integration-refs>[\\s\\S]*?</integration-refs>",
                                        "<privacy-category>[\\s\\S]*?</privacy-category>"}) {
                // The patterns use [\s\S] instead of the dot-all option, and the lazy quantifier
                // makes remove() delete each block separately instead of everything between the
                // first opening and last closing tag.
                patterns.append(QRegularExpression(QString::fromLatin1(pattern),
                                                   QRegularExpression::CaseInsensitiveOption
                                                       | QRegularExpression::UseUnicodePropertiesOption));
            }
            return patterns;
        }();
        QString stripped = reply.trimmed();
        for (const QRegularExpression& pattern : tagBlocks) {
            stripped.remove(pattern);
        }
        stripped = stripped.trimmed();
        detailed = stripped.isEmpty() ? reply.trimmed() : stripped;
    }
    result.detailed = *detailed;
    result.shortSummary = cleanTimelineTitle(rawTitle ? *rawTitle : firstSentence(result.detailed));
    return result;
}

// Only the first activity-tags block counts. Its comma-separated entries are trimmed, lowercased
// and stripped of blanks, and duplicates are kept. E.g. " Coding, ,Docs " gives coding and docs.
QStringList GeminiSummarizer::parseActivityTags(const QString& reply)
{
    static const QRegularExpression pattern = tagPattern(QStringLiteral("<activity-tags>\\s*(.*?)\\s*</activity-tags>"));
    const auto group = firstGroup(pattern, reply);
    if (!group) {
        return {};
    }
    QStringList tags;
    for (const QString& piece : group->split(u',', Qt::SkipEmptyParts)) {
        const QString tag = trimSpacesAndTabs(piece).toLower();
        if (!tag.isEmpty()) {
            tags.append(tag);
        }
    }
    return tags;
}

// The whole value is lowercased first. An empty block or a plain "none" yields no categories;
// otherwise the comma-separated entries are trimmed and any "none" entries dropped, e.g. "Health,
// none" gives health.
QStringList GeminiSummarizer::parsePrivacyCategories(const QString& reply)
{
    static const QRegularExpression pattern =
        tagPattern(QStringLiteral("<privacy-category>\\s*(.*?)\\s*</privacy-category>"));
    const auto group = firstGroup(pattern, reply);
    if (!group) {
        return {};
    }
    const QString value = group->trimmed().toLower();
    if (value.isEmpty() || value == u"none") {
        return {};
    }
    QStringList categories;
    for (const QString& piece : value.split(u',', Qt::SkipEmptyParts)) {
        const QString category = trimSpacesAndTabs(piece);
        if (!category.isEmpty() && category != u"none") {
            categories.append(category);
        }
    }
    return categories;
}

// The block's trimmed text must parse as a JSON array; a non-array value yields an empty list.
// Each element is converted in order by IntegrationReference::fromJson.
QList<IntegrationReference> GeminiSummarizer::parseIntegrationReferences(const QString& reply)
{
    static const QRegularExpression pattern =
        tagPattern(QStringLiteral("<integration-refs>\\s*(.*?)\\s*</integration-refs>"));
    const auto group = firstGroup(pattern, reply);
    if (!group) {
        return {};
    }
    try {
        const Json array = json::parse(group->trimmed().toUtf8());
        if (!array.is_array()) {
            return {};
        }
        QList<IntegrationReference> references;
        for (const Json& item : array) {
            references.append(IntegrationReference::fromJson(item));
        }
        return references;
    } catch (...) {
        // Any malformed entry spoils the whole list.
        return {};
    }
}

QString GeminiSummarizer::cleanTimelineTitle(const QString& title)
{
    qsizetype end = 0;
    while (end < title.size() && !isNewline(title[end])) {
        ++end;
    }
    QString cleaned = title.first(end);
    for (const QString& marker : {QStringLiteral("**"), QStringLiteral("*"), QStringLiteral("_"), QStringLiteral("`")}) {
        cleaned.remove(marker);
    }
    static const QStringList fillers {QStringLiteral("Okay, so "), QStringLiteral("Okay so "), QStringLiteral("So, "),
                                      QStringLiteral("So "),        QStringLiteral("I'm "),     QStringLiteral("I am "),
                                      QStringLiteral("My "),        QStringLiteral("Currently "), QStringLiteral("User is ")};
    for (const QString& filler : fillers) {
        if (!cleaned.toLower().startsWith(filler.toLower())) {
            continue;
        }
        const QString candidate = trimSpacesAndTabs(QStringView(cleaned).mid(filler.size()));
        // Stripping must leave a title of at least two words.
        if (candidate.split(u' ', Qt::SkipEmptyParts).size() >= 2) {
            cleaned = candidate;
        }
    }
    return trimSpacesAndTabs(cleaned);
}

} // namespace quenlith
